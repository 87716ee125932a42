#include "tools/batch.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "component/code_derivation.hpp"
#include "tools/batch_fields.hpp"
#include "tools/code_input.hpp"
#include "tools/message_text.hpp"

namespace kestrane::tools {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Splits line into at most four fields (the fourth only marks "too many").
std::size_t split_fields(std::string_view line, std::array<std::string_view, 4>& fields) {
  std::size_t count = 0;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && is_blank(line[at])) ++at;
    if (at == line.size()) break;
    const std::size_t start = at;
    while (at < line.size() && !is_blank(line[at])) ++at;
    if (count == fields.size()) return count + 1;
    fields[count++] = line.substr(start, at - start);
  }
  return count;
}

// Room after each chunk's text, so that the line marks and the quick readers
// may read whole words past the end of a line.
constexpr std::size_t chunk_padding = 64;

// --- The quick way through a well-formed line -------------------------------

// A line of at most 63 characters that is blank, or of three fields the
// quick readers take, from the marks of its blanks (bits past its end
// ignored), its date, key and length (0 for a blank line); false for any
// other line, which goes the general way.
bool quick_line(std::string_view line, std::uint64_t blanks, vcl::TDate& date, std::int32_t& key,
                std::int32_t& length) {
  const std::uint64_t characters = ~blanks & ((std::uint64_t{1} << line.size()) - 1);
  if (characters == 0) {
    date = 0;
    key = 0;
    length = 0;
    return true;
  }
  // The first and the last character of each field, one field at a time.
  std::uint64_t starts = characters & ~(characters << 1);
  std::uint64_t ends = characters & ~(characters >> 1);
  std::string_view fields[3];
  for (std::string_view& field : fields) {
    if (starts == 0) return false;
    // Both are not zero here (each field has a last character).
    const auto start = static_cast<std::size_t>(__builtin_ctzll(starts));
    const auto end = static_cast<std::size_t>(__builtin_ctzll(ends));
    field = std::string_view(line.data() + start, end + 1 - start);
    starts &= starts - 1;
    ends &= ends - 1;
  }
  return starts == 0 && detail::quick_date_value(fields[0], date) && detail::quick_key(fields[1], key) &&
         detail::quick_length(fields[2], length);
}

// --- The general way ---------------------------------------------------------

// One line's inputs, or why the line is malformed.
struct ParsedLine {
  std::array<std::string_view, 4> fields;
  DateReading date;
  std::int32_t key = 0;
  std::int32_t length = 0;
  std::string malformed;  // empty when the line is well formed
};

ParsedLine parse_line(std::string_view line) {
  ParsedLine parsed;
  const std::size_t count = split_fields(line, parsed.fields);
  if (count != 3) {
    parsed.malformed = "expected DATE KEY LENGTH, found " + std::to_string(count) + " fields in " + quoted(line);
    return parsed;
  }
  const auto date = read_date(parsed.fields[0]);
  if (!date) {
    parsed.malformed = "unreadable date " + quoted(parsed.fields[0]);
  } else if (!parse_key(parsed.fields[1], parsed.key)) {
    parsed.malformed = "key " + quoted(parsed.fields[1]) + " is not a number of 0 to 2147483647";
  } else if (!parse_code_length(parsed.fields[2], parsed.length)) {
    parsed.malformed = "length " + quoted(parsed.fields[2]) + " is not a number of 1 to 10";
  } else {
    parsed.date = *date;
  }
  return parsed;
}

// --- One chunk of whole lines ------------------------------------------------

// The answers to a chunk of lines: the output text, the messages for the
// error stream with the place in the output where each goes, and where a
// malformed line stopped the run (without keep_going).
struct ChunkAnswer {
  std::string output;
  std::vector<std::pair<std::size_t, std::string>> messages;
  std::optional<BatchLineError> stop;
  std::size_t malformed = 0;
  std::size_t lines = 0;  // the lines answered
};

// Answers the lines of a chunk, in blocks whose codes are derived together.
class ChunkAnswerer {
 public:
  explicit ChunkAnswerer(const BatchOptions& options) : options_(options) {}

  // output_room: a string whose room the answer's output reuses.
  ChunkAnswer answer(std::string_view text, std::size_t first_line, std::string output_room = {}) {
    ChunkAnswer answer;
    answer.output = std::move(output_room);
    answer.output.clear();
    answer.output.reserve(text.size() / 2);
    marks_.mark(text);
    std::size_t number = first_line;
    std::size_t start = 0;
    while (start < text.size() && !answer.stop) {
      start = quick_lines(text, start, number);
      if (count_ == block) {
        finish_block(text, answer);
        continue;
      }
      if (start >= text.size()) break;
      // A line the quick way does not take, after the answers before it.
      finish_block(text, answer);
      const char* newline = static_cast<const char*>(std::memchr(text.data() + start, '\n', text.size() - start));
      const std::size_t stop = newline == nullptr ? text.size() : static_cast<std::size_t>(newline - text.data());
      general_line(text.substr(start, stop - start), number++, answer);
      start = stop + 1;
    }
    finish_block(text, answer);
    answer.lines = number - first_line;
    return answer;
  }

 private:
  // A line whose code waits for its block's derivation: its number and its
  // text's place in the chunk (without a carriage return).
  struct Waiting {
    std::size_t number;
    std::size_t start;
    std::size_t size;
  };
  static constexpr std::size_t block = 256;

  // Reads lines from start on into the block while the quick way takes each
  // and the block has room; returns where it stopped.
  std::size_t quick_lines(std::string_view text, std::size_t start, std::size_t& number) {
    while (count_ < block && start < text.size()) {
      // A line of up to 63 characters ends within the marks from its start.
      const std::uint64_t newlines = marks_.newlines_from(start);
      if (newlines == 0) break;
      const std::size_t stop = start + static_cast<std::size_t>(std::countr_zero(newlines));
      std::string_view line(text.data() + start, stop - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (!quick_line(line, marks_.blanks_from(start), dates_[count_], keys_[count_], lengths_[count_])) break;
      waiting_[count_++] = {number++, start, line.size()};
      start = stop + 1;
    }
    return start;
  }

  // Derives the waiting codes and writes their answers.
  void finish_block(std::string_view text, ChunkAnswer& answer) {
    if (count_ == 0) return;
    derive_codes(std::span(dates_).first(count_), std::span(keys_).first(count_), std::span(codes_).first(count_));
    if (!options_.json && !options_.echo && write_plain_block(answer)) {
      count_ = 0;
      return;
    }
    for (std::size_t i = 0; i < count_; ++i) {
      if (lengths_[i] == 0) {
        answer.output.push_back('\n');
        continue;
      }
      std::array<std::string_view, 4> fields;
      split_fields(text.substr(waiting_[i].start, waiting_[i].size), fields);
      if (codes_[i].failed) {
        write_answer(waiting_[i].number, fields, keys_[i], lengths_[i], dates_[i], answer);
      } else {
        write_code(waiting_[i].number, fields, keys_[i], lengths_[i],
                   std::string_view(codes_[i].digits.data(), static_cast<std::size_t>(lengths_[i])), answer);
      }
    }
    count_ = 0;
  }

  // The block's answers without echo or JSON, each code and its newline
  // written straight into the output; false (and nothing written) when a
  // derivation failed, whose error the general writers give.
  bool write_plain_block(ChunkAnswer& answer) {
    for (std::size_t i = 0; i < count_; ++i) {
      if (codes_[i].failed) return false;
    }
    std::string& output = answer.output;
    std::size_t size = output.size();
    output.resize(size + count_ * (max_code_length + 1));
    char* out = output.data() + size;
    for (std::size_t i = 0; i < count_; ++i) {
      const auto length = static_cast<std::size_t>(lengths_[i]);
      std::memcpy(out, codes_[i].digits.data(), max_code_length);
      out[length] = '\n';
      out += length + 1;
    }
    output.resize(static_cast<std::size_t>(out - output.data()));
    return true;
  }

  // A line of any length the quick way does not take (the block finished).
  void general_line(std::string_view text, std::size_t number, ChunkAnswer& answer) {
    if (text.size() > max_batch_line) return malformed(number, overlong_text(), answer);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (text.find_first_not_of(" \t") == std::string_view::npos) {
      answer.output.push_back('\n');  // a blank line stays a blank line
      return;
    }
    const ParsedLine parsed = parse_line(text);
    if (!parsed.malformed.empty()) return malformed(number, parsed.malformed, answer);
    if (!parsed.date.note.empty()) {
      answer.messages.emplace_back(answer.output.size(),
                                   "note: line " + std::to_string(number) + ": " + parsed.date.note);
    }
    write_answer(number, parsed.fields, parsed.key, parsed.length, parsed.date.value, answer);
  }

  // The answer of derive_code itself, its error included.
  void write_answer(std::size_t number, const std::array<std::string_view, 4>& fields, std::int32_t key,
                    std::int32_t length, vcl::TDate date, ChunkAnswer& answer) {
    try {
      write_code(number, fields, key, length, derive_code(date, key, length), answer);
    } catch (const vcl::Exception& e) {
      write_error(number, fields, key, length, derivation_error_text(e.what()), answer);
    }
  }

  void write_code(std::size_t number, const std::array<std::string_view, 4>& fields, std::int32_t key,
                  std::int32_t length, std::string_view code, ChunkAnswer& answer) {
    if (options_.json) return write_json(number, fields, key, length, "code", code, answer);
    if (options_.echo) echo(fields, answer);
    answer.output.append(code);
    answer.output.push_back('\n');
  }

  void write_error(std::size_t number, const std::array<std::string_view, 4>& fields, std::int32_t key,
                   std::int32_t length, const std::string& error, ChunkAnswer& answer) {
    if (options_.json) return write_json(number, fields, key, length, "error", error, answer);
    if (options_.echo) echo(fields, answer);
    answer.output.append("error: ").append(error).push_back('\n');
  }

  static void echo(const std::array<std::string_view, 4>& fields, ChunkAnswer& answer) {
    for (std::size_t i = 0; i < 3; ++i) answer.output.append(fields[i]).push_back(' ');
  }

  static void write_json(std::size_t number, const std::array<std::string_view, 4>& fields, std::int32_t key,
                         std::int32_t length, const char* name, std::string_view text, ChunkAnswer& answer) {
    nlohmann::ordered_json json{{"line", number}, {"date", std::string(fields[0])}, {"key", key}, {"length", length}};
    json[name] = std::string(text);
    answer.output.append(json.dump()).push_back('\n');
  }

  // A malformed line (the block before it finished).
  void malformed(std::size_t number, const std::string& why, ChunkAnswer& answer) {
    ++answer.malformed;
    if (!options_.keep_going) {
      answer.stop.emplace(number, why);
      return;
    }
    const std::string text = "error: line " + std::to_string(number) + ": " + why;
    if (options_.json) {
      answer.output.append(nlohmann::ordered_json{{"line", number}, {"error", why}}.dump()).push_back('\n');
    } else {
      answer.output.append(text).push_back('\n');
    }
    answer.messages.emplace_back(answer.output.size(), text);
  }

  static const std::string& overlong_text() {
    static const std::string text = "line longer than " + std::to_string(max_batch_line) + " characters";
    return text;
  }

  const BatchOptions& options_;
  LineMarks marks_;
  std::size_t count_ = 0;
  std::array<Waiting, block> waiting_{};
  std::array<vcl::TDate, block> dates_{};
  std::array<std::int32_t, block> keys_{};
  std::array<std::int32_t, block> lengths_{};
  std::array<DerivedCode, block> codes_{};
};

// --- Reading chunks, answering them on workers, writing in order -------------

// Whole lines of the input, a chunk at a time. A line longer than
// max_batch_line is cut to max_batch_line + 1 characters (so that it is still
// too long) and the rest of it skipped.
class ChunkReader {
 public:
  explicit ChunkReader(std::istream& input) : input_(input) {}

  // The next chunk: its first text_size bytes, each line ending in a
  // newline; false at the end. The text is followed by chunk_padding zero
  // bytes that belong to no line; chunk keeps its size beyond them, so that
  // a reused string is neither cleared nor grown again.
  bool next(std::string& chunk, std::size_t& text_size) {
    for (;;) {
      // The chunk starts with the start of a line read before and is read
      // into directly: the input is copied once.
      if (held_.empty() && at_end_) return false;
      const std::size_t had = held_.size();
      const std::size_t room = had + chunk_size + chunk_padding + 1;
      if (chunk.size() < room) chunk.resize(room);
      std::memcpy(chunk.data(), held_.data(), had);
      held_.clear();
      text_size = had;
      if (!at_end_) {
        input_.read(chunk.data() + had, static_cast<std::streamsize>(chunk_size));
        const auto got = static_cast<std::size_t>(input_.gcount());
        text_size += got;
        if (got == 0 || !input_) at_end_ = true;
      }
      std::size_t last_newline = text_size;
      while (last_newline > 0 && chunk[last_newline - 1] != '\n') --last_newline;
      if (last_newline > 0) {
        held_.assign(chunk.data() + last_newline, text_size - last_newline);
        text_size = last_newline;
        break;
      }
      if (text_size > max_batch_line) {
        text_size = max_batch_line + 1;
        chunk[text_size++] = '\n';
        skip_rest_of_line();
        break;
      }
      if (at_end_) {
        if (text_size == 0) return false;
        chunk[text_size++] = '\n';  // a last line without a newline
        break;
      }
      held_.assign(chunk.data(), text_size);  // no newline yet: read on
    }
    std::memset(chunk.data() + text_size, 0, chunk_padding);
    return true;
  }

 private:
  static constexpr std::size_t chunk_size = 1 << 16;

  void fill() {
    const std::size_t had = held_.size();
    held_.resize(had + chunk_size);
    input_.read(held_.data() + had, static_cast<std::streamsize>(chunk_size));
    const auto got = static_cast<std::size_t>(input_.gcount());
    held_.resize(had + got);
    if (got == 0 || !input_) at_end_ = true;
  }

  // Drops input up to and including the next newline.
  void skip_rest_of_line() {
    while (!at_end_) {
      fill();
      const std::size_t newline = held_.find('\n');
      if (newline != std::string::npos) {
        held_.erase(0, newline + 1);
        return;
      }
      held_.clear();
    }
  }

  std::istream& input_;
  std::string held_;
  bool at_end_ = false;
};

// Runs tasks on a fixed set of threads.
class Workers {
 public:
  explicit Workers(unsigned count) {
    for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this] { work(); });
  }
  ~Workers() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
      tasks_.clear();
    }
    ready_.notify_all();
    for (auto& thread : threads_) thread.join();
  }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  void run(std::function<void()> task) {
    {
      const std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    ready_.notify_one();
  }

 private:
  void work() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        if (stopping_) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Writes a chunk's answers: the output with the messages at their places;
// raises the error of a line that stopped the run after the answers before it.
void write_answer(const ChunkAnswer& answer, std::ostream& output, std::ostream* errors,
                  const std::string& error_prefix) {
  std::size_t written = 0;
  for (const auto& [place, message] : answer.messages) {
    if (errors == nullptr) continue;
    output.write(answer.output.data() + written, static_cast<std::streamsize>(place - written));
    written = place;
    *errors << error_prefix << message << '\n';
  }
  output.write(answer.output.data() + written, static_cast<std::streamsize>(answer.output.size() - written));
  if (answer.stop) {
    output.flush();
    throw *answer.stop;
  }
}

#ifndef _WIN32
// --- A regular file read on the workers --------------------------------------

constexpr std::size_t file_chunk_size = 1 << 16;

// Reads up to size bytes at offset into to, as many as the file has there; a
// read error ends the input there as the end of the file does.
std::size_t read_at(int file, char* to, std::size_t size, std::uint64_t offset) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t read = ::pread(file, to + got, size - got, static_cast<off_t>(offset + got));
    if (read < 0 && errno == EINTR) continue;
    if (read <= 0) break;
    got += static_cast<std::size_t>(read);
  }
  return got;
}

// The whole lines that start within bytes [start, start + file_chunk_size)
// of a file, read into buffer: where they start in it and their size, each
// line ending in a newline and the text followed by chunk_padding zero bytes,
// as ChunkReader gives them. The last of them is read on past the chunk up to
// its newline (a line longer than max_batch_line is cut as ChunkReader cuts
// it); a file that ends early ends the text there.
std::pair<std::size_t, std::size_t> read_file_chunk(int file, std::uint64_t start, std::string& buffer) {
  // One byte before the chunk tells whether a line starts at its first byte.
  const std::size_t before = start == 0 ? 0 : 1;
  const std::size_t room = before + file_chunk_size + max_batch_line + 2 + chunk_padding;
  if (buffer.size() < room) buffer.resize(room);
  char* data = buffer.data();
  const std::size_t asked = before + file_chunk_size;
  const std::size_t got = read_at(file, data, asked, start - before);
  std::size_t first = 0;
  if (before != 0 && (got == 0 || data[0] != '\n')) {
    const void* newline = got == 0 ? nullptr : std::memchr(data, '\n', got);
    first = newline == nullptr ? got : static_cast<std::size_t>(static_cast<const char*>(newline) - data) + 1;
  } else {
    first = before;
  }
  if (first >= got) return {first, 0};  // no line starts within the chunk
  std::size_t end = got;
  if (data[end - 1] != '\n') {
    // The last line's start, and its rest after the chunk.
    std::size_t last_start = end;
    while (last_start > first && data[last_start - 1] != '\n') --last_start;
    const std::size_t limit = last_start + max_batch_line + 1;
    if (got == asked && end < limit) {
      end += read_at(file, data + end, limit - end, start - before + end);
      const void* newline = std::memchr(data + got, '\n', end - got);
      if (newline != nullptr) end = static_cast<std::size_t>(static_cast<const char*>(newline) - data) + 1;
    }
    if (data[end - 1] != '\n') {
      end = std::min(end, limit);
      data[end++] = '\n';  // a cut line, or a last line without a newline
    }
  }
  std::memset(data + end, 0, chunk_padding);
  return {first, end - first};
}

#endif

}  // namespace

std::size_t run_batch(std::istream& input, std::ostream& output, const BatchOptions& options, std::ostream* errors,
                      const std::string& error_prefix) {
  ChunkReader reader(input);
  std::size_t malformed = 0;
  std::string chunk;
  std::size_t first_line = 1;
  if (options.jobs <= 1) {
    // The next chunk's first line follows the lines answered.
    ChunkAnswerer answerer(options);
    std::string output_room;
    std::size_t text_size = 0;
    while (reader.next(chunk, text_size)) {
      ChunkAnswer answer =
          answerer.answer(std::string_view(chunk.data(), text_size), first_line, std::move(output_room));
      first_line += answer.lines;
      malformed += answer.malformed;
      write_answer(answer, output, errors, error_prefix);
      output_room = std::move(answer.output);
    }
  } else {
    // Chunks answered on the workers, written in input order; at most two
    // per worker in flight, so that memory stays flat. The chunks' and
    // outputs' room is reused (large blocks freed and allocated again would
    // be returned to the system and faulted in again each time).
    struct InFlight {
      std::string chunk;
      std::future<ChunkAnswer> answer;
    };
    std::deque<InFlight> in_flight;
    std::vector<std::string> spare_chunks, spare_outputs;
    Workers workers(options.jobs);
    const auto write_oldest = [&] {
      ChunkAnswer answer = in_flight.front().answer.get();
      spare_chunks.push_back(std::move(in_flight.front().chunk));
      in_flight.pop_front();
      malformed += answer.malformed;
      write_answer(answer, output, errors, error_prefix);
      spare_outputs.push_back(std::move(answer.output));
    };
    const auto spare = [](std::vector<std::string>& spares) {
      std::string room;
      if (!spares.empty()) {
        room = std::move(spares.back());
        spares.pop_back();
      }
      return room;
    };
    std::size_t text_size = 0;
    // Each chunk's first line: its newlines counted here, before a worker
    // answers it.
    for (chunk = spare(spare_chunks); reader.next(chunk, text_size); chunk = spare(spare_chunks)) {
      const std::size_t chunk_first_line = first_line;
      first_line += detail::count_newlines(chunk.data(), text_size);
      auto task = std::make_shared<std::packaged_task<ChunkAnswer()>>();
      in_flight.push_back({std::move(chunk), {}});
      const std::string_view text(in_flight.back().chunk.data(), text_size);
      *task =
          std::packaged_task<ChunkAnswer()>([text, chunk_first_line, &options, room = spare(spare_outputs)]() mutable {
            ChunkAnswerer answerer(options);
            return answerer.answer(text, chunk_first_line, std::move(room));
          });
      in_flight.back().answer = task->get_future();
      workers.run([task] { (*task)(); });
      if (in_flight.size() >= 2 * static_cast<std::size_t>(options.jobs)) write_oldest();
    }
    while (!in_flight.empty()) write_oldest();
  }
  output.flush();
  return malformed;
}

#ifndef _WIN32
std::size_t run_batch_file(int file, std::ostream& output, const BatchOptions& options, std::ostream* errors,
                           const std::string& error_prefix) {
  struct stat status {};
  const std::uint64_t size = ::fstat(file, &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
  // Each chunk's first line number is known once the chunk before it has
  // counted its lines: a worker reads its chunk, counts its newlines, waits
  // for its first line's number and passes on the next chunk's before it
  // answers. Tasks start in input order, so the chunk waited for is always
  // in hand already.
  std::size_t malformed = 0;
  std::deque<std::future<ChunkAnswer>> in_flight;
  std::vector<std::string> spare_outputs;
  std::promise<std::size_t> first_of_next;
  first_of_next.set_value(1);
  std::future<std::size_t> first_line = first_of_next.get_future();
  Workers workers(options.jobs);
  const auto write_oldest = [&] {
    ChunkAnswer answer = in_flight.front().get();
    in_flight.pop_front();
    malformed += answer.malformed;
    write_answer(answer, output, errors, error_prefix);
    spare_outputs.push_back(std::move(answer.output));
  };
  for (std::uint64_t start = 0; start < size; start += file_chunk_size) {
    std::string room;
    if (!spare_outputs.empty()) {
      room = std::move(spare_outputs.back());
      spare_outputs.pop_back();
    }
    auto next = std::make_shared<std::promise<std::size_t>>();
    std::future<std::size_t> next_first_line = next->get_future();
    auto task = std::make_shared<std::packaged_task<ChunkAnswer()>>(
        [file, start, &options, room = std::move(room), first = std::move(first_line), next]() mutable {
          thread_local std::string buffer;
          const auto [text_start, text_size] = read_file_chunk(file, start, buffer);
          const std::string_view text(buffer.data() + text_start, text_size);
          const std::size_t lines = detail::count_newlines(text.data(), text.size());
          std::size_t first_number = 0;
          try {
            first_number = first.get();
          } catch (...) {
            next->set_exception(std::current_exception());
            throw;
          }
          next->set_value(first_number + lines);
          ChunkAnswerer answerer(options);
          return answerer.answer(text, first_number, std::move(room));
        });
    first_line = std::move(next_first_line);
    in_flight.push_back(task->get_future());
    workers.run([task] { (*task)(); });
    if (in_flight.size() >= 2 * static_cast<std::size_t>(options.jobs)) write_oldest();
  }
  while (!in_flight.empty()) write_oldest();
  output.flush();
  return malformed;
}
#endif

}  // namespace kestrane::tools

#include "tools/kestrane/batch.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "component/code_derivation.hpp"
#include "tools/common/message_text.hpp"
#include "tools/kestrane/batch_fields.hpp"
#include "tools/kestrane/code_input.hpp"
#include "tools/kestrane/ordered_jobs.hpp"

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
    parsed.malformed = "expected DATE KEY LENGTH, found " + counted(count, "field", "fields") + " in " + quoted(line);
    return parsed;
  }
  const auto date = read_date(parsed.fields[0]);
  if (!date) {
    parsed.malformed = "date: " + quoted(parsed.fields[0]) + " is not a date";
  } else if (!parse_key(parsed.fields[1], parsed.key)) {
    parsed.malformed = "key: " + quoted(parsed.fields[1]) + " is not a number of 0 to 2147483647";
  } else if (!parse_code_length(parsed.fields[2], parsed.length)) {
    parsed.malformed = "length: " + quoted(parsed.fields[2]) + " is not a number of 1 to 10";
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
  std::size_t failed = 0;  // the lines answered with the derivation's error
  std::size_t lines = 0;   // the lines answered
};

// Answers the lines of a chunk, in blocks whose codes are derived together.
class ChunkAnswerer {
 public:
  // output_room: a string whose room the answer's output reuses. The
  // answerer keeps its own room (the line marks, the block) from chunk to
  // chunk.
  ChunkAnswer answer(const BatchOptions& options, std::string_view text, std::size_t first_line,
                     std::string output_room = {}) {
    options_ = options;
    lines_.count = 0;
    ChunkAnswer answer;
    answer.output = std::move(output_room);
    answer.output.clear();
    answer.output.reserve(text.size() / 2);
    marks_.mark(text);
    std::size_t number = first_line;
    std::size_t start = 0;
    while (start < text.size() && !answer.stop) {
      if (lines_.count == 0) block_first_line_ = number;
      const std::size_t before = lines_.count;
      start = read_quick_lines(text, marks_, start, lines_);
      number += lines_.count - before;
      if (lines_.count == QuickLines::capacity) {
        finish_block(text, answer);
        continue;
      }
      if (start >= text.size()) break;
      // A line the quick way does not take: read by the general readers, it
      // joins the block where it is well formed and needs no note;
      // otherwise it is answered after the block before it.
      const char* newline = static_cast<const char*>(std::memchr(text.data() + start, '\n', text.size() - start));
      const std::size_t stop = newline == nullptr ? text.size() : static_cast<std::size_t>(newline - text.data());
      const std::string_view line = text.substr(start, stop - start);
      if (lines_.count == 0) block_first_line_ = number;
      if (!join_block(line, start)) {
        finish_block(text, answer);
        general_line(line, number, answer);
      }
      ++number;
      start = stop + 1;
      if (lines_.count == QuickLines::capacity) finish_block(text, answer);
    }
    finish_block(text, answer);
    answer.lines = number - first_line;
    return answer;
  }

 private:
  // Derives the codes of the block's lines and writes their answers.
  void finish_block(std::string_view text, ChunkAnswer& answer) {
    const std::size_t count = lines_.count;
    if (count == 0) return;
    derive_codes(std::span(lines_.dates).first(count), std::span(lines_.keys).first(count),
                 std::span(codes_).first(count));
    lines_.count = 0;
    if (!options_.json && !options_.echo) return write_plain_block(count, answer);
    for (std::size_t i = 0; i < count; ++i) {
      const std::int32_t key = lines_.keys[i], length = lines_.lengths[i];
      if (length == 0) {
        answer.output.push_back('\n');
        continue;
      }
      std::array<std::string_view, 4> fields;
      split_fields(text.substr(lines_.starts[i], lines_.sizes[i]), fields);
      write_derived(block_first_line_ + i, fields, key, length, codes_[i], answer);
    }
  }

  // The block's answers without echo or JSON, each code and its newline
  // written into the block's room, the error of a failed derivation in its
  // place, then appended at once (no filling of the output's new room).
  void write_plain_block(std::size_t count, ChunkAnswer& answer) {
    const std::string& error = failure_line();
    if (!block_room_) block_room_ = std::make_unique_for_overwrite<char[]>(block_room_size());
    char* const room = block_room_.get();
    char* out = room;
    for (std::size_t i = 0; i < count; ++i) {
      if (codes_[i].failed) [[unlikely]] {
        ++answer.failed;
        out = std::copy(error.begin(), error.end(), out);
        continue;
      }
      out = write_code_line(out, codes_[i].digits, static_cast<std::size_t>(lines_.lengths[i]));
    }
    answer.output.append(room, static_cast<std::size_t>(out - room));
  }

  // Room for a block's plain answers: each a code and its newline or the
  // error line.
  static std::size_t block_room_size() {
    return QuickLines::capacity * std::max(max_code_length + 1, failure_line().size());
  }

  // Adds a line that the quick readers left to the block, read by the
  // general readers: false (and nothing added) where it is too long,
  // malformed or has a note, which general_line answers.
  bool join_block(std::string_view line, std::size_t start) {
    if (line.size() > max_batch_line) return false;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const ParsedLine parsed = parse_line(line);
    if (!parsed.malformed.empty() || !parsed.date.note.empty()) return false;
    const std::size_t at = lines_.count++;
    lines_.starts[at] = start;
    lines_.sizes[at] = line.size();
    lines_.dates[at] = parsed.date.value;
    lines_.keys[at] = parsed.key;
    lines_.lengths[at] = parsed.length;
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
      answer.messages.emplace_back(answer.output.size(), std::to_string(number) + ": note: " + parsed.date.note);
    }
    write_answer(number, parsed.fields, parsed.key, parsed.length, parsed.date.value, answer);
  }

  // The answer of a line read the general way.
  void write_answer(std::size_t number, const std::array<std::string_view, 4>& fields, std::int32_t key,
                    std::int32_t length, vcl::TDate date, ChunkAnswer& answer) {
    write_derived(number, fields, key, length, derive_code(date, key), answer);
  }

  // The code, or the error of a derivation that failed.
  void write_derived(std::size_t number, const std::array<std::string_view, 4>& fields, std::int32_t key,
                     std::int32_t length, const DerivedCode& derived, ChunkAnswer& answer) {
    if (derived.failed) {
      ++answer.failed;
      return write_error(number, fields, key, length, failure_text(), answer);
    }
    write_code(number, fields, key, length, derived.code(length), answer);
  }

  // What a failed derivation says: the conversion error the component
  // raises there (taken from the platform once), and what it means.
  static const std::string& failure_text() {
    static const std::string text = [] {
      try {
        static_cast<void>(vcl::StrToInt(unreadable_digit));
      } catch (const vcl::EConvertError& e) {
        return derivation_error_text(e.what());
      }
      return derivation_error_text("conversion error");
    }();
    return text;
  }

  // The same as a whole plain answer line.
  static const std::string& failure_line() {
    static const std::string line = "error: " + failure_text() + "\n";
    return line;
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
    answer.messages.emplace_back(answer.output.size(), std::to_string(number) + ": " + why);
  }

  static const std::string& overlong_text() {
    static const std::string text = "line longer than " + std::to_string(max_batch_line) + " characters";
    return text;
  }

  BatchOptions options_;
  LineMarks marks_;
  QuickLines lines_;
  std::size_t block_first_line_ = 0;                     // the number of the block's first line
  std::array<DerivedCode, QuickLines::capacity> codes_;  // written by each block's derivation
  std::unique_ptr<char[]> block_room_;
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

// The whole lines that start within bytes [start, start + size) of a file,
// read into buffer: where they start in it and their size, each line ending
// in a newline and the text followed by chunk_padding zero bytes, as
// ChunkReader gives them. The last of them is read on past the piece up to its
// newline (a line longer than max_batch_line is cut as ChunkReader cuts it); a
// file that ends early ends the text there.
std::pair<std::size_t, std::size_t> read_file_piece(int file, std::uint64_t start, std::size_t size,
                                                    std::string& buffer) {
  // One byte before the piece tells whether a line starts at its first byte.
  const std::size_t before = start == 0 ? 0 : 1;
  const std::size_t room = before + size + max_batch_line + 2 + chunk_padding;
  if (buffer.size() < room) buffer.resize(room);
  char* data = buffer.data();
  const std::size_t asked = before + size;
  const std::size_t got = read_at(file, data, asked, start - before);
  std::size_t first = 0;
  if (before != 0 && (got == 0 || data[0] != '\n')) {
    const void* newline = got == 0 ? nullptr : std::memchr(data, '\n', got);
    first = newline == nullptr ? got : static_cast<std::size_t>(static_cast<const char*>(newline) - data) + 1;
  } else {
    first = before;
  }
  if (first >= got) return {first, 0};  // no line starts within the piece
  std::size_t end = got;
  if (data[end - 1] != '\n') {
    // The last line's start, and its rest after the piece.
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

// Where a file of a given size is cut into pieces for `jobs` workers: large
// pieces, so that few reads, hand-overs and writes are needed, and about the
// last jobs large pieces' bytes in pieces 16 times smaller, so that the
// workers run out of work at about the same time rather than one finishing a
// large piece alone.
class FilePieces {
 public:
  FilePieces(std::uint64_t file_size, unsigned jobs, std::size_t large_size)
      : large_size_(std::max<std::size_t>(large_size, 16)), small_size_(large_size_ / 16) {
    const std::uint64_t tail = std::min<std::uint64_t>(file_size, std::uint64_t{jobs} * large_size_);
    large_count_ = static_cast<std::size_t>((file_size - tail) / large_size_);
    const std::uint64_t rest = file_size - std::uint64_t{large_count_} * large_size_;
    count_ = large_count_ + static_cast<std::size_t>((rest + small_size_ - 1) / small_size_);
  }

  std::size_t count() const { return count_; }
  std::uint64_t start(std::size_t piece) const {
    if (piece < large_count_) return std::uint64_t{piece} * large_size_;
    return std::uint64_t{large_count_} * large_size_ + std::uint64_t{piece - large_count_} * small_size_;
  }
  std::size_t size(std::size_t piece) const { return piece < large_count_ ? large_size_ : small_size_; }

 private:
  std::size_t large_size_;
  std::size_t small_size_;
  std::size_t large_count_ = 0;
  std::size_t count_ = 0;
};

#endif

// A chunk's answers, and the room they leave for the next chunk's.
void answer_chunk(std::string_view text, std::size_t first_line, const BatchOptions& options, ChunkAnswerer& answerer,
                  ChunkAnswer& answer) {
  answer = answerer.answer(options, text, first_line, std::move(answer.output));
}

// What the work on a part of the input reuses from the part before it in
// its place (parts i and i + parts_in_flight(jobs) take turns in one place,
// the later only once the earlier is taken): the answerer's room and the
// buffer the part is read into. Kept by place rather than by thread, so
// that no worker thread owns objects of its own to free when it ends.
struct PlaceRoom {
  ChunkAnswerer answerer;
  std::string input;
};

// Whether an answer says a line's number anywhere: JSON, a note, a malformed
// line.
bool numbers_lines(const ChunkAnswer& answer, const BatchOptions& options) {
  return options.json || answer.stop || !answer.messages.empty();
}

// The first line's number of each piece of the input, from the newlines of
// the pieces before it. Each piece gives its count as soon as it has read
// itself; only a piece whose answer says a line's number waits for the counts
// before it, so that a worker held up elsewhere holds up no other. The pieces
// wait in a ring of places: piece i in place i % size, which piece i + size
// takes only after piece i has been taken (the ordered jobs start no more
// pieces than that), and taking piece i numbers it.
class LineNumbering {
 public:
  explicit LineNumbering(std::size_t pieces_in_flight) : places_(pieces_in_flight) {}

  void count(std::size_t piece, std::size_t lines) {
    {
      const std::lock_guard lock(mutex_);
      places_[piece % places_.size()].lines = lines;
      if (waiting_ == 0) return;
    }
    counted_.notify_all();
  }

  // Waits for the counts of the pieces before piece (its own given).
  std::size_t first_line(std::size_t piece) {
    std::unique_lock lock(mutex_);
    ++waiting_;
    counted_.wait(lock, [&] { return number_up_to(piece + 1); });
    --waiting_;
    return places_[piece % places_.size()].first_line;
  }

  // Numbers the pieces up to piece, whose count is given.
  void taken(std::size_t piece) {
    const std::lock_guard lock(mutex_);
    number_up_to(piece + 1);
  }

 private:
  static constexpr std::size_t unknown = std::numeric_limits<std::size_t>::max();
  struct Place {
    std::size_t lines = unknown;
    std::size_t first_line = 0;
  };

  // Numbers the pieces before end whose counts are given, in order; true
  // when all of them are numbered.
  bool number_up_to(std::size_t end) {
    while (numbered_ < end) {
      Place& place = places_[numbered_ % places_.size()];
      if (place.lines == unknown) return false;
      place.first_line = next_first_line_;
      next_first_line_ += place.lines;
      place.lines = unknown;
      ++numbered_;
    }
    return true;
  }

  std::mutex mutex_;
  std::condition_variable counted_;
  std::vector<Place> places_;
  std::size_t numbered_ = 0;         // the pieces before this one are numbered
  std::size_t next_first_line_ = 1;  // the first line of piece numbered_
  std::size_t waiting_ = 0;
};

// One piece's count for the numbering: its newlines once read, or none (0)
// where the piece ends without text (the end of the input, an error), so that
// no later piece waits for it.
class PieceCount {
 public:
  PieceCount(LineNumbering& numbering, std::size_t piece) : numbering_(numbering), piece_(piece) {}
  PieceCount(const PieceCount&) = delete;
  PieceCount& operator=(const PieceCount&) = delete;
  ~PieceCount() {
    if (!given_) numbering_.count(piece_, 0);
  }

  void give(std::string_view text) {
    numbering_.count(piece_, detail::count_newlines(text.data(), text.size()));
    given_ = true;
  }

 private:
  LineNumbering& numbering_;
  std::size_t piece_;
  bool given_ = false;
};

// Answers a piece of the input whose newlines are counted: as if it started
// at line 1 and, only where the answer says a line's number, again once the
// pieces before it have counted theirs. answer holds what an earlier piece
// left in it; where that said numbers, this one waits for them first.
void answer_piece(std::string_view text, std::size_t piece, LineNumbering& numbering, const BatchOptions& options,
                  ChunkAnswerer& answerer, ChunkAnswer& answer) {
  if (!numbers_lines(answer, options)) {
    answer_chunk(text, 1, options, answerer, answer);
    if (!numbers_lines(answer, options)) return;
  }
  answer_chunk(text, numbering.first_line(piece), options, answerer, answer);
}

}  // namespace

std::size_t run_batch(std::istream& input, std::ostream& output, const BatchOptions& options, std::ostream* errors,
                      const std::string& error_prefix) {
  ChunkReader reader(input);
  std::size_t malformed = 0;
  if (options.jobs <= 1) {
    // The next chunk's first line follows the lines answered.
    std::size_t first_line = 1;
    std::string chunk;
    std::size_t text_size = 0;
    ChunkAnswerer answerer;
    ChunkAnswer answer;
    while (reader.next(chunk, text_size)) {
      answer_chunk(std::string_view(chunk.data(), text_size), first_line, options, answerer, answer);
      first_line += answer.lines;
      malformed += answer.malformed + answer.failed;
      write_answer(answer, output, errors, error_prefix);
    }
  } else {
    // The workers read the chunks in turn and answer them side by side; the
    // answers are written in input order by one thread at a time. A stream
    // tied to the output (standard input is tied to standard output) would
    // flush the output from a worker's read while another thread writes to
    // it: untied while the workers read.
    struct Untied {
      std::istream& input;
      std::ostream* tied = input.tie(nullptr);
      ~Untied() { input.tie(tied); }
    } untied{input};
    LineNumbering numbering(parts_in_flight(options.jobs));
    std::vector<PlaceRoom> rooms(parts_in_flight(options.jobs));
    std::size_t chunks_taken = 0;
    in_order_with_turns<ChunkAnswer>(
        parts_until_the_end, options.jobs,
        [&](std::size_t piece, ChunkAnswer& answer, PartTurn& turn) {
          PlaceRoom& room = rooms[piece % rooms.size()];
          PieceCount count(numbering, piece);
          std::size_t text_size = 0;
          turn.wait();
          if (!reader.next(room.input, text_size)) return false;
          turn.pass();
          const std::string_view text(room.input.data(), text_size);
          count.give(text);
          answer_piece(text, piece, numbering, options, room.answerer, answer);
          return true;
        },
        [&](const ChunkAnswer& answer) {
          numbering.taken(chunks_taken++);
          malformed += answer.malformed + answer.failed;
          write_answer(answer, output, errors, error_prefix);
        });
  }
  output.flush();
  return malformed;
}

#ifndef _WIN32
std::size_t run_batch_file(int file, std::ostream& output, const BatchOptions& options, std::ostream* errors,
                           const std::string& error_prefix) {
  struct stat status {};
  const std::uint64_t size = ::fstat(file, &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
  const FilePieces pieces(size, options.jobs, options.file_piece_size);
  LineNumbering numbering(parts_in_flight(options.jobs));
  std::vector<PlaceRoom> rooms(parts_in_flight(options.jobs));
  std::size_t malformed = 0;
  std::size_t pieces_taken = 0;
  // Each worker reads its own piece at its offset, side by side with the
  // others; the calling thread writes the answers in input order.
  in_order_in_place<ChunkAnswer>(
      pieces.count(), options.jobs,
      [&](std::size_t piece, ChunkAnswer& answer) {
        PlaceRoom& room = rooms[piece % rooms.size()];
        PieceCount count(numbering, piece);
        const auto [text_start, text_size] = read_file_piece(file, pieces.start(piece), pieces.size(piece), room.input);
        const std::string_view text(room.input.data() + text_start, text_size);
        count.give(text);
        answer_piece(text, piece, numbering, options, room.answerer, answer);
        return true;
      },
      [&](const ChunkAnswer& answer) {
        numbering.taken(pieces_taken++);
        malformed += answer.malformed + answer.failed;
        write_answer(answer, output, errors, error_prefix);
      });
  output.flush();
  return malformed;
}
#endif

}  // namespace kestrane::tools

#include "tools/batch.hpp"

#include <array>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "component/code_derivation.hpp"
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

class BufferedOutput {
 public:
  explicit BufferedOutput(std::ostream& stream) : stream_(stream) { buffer_.reserve(capacity); }
  ~BufferedOutput() { flush(); }
  BufferedOutput(const BufferedOutput&) = delete;
  BufferedOutput& operator=(const BufferedOutput&) = delete;

  void line(std::string_view a, std::string_view b = {}) {
    buffer_.append(a);
    buffer_.append(b);
    buffer_.push_back('\n');
    if (buffer_.size() >= capacity) flush();
  }
  void flush() {
    if (buffer_.empty()) return;
    stream_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    buffer_.clear();
  }

 private:
  static constexpr std::size_t capacity = 1 << 16;
  std::ostream& stream_;
  std::string buffer_;
};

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

class BatchRun {
 public:
  BatchRun(std::ostream& output, const BatchOptions& options, std::ostream* errors, const std::string& error_prefix)
      : out_(output), options_(options), errors_(errors), error_prefix_(error_prefix) {}

  void line(std::string_view text, std::size_t number) {
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (text.find_first_not_of(" \t") == std::string_view::npos) {
      out_.line({});  // a blank line stays a blank line, so that outputs line up with inputs
      return;
    }
    const ParsedLine parsed = parse_line(text);
    if (!parsed.malformed.empty()) return malformed(number, parsed.malformed);
    if (!parsed.date.note.empty()) message("note: line " + std::to_string(number) + ": " + parsed.date.note);
    std::optional<std::string> code, error;
    try {
      code = derive_code(parsed.date.value, parsed.key, parsed.length);
    } catch (const vcl::Exception& e) {
      error = derivation_error_text(e.what());
    }
    if (options_.json) {
      nlohmann::ordered_json answer{
          {"line", number}, {"date", std::string(parsed.fields[0])}, {"key", parsed.key}, {"length", parsed.length}};
      answer[code ? "code" : "error"] = code ? *code : *error;
      out_.line(answer.dump());
    } else {
      std::string echoed;
      if (options_.echo) {
        for (std::size_t i = 0; i < 3; ++i) echoed.append(parsed.fields[i]).push_back(' ');
      }
      out_.line(echoed, code ? *code : "error: " + *error);
    }
  }

  void malformed(std::size_t number, const std::string& why) {
    ++malformed_;
    if (!options_.keep_going) {
      out_.flush();
      throw BatchLineError(number, why);
    }
    const std::string text = "error: line " + std::to_string(number) + ": " + why;
    if (options_.json) {
      out_.line(nlohmann::ordered_json{{"line", number}, {"error", why}}.dump());
    } else {
      out_.line(text);
    }
    message(text);
  }

  void flush() { out_.flush(); }
  std::size_t malformed_count() const { return malformed_; }

 private:
  void message(const std::string& text) {
    if (errors_ == nullptr) return;
    out_.flush();  // the message after the answers before it
    *errors_ << error_prefix_ << text << '\n';
  }

  BufferedOutput out_;
  const BatchOptions& options_;
  std::ostream* errors_;
  const std::string& error_prefix_;
  std::size_t malformed_ = 0;
};

}  // namespace

std::size_t run_batch(std::istream& input, std::ostream& output, const BatchOptions& options, std::ostream* errors,
                      const std::string& error_prefix) {
  BatchRun run(output, options, errors, error_prefix);
  constexpr std::size_t chunk = 1 << 20;
  std::vector<char> buffer(chunk + max_batch_line + 1);
  std::size_t held = 0;  // bytes of an unfinished line kept at the front
  std::size_t line_number = 0;
  bool skipping = false;  // inside an overlong line, up to its end
  const std::string overlong = "line longer than " + std::to_string(max_batch_line) + " characters";
  for (;;) {
    input.read(buffer.data() + held, static_cast<std::streamsize>(chunk));
    const auto got = static_cast<std::size_t>(input.gcount());
    const std::size_t end = held + got;
    std::size_t start = 0;
    for (;;) {
      const char* newline = static_cast<const char*>(std::memchr(buffer.data() + start, '\n', end - start));
      if (newline == nullptr) break;
      const auto stop = static_cast<std::size_t>(newline - buffer.data());
      if (skipping) {
        skipping = false;
      } else if (stop - start > max_batch_line) {
        run.malformed(++line_number, overlong);
      } else {
        run.line(std::string_view(buffer.data() + start, stop - start), ++line_number);
      }
      start = stop + 1;
    }
    held = end - start;
    if (skipping) {
      held = 0;
    } else if (held > max_batch_line) {
      run.malformed(++line_number, overlong);
      skipping = true;
      held = 0;
    }
    std::memmove(buffer.data(), buffer.data() + start, held);
    if (got == 0 || !input) break;
  }
  if (held > 0) run.line(std::string_view(buffer.data(), held), ++line_number);
  run.flush();
  output.flush();
  return run.malformed_count();
}

}  // namespace kestrane::tools

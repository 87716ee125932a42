#include "tools/batch.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#include "component/code_derivation.hpp"
#include "tools/code_input.hpp"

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

void process_line(std::string_view line, std::size_t number, BufferedOutput& out) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::array<std::string_view, 4> fields;
  const std::size_t count = split_fields(line, fields);
  if (count == 0) return;
  if (count != 3) {
    out.flush();
    throw BatchLineError(number, "expected DATE KEY LENGTH, found " + std::to_string(count) + " fields");
  }
  vcl::TDate date = 0;
  std::int32_t key = 0;
  std::int32_t length = 0;
  if (!parse_date_value(fields[0], date)) {
    out.flush();
    throw BatchLineError(number, "unreadable date '" + std::string(fields[0]) + "'");
  }
  if (!parse_key(fields[1], key)) {
    out.flush();
    throw BatchLineError(number, "key '" + std::string(fields[1]) + "' is not a number of 0 to 2147483647");
  }
  if (!parse_code_length(fields[2], length)) {
    out.flush();
    throw BatchLineError(number, "length '" + std::string(fields[2]) + "' is not a number of 1 to 10");
  }
  try {
    const std::string code = derive_code(date, key, length);
    out.line(code);
  } catch (const vcl::Exception& error) {
    out.line("error: ", error.what());
  }
}

}  // namespace

void run_batch(std::istream& input, std::ostream& output) {
  BufferedOutput out(output);
  constexpr std::size_t chunk = 1 << 20;
  std::vector<char> buffer(chunk + max_batch_line);
  std::size_t held = 0;  // bytes of an unfinished line kept at the front
  std::size_t line_number = 0;
  for (;;) {
    input.read(buffer.data() + held, static_cast<std::streamsize>(chunk));
    const auto got = static_cast<std::size_t>(input.gcount());
    const std::size_t end = held + got;
    std::size_t start = 0;
    for (;;) {
      const char* newline = static_cast<const char*>(std::memchr(buffer.data() + start, '\n', end - start));
      if (newline == nullptr) break;
      const auto stop = static_cast<std::size_t>(newline - buffer.data());
      process_line(std::string_view(buffer.data() + start, stop - start), ++line_number, out);
      start = stop + 1;
    }
    held = end - start;
    if (held > max_batch_line) {
      out.flush();
      throw BatchLineError(line_number + 1, "line longer than " + std::to_string(max_batch_line) + " characters");
    }
    std::memmove(buffer.data(), buffer.data() + start, held);
    if (got == 0 || !input) break;
  }
  if (held > 0) process_line(std::string_view(buffer.data(), held), ++line_number, out);
  out.flush();
  output.flush();
}

}  // namespace kestrane::tools

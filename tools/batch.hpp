// `kestrane batch`: codes for many inputs, one line each.
#pragma once

#include <cstddef>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <string>

namespace kestrane::tools {

// A line that is not "DATE KEY LENGTH"; stops the run.
class BatchLineError : public std::runtime_error {
 public:
  BatchLineError(std::size_t line, const std::string& message)
      : std::runtime_error("line " + std::to_string(line) + ": " + message), line_(line) {}
  std::size_t line() const { return line_; }

 private:
  std::size_t line_;
};

// Reads lines "DATE KEY LENGTH" (fields separated by spaces or tabs, DATE in
// any form parse_date_value takes) and writes one line per input line, in
// order: the code, or "error: " and the conversion error's message. Blank
// lines are skipped. Output is buffered and flushed before an error is
// raised, so every line before a malformed one has its answer.
void run_batch(std::istream& input, std::ostream& output);

// The longest input line accepted.
inline constexpr std::size_t max_batch_line = 4096;

}  // namespace kestrane::tools

// Reading and writing whole files for the command-line programs.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace kestrane::tools {

class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The whole content of a file, or of standard input for "-". Raises
// FileError (saying why, without the path) when it cannot be read or exceeds
// max_size bytes.
std::string read_file(const std::string& path, std::size_t max_size);

// Replaces the file's content with data: written to a temporary file beside
// it and renamed over it, so that the file is either untouched or complete.
void write_file_atomically(const std::string& path, const std::string& data);

// Writes data to standard output byte for byte (on Windows standard output is
// otherwise in text mode, which writes each LF as CR LF); false on failure.
bool write_standard_output(const std::string& data);

}  // namespace kestrane::tools

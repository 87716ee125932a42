#include "tools/file_io.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace kestrane::tools {

namespace {

std::string read_stream(std::istream& in, std::size_t max_size) {
  std::string data;
  char buffer[1 << 16];
  while (in) {
    in.read(buffer, sizeof buffer);
    const auto got = static_cast<std::size_t>(in.gcount());
    if (data.size() + got > max_size) {
      throw FileError("larger than " + std::to_string(max_size) + " bytes");
    }
    data.append(buffer, got);
  }
  if (in.bad()) throw FileError("cannot be read");
  return data;
}

}  // namespace

std::string read_file(const std::string& path, std::size_t max_size) {
  if (path == "-") {
#ifdef _WIN32
    // Byte for byte: in text mode CR LF would arrive as LF and Ctrl-Z as the end.
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    return read_stream(std::cin, max_size);
  }
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) throw FileError("is a directory");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw FileError(std::strerror(errno));
  return read_stream(in, max_size);
}

void write_file_atomically(const std::string& path, const std::string& data) {
  const std::filesystem::path target(path);
  std::filesystem::path temporary = target;
  temporary += ".tmp-kestrane";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) throw FileError("cannot create " + temporary.string() + ": " + std::strerror(errno));
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.flush();
    if (!out) {
      out.close();
      std::filesystem::remove(temporary);
      throw FileError("cannot be written");
    }
  }
  std::error_code error;
  std::filesystem::rename(temporary, target, error);
  if (error) {
    std::filesystem::remove(temporary);
    throw FileError(error.message());
  }
}

bool write_standard_output(const std::string& data) {
  std::cout.flush();
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  std::cout.write(data.data(), static_cast<std::streamsize>(data.size()));
  std::cout.flush();
  return static_cast<bool>(std::cout);
}

}  // namespace kestrane::tools

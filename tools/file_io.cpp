#include "tools/file_io.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>

#include <algorithm>
#include <random>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/streaming/form_convert.hpp"

namespace kestrane::tools {

namespace {

// expected_size: room made up front (a regular file's size), so that a large
// file is not copied as the buffer grows; the stream decides what is read.
std::string read_stream(std::istream& in, std::size_t max_size, std::size_t expected_size = 0) {
  std::string data;
  data.reserve(std::min(expected_size, max_size));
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
  const std::uintmax_t size =
      std::filesystem::is_regular_file(path, error) ? std::filesystem::file_size(path, error) : 0;
  if (size > max_size) throw FileError("larger than " + std::to_string(max_size) + " bytes");
  return read_stream(in, max_size, error ? 0 : static_cast<std::size_t>(size));
}

namespace detail {

SaveSeams& save_seams() {
  static SaveSeams seams;
  return seams;
}

}  // namespace detail

namespace {

constexpr int max_temporary_attempts = 100;
constexpr int max_symlink_hops = 40;

std::string system_error_text(int error) { return std::error_code(error, std::generic_category()).message(); }

std::string random_suffix() {
  if (detail::save_seams().temporary_suffix) return detail::save_seams().temporary_suffix();
  static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  std::string suffix;
  for (int i = 0; i < 10; ++i) suffix += letters[random() % (sizeof letters - 1)];
  return suffix;
}

std::string temporary_name(const std::filesystem::path& target) {
  std::string name = target.string();
  name += ".kestrane-save-";
  name += random_suffix();
  name += ".tmp";
  return name;
}

int rename_file(const char* from, const char* to) {
  if (detail::save_seams().rename) return detail::save_seams().rename(from, to);
#ifdef _WIN32
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 0 : (errno = EACCES, -1);
#else
  return std::rename(from, to);
#endif
}

// Writes all of data to fd; false (errno set) on failure.
bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const std::size_t chunk = std::min<std::size_t>(data.size(), 1 << 30);
#ifdef _WIN32
    const int written = _write(fd, data.data(), static_cast<unsigned>(chunk));
#else
    const ssize_t written = ::write(fd, data.data(), chunk);
    if (written < 0 && errno == EINTR) continue;
#endif
    if (written <= 0) {
      if (written == 0) errno = EIO;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// The file that path finally names: symlinks followed (a dangling one to the
// path it points to), the path itself when it is no symlink.
std::filesystem::path resolve_symlinks(const std::filesystem::path& path) {
  std::filesystem::path current = path;
  for (int hops = 0; hops < max_symlink_hops; ++hops) {
    std::error_code error;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(current, error))) return current;
    const std::filesystem::path target = std::filesystem::read_symlink(current, error);
    if (error) throw FileError("cannot read the symbolic link " + current.string() + ": " + error.message());
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
  throw FileError("too many levels of symbolic links");
}

void write_directly(const std::filesystem::path& target, std::string_view data) {
#ifdef _WIN32
  const int fd = _open(target.string().c_str(), _O_WRONLY | _O_BINARY);
#else
  int fd = -1;
  do {
    fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
#endif
  if (fd < 0) throw FileError("cannot be opened for writing: " + system_error_text(errno));
  const bool written = write_all(fd, data);
  const int error = errno;
#ifdef _WIN32
  const bool closed = _close(fd) == 0;
#else
  const bool closed = ::close(fd) == 0;
#endif
  if (!written) throw FileError("cannot be written: " + system_error_text(error));
  if (!closed) throw FileError("cannot be written: " + system_error_text(errno));
}

// Flushes a folder, so that a rename in it reaches the disk. Where a file
// system cannot flush folders the rename stands as the system keeps it.
void flush_folder(const std::filesystem::path& folder) {
#ifndef _WIN32
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
#else
  (void)folder;
#endif
}

#ifndef _WIN32
// What a new file gets: read and write for all, less the process's umask.
mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}
#endif

bool is_read_only(const std::filesystem::path& target, const std::filesystem::file_status& status) {
  using std::filesystem::perms;
  if ((status.permissions() & (perms::owner_write | perms::group_write | perms::others_write)) == perms::none) {
    return true;  // also for a process that may write anything
  }
#ifdef _WIN32
  (void)target;
  return false;
#else
  return ::access(target.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS);
#endif
}

}  // namespace

void write_file_atomically(const std::string& path, const std::string& data) {
  if (path == "-") {
    if (!write_standard_output(data)) throw FileError("cannot be written: " + system_error_text(errno));
    return;
  }
  const std::filesystem::path target = resolve_symlinks(path);
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(target, error);
  const bool exists = std::filesystem::exists(status);
  if (exists && std::filesystem::is_directory(status)) throw FileError("is a directory");
  if (exists && !std::filesystem::is_regular_file(status)) {
    write_directly(target, data);
    return;
  }
  if (exists && is_read_only(target, status)) throw FileError("is read-only; it was left as it was");

  // The temporary file, created exclusively: no file or symlink planted
  // under any name can receive the content.
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < max_temporary_attempts && fd < 0; ++attempt) {
    temporary = temporary_name(target);
#ifdef _WIN32
    fd = _open(temporary.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
#endif
    if (fd < 0 && errno != EEXIST && errno != EINTR) {
      throw FileError("cannot create the temporary file " + temporary + ": " + system_error_text(errno));
    }
  }
  if (fd < 0) throw FileError("cannot create a temporary file beside it: every name tried exists");

  const auto fail = [&](const std::string& what, int cause) {
#ifdef _WIN32
    if (fd >= 0) _close(fd);
#else
    if (fd >= 0) ::close(fd);
#endif
    std::remove(temporary.c_str());
    throw FileError(what + ": " + system_error_text(cause));
  };
  if (!write_all(fd, data)) fail("cannot be written", errno);
#ifdef _WIN32
  if (_commit(fd) != 0) fail("cannot be written", errno);
  const int closed = _close(fd);
  fd = -1;
  if (closed != 0) fail("cannot be written", errno);
#else
  struct stat old_file {};
  const bool kept = exists && ::stat(target.c_str(), &old_file) == 0;
  // The owner first: changing it may clear the set-user-ID bits that the
  // mode then restores. A process that may not give the file away keeps it
  // as its own.
  if (kept && ::fchown(fd, old_file.st_uid, old_file.st_gid) != 0 && errno != EPERM) {
    fail("cannot set the owner of the temporary file " + temporary, errno);
  }
  const mode_t mode = kept ? old_file.st_mode & 07777 : new_file_mode();
  if (::fchmod(fd, mode) != 0) fail("cannot set the permissions of the temporary file " + temporary, errno);
  if (::fsync(fd) != 0) fail("cannot be written", errno);
  const int closed = ::close(fd);
  fd = -1;
  if (closed != 0) fail("cannot be written", errno);
#endif
  if (rename_file(temporary.c_str(), target.string().c_str()) != 0) {
    fail("cannot replace the file with the temporary file " + temporary, errno);
  }
  flush_folder(target.parent_path());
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

int finish_standard_output(std::string_view program, int status) {
  // A write that failed earlier left errno as it failed, unless something
  // else set it since: the reason is told as well as it is known.
  const bool failed_before = !std::cout;
  if (!failed_before) errno = 0;
  std::cout.flush();
  if (std::cout) return status;
  if (status != 0) return status;  // the job has said what went wrong already
  const int error = errno;
  std::cerr << program << ": error: standard output: "
            << (error != 0 ? system_error_text(error) : std::string("cannot be written")) << '\n';
  return 1;
}

vcl::form::LineEnding line_ending_of(std::string_view text) {
  const std::size_t newline = text.find('\n');
  if (newline != std::string_view::npos && (newline == 0 || text[newline - 1] != '\r'))
    return vcl::form::LineEnding::lf;
  return vcl::form::LineEnding::crlf;
}

vcl::form::LineEnding line_ending_of_file(const std::string& path) {
  std::error_code error;
  if (path == "-" || !std::filesystem::is_regular_file(path, error)) return vcl::form::LineEnding::crlf;
  std::ifstream in(path, std::ios::binary);
  std::string start(4096, '\0');
  in.read(start.data(), static_cast<std::streamsize>(start.size()));
  start.resize(static_cast<std::size_t>(in.gcount()));
  if (vcl::form::is_binary_form(start)) return vcl::form::LineEnding::crlf;
  return line_ending_of(start);
}

}  // namespace kestrane::tools

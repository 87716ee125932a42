#include "tools/common/file_io.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>

#include <algorithm>
#include <bit>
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
#include <sys/mman.h>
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

// Closes fd; false (errno set) when the system reports a failure.
bool close_file(int fd) {
#ifdef _WIN32
  return _close(fd) == 0;
#else
  return ::close(fd) == 0;
#endif
}

[[noreturn]] void cannot_be_written() { throw FileError("cannot be written: " + system_error_text(errno)); }

// A sink over a file descriptor, raising FileError when a write fails.
// Where the system allows, a sink that sends on to the disk passes each few
// megabytes written on to it at once, so that the disk works while the rest
// of the content is made and the final flush has little left to wait for.
class FileDescriptorSink final : public vcl::ByteSink {
 public:
  enum class Sending : std::uint8_t { as_the_system_does, every_few_megabytes };
  explicit FileDescriptorSink(int fd, Sending sending = Sending::as_the_system_does)
      : ByteSink(vcl::sink_buffer_size), fd_(fd), sending_(sending) {}

 private:
  void hand_on(std::string_view bytes) override {
    if (!write_all(fd_, bytes)) cannot_be_written();
    written_ += bytes.size();
#ifdef __linux__
    constexpr std::uint64_t send_every = std::uint64_t{8} << 20;
    if (sending_ == Sending::every_few_megabytes && written_ - sent_ >= send_every) {
      // Only a start: a failure shows in the flush at the end.
      ::sync_file_range(fd_, static_cast<off_t>(sent_), static_cast<off_t>(written_ - sent_), SYNC_FILE_RANGE_WRITE);
      sent_ = written_;
    }
#endif
  }

  int fd_;
  Sending sending_;
  std::uint64_t written_ = 0;  // bytes written to the file
  std::uint64_t sent_ = 0;     // of those, bytes sent on to the disk
};

// Standard output as the program's other output reaches it (std::cout),
// raising FileError when a write fails; a failure also leaves std::cout
// failed, which the program's end reports (finish_standard_output).
class StandardOutputSink final : public vcl::ByteSink {
 public:
  StandardOutputSink() : ByteSink(vcl::sink_buffer_size) {}

 private:
  void hand_on(std::string_view bytes) override {
    std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!std::cout) cannot_be_written();
  }
  void flush_destination() override {
    std::cout.flush();
    if (!std::cout) cannot_be_written();
  }
};

// Runs write_content into a sink that discards it: content that cannot be
// made fails here, before anything is written where it cannot be taken back.
void try_content(const ContentWriter& write_content) {
  vcl::DiscardingSink discarded;
  write_content(discarded);
}

// Standard output byte for byte, after what is buffered for it already (on
// Windows it is otherwise in text mode, which writes each LF as CR LF).
void write_content_to_standard_output(const ContentWriter& write_content) {
  try_content(write_content);
  std::cout.flush();
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  StandardOutputSink out;
  write_content(out);
  out.flush();
}

void write_directly(const std::filesystem::path& target, const ContentWriter& write_content) {
  try_content(write_content);
#ifdef _WIN32
  const int fd = _open(target.string().c_str(), _O_WRONLY | _O_BINARY);
#else
  int fd = -1;
  do {
    fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
#endif
  if (fd < 0) throw FileError("cannot be opened for writing: " + system_error_text(errno));
  try {
    FileDescriptorSink out(fd);
    write_content(out);
    out.flush();
  } catch (...) {
    close_file(fd);
    throw;
  }
  if (!close_file(fd)) throw FileError("cannot be written: " + system_error_text(errno));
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

// The temporary file a save writes beside its target, created exclusively
// (no file or symlink planted under any name can receive the content). Until
// it replaces the target, destroying it closes and removes it.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::filesystem::path& target) {
    for (int attempt = 0; attempt < max_temporary_attempts && fd_ < 0; ++attempt) {
      name_ = temporary_name(target);
#ifdef _WIN32
      fd_ = _open(name_.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
      fd_ = ::open(name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
#endif
      if (fd_ < 0 && errno != EEXIST && errno != EINTR) {
        throw FileError("cannot create the temporary file " + name_ + ": " + system_error_text(errno));
      }
    }
    if (fd_ < 0) throw FileError("cannot create a temporary file beside it: every name tried exists");
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (fd_ >= 0) close_file(fd_);
    if (!renamed_) std::remove(name_.c_str());
  }

  // Has write_content write the file's content and flushes it into the file.
  void write(const ContentWriter& write_content) const {
    FileDescriptorSink out(fd_, FileDescriptorSink::Sending::every_few_megabytes);
    write_content(out);
    out.flush();
  }

  // The owner and permission bits of the file it replaces (when there is
  // one), else those of a new file.
  void take_attributes_of(const std::filesystem::path& target, bool exists) const;
  // Flushes the content to disk and closes the file.
  void flush_and_close();
  // Renames the file over target and flushes the folder that holds them.
  void replace(const std::filesystem::path& target);
  const std::string& name() const { return name_; }

 private:
  // Raises FileError for what failed and why (errno); with_name: what
  // failed concerns this file, which the message names.
  [[noreturn]] void fail(std::string_view what, bool with_name = false) const {
    const int cause = errno;
    throw FileError(std::string(what) + (with_name ? " " + name_ : std::string()) + ": " + system_error_text(cause));
  }

  std::string name_;
  int fd_ = -1;
  bool renamed_ = false;
};

void TemporaryFile::take_attributes_of(const std::filesystem::path& target, bool exists) const {
#ifdef _WIN32
  (void)target;
  (void)exists;
#else
  struct stat old_file {};
  const bool kept = exists && ::stat(target.c_str(), &old_file) == 0;
  // The owner first: changing it may clear the set-user-ID bits that the
  // mode then restores. A process that may not give the file away keeps it
  // as its own.
  if (kept && ::fchown(fd_, old_file.st_uid, old_file.st_gid) != 0 && errno != EPERM) {
    fail("cannot set the owner of the temporary file", true);
  }
  const mode_t mode = kept ? old_file.st_mode & 07777 : new_file_mode();
  if (::fchmod(fd_, mode) != 0) fail("cannot set the permissions of the temporary file", true);
#endif
}

void TemporaryFile::flush_and_close() {
#ifdef _WIN32
  if (_commit(fd_) != 0) fail("cannot be written");
#else
  if (::fsync(fd_) != 0) fail("cannot be written");
#endif
  const bool closed = close_file(fd_);
  fd_ = -1;
  if (!closed) fail("cannot be written");
}

void TemporaryFile::replace(const std::filesystem::path& target) {
  if (rename_file(name_.c_str(), target.string().c_str()) != 0) {
    fail("cannot replace the file with the temporary file", true);
  }
  renamed_ = true;
  flush_folder(target.parent_path());
}

// Content through a temporary file that then replaces the target: until the
// rename the target holds its old content.
void save_through_temporary(const std::filesystem::path& target, bool exists, const ContentWriter& write_content,
                            const TemporaryFileCheck& check) {
  TemporaryFile temporary(target);
  temporary.write(write_content);
  temporary.take_attributes_of(target, exists);
  temporary.flush_and_close();
  if (check) check(temporary.name());
  temporary.replace(target);
}

// Whether name is what temporary_name gives for a file named file_name with
// a random suffix.
bool is_temporary_name_of(std::string_view name, std::string_view file_name) {
  constexpr std::string_view middle = ".kestrane-save-";
  constexpr std::string_view end = ".tmp";
  constexpr std::size_t suffix_size = 10;
  if (name.size() != file_name.size() + middle.size() + suffix_size + end.size()) return false;
  if (!name.starts_with(file_name) || !name.ends_with(end)) return false;
  name.remove_prefix(file_name.size());
  if (!name.starts_with(middle)) return false;
  name.remove_prefix(middle.size());
  return std::all_of(name.begin(), name.begin() + suffix_size,
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

}  // namespace

std::string final_path(const std::string& path) { return resolve_symlinks(path).string(); }

std::size_t remove_abandoned_temporaries(const std::string& path) {
  const std::filesystem::path target = resolve_symlinks(path);
  const std::string file_name = target.filename().string();
  if (file_name.empty()) return 0;
  const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return 0;
  std::size_t removed = 0;
  for (const std::filesystem::directory_entry& entry : entries) {
    if (!is_temporary_name_of(entry.path().filename().string(), file_name)) continue;
    std::error_code status_error;
    if (!entry.is_regular_file(status_error) || entry.is_symlink(status_error)) continue;
    if (std::filesystem::remove(entry.path(), status_error)) ++removed;
  }
  return removed;
}

void write_file_atomically(const std::string& path, const ContentWriter& write_content) {
  write_file_atomically(path, write_content, nullptr);
}

void write_file_atomically(const std::string& path, const ContentWriter& write_content,
                           const TemporaryFileCheck& check) {
  if (path == "-") {
    write_content_to_standard_output(write_content);
    return;
  }
  const std::filesystem::path target = resolve_symlinks(path);
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(target, error);
  const bool exists = std::filesystem::exists(status);
  if (exists && std::filesystem::is_directory(status)) throw FileError("is a directory");
  if (exists && !std::filesystem::is_regular_file(status)) {
    write_directly(target, write_content);
    return;
  }
  if (exists && is_read_only(target, status)) throw FileError("is read-only; it was left as it was");
  save_through_temporary(target, exists, write_content, check);
}

void write_file_atomically(const std::string& path, const std::string& data) {
  write_file_atomically(path, [&data](vcl::ByteSink& out) { out.write(data); });
}

namespace {

constexpr std::uint64_t hash_multiplier = 0x9E3779B97F4A7C15u;

// Eight bytes as a little-endian word: one load where the machine is
// little-endian (every target this builds for), byte by byte elsewhere.
std::uint64_t little_endian_word(const unsigned char* bytes) {
  std::uint64_t word = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&word, bytes, sizeof word);
  } else {
    for (int i = 7; i >= 0; --i) word = (word << 8) | bytes[i];
  }
  return word;
}

// Each step is a bijection of a lane's state for a given word and of the
// word for a given state, so content that differs in one word always leaves
// one lane, and so the hash, different; the rotation carries the
// multiplication's high bits down.
std::uint64_t hash_step(std::uint64_t state, std::uint64_t word) {
  return std::rotl((state ^ word) * hash_multiplier, 29);
}

}  // namespace

void ContentHasher::add_block(const unsigned char* block) {
  for (std::size_t lane = 0; lane < lanes; ++lane)
    states_[lane] = hash_step(states_[lane], little_endian_word(block + 8 * lane));
}

void ContentHasher::add(std::string_view piece) {
  size_ += piece.size();
  const auto* bytes = reinterpret_cast<const unsigned char*>(piece.data());
  std::size_t size = piece.size();
  if (pending_size_ > 0) {
    const std::size_t taken = std::min(size, sizeof pending_ - pending_size_);
    std::memcpy(pending_ + pending_size_, bytes, taken);
    pending_size_ += taken;
    bytes += taken;
    size -= taken;
    if (pending_size_ < sizeof pending_) return;
    add_block(pending_);
    pending_size_ = 0;
  }
  for (; size >= block_size; bytes += block_size, size -= block_size) add_block(bytes);
  std::memcpy(pending_, bytes, size);
  pending_size_ = size;
}

ContentFingerprint ContentHasher::result() const {
  std::uint64_t lane_states[lanes];
  std::copy(std::begin(states_), std::end(states_), lane_states);
  // What is left of the last block, a word to each lane in turn, the last
  // word filled up with zeros.
  unsigned char last[block_size] = {};
  std::memcpy(last, pending_, pending_size_);
  for (std::size_t lane = 0; 8 * lane < pending_size_; ++lane) {
    lane_states[lane] = hash_step(lane_states[lane], little_endian_word(last + 8 * lane));
  }
  std::uint64_t state = lane_states[0];
  for (std::size_t lane = 1; lane < lanes; ++lane) state = hash_step(state, lane_states[lane]);
  // The size goes in last, so that trailing zero bytes count; then the
  // state is mixed through (the finaliser of MurmurHash3).
  state ^= size_;
  state ^= state >> 33;
  state *= 0xFF51AFD7ED558CCDu;
  state ^= state >> 33;
  state *= 0xC4CEB9FE1A85EC53u;
  state ^= state >> 33;
  return {size_, state};
}

ContentFingerprint fingerprint_of(std::string_view bytes) {
  ContentHasher hasher;
  hasher.add(bytes);
  return hasher.result();
}

std::optional<ContentFingerprint> fingerprint_of_file(const std::string& path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (!std::filesystem::exists(status)) return std::nullopt;
  if (std::filesystem::is_directory(status)) throw FileError("is a directory");
  // Unbuffered, into a buffer on the stack: a check before every save costs
  // the heap nothing.
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) throw FileError(std::strerror(errno));
  std::setvbuf(file, nullptr, _IONBF, 0);
  ContentHasher hasher;
  char buffer[1 << 16];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) hasher.add(std::string_view(buffer, got));
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) throw FileError("cannot be read");
  return hasher.result();
}

MappedFile::MappedFile(const std::string& path) {
#ifndef _WIN32
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw FileError(system_error_text(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw FileError("is not a regular file");
  }
  if (st.st_size > 0) {
    void* mapped = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped != MAP_FAILED) {
      mapping_ = mapped;
      bytes_ = std::string_view(static_cast<const char*>(mapped), static_cast<std::size_t>(st.st_size));
    }
  }
  ::close(fd);
  if (mapping_ != nullptr || st.st_size == 0) return;
#endif
  read_ = read_file(path, vcl::form::max_form_size);
  bytes_ = read_;
}

MappedFile::~MappedFile() {
#ifndef _WIN32
  if (mapping_ != nullptr) ::munmap(mapping_, bytes_.size());
#endif
}

int finish_standard_output(std::string_view program, int status) {
  // A write that failed earlier left errno as it failed, unless something
  // else set it since: the reason is given as well as it is known.
  const bool failed_before = !std::cout;
  if (!failed_before) errno = 0;
  std::cout.flush();
  if (std::cout) return status;
  // Said here only, whatever else the job said: its other messages are
  // about its input.
  const int error = errno;
  std::cerr << program
            << ": standard output: " << (error != 0 ? system_error_text(error) : std::string("cannot be written"))
            << '\n';
  return status != 0 ? status : 1;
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

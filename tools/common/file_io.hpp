// Reading and writing whole files for the command-line programs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/streaming/byte_sink.hpp"
#include "platform/streaming/form_text.hpp"

namespace kestrane::tools {

class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The whole content of a file, or of standard input for "-". Raises
// FileError (saying why, without the path) when it cannot be read or exceeds
// max_size bytes.
std::string read_file(const std::string& path, std::size_t max_size);

// Writes data as the whole content of the file at path, never harming it:
//   - "-" is standard output; a file that exists and is no regular file
//     (/dev/null, a FIFO, a terminal) is written directly;
//   - a symlink stays a symlink: the file it points to gets the content;
//   - a read-only file is refused, not replaced;
//   - otherwise the content goes to a temporary file created exclusively in
//     the file's folder (named "<file>.kestrane-save-<random>.tmp", so that
//     one left by a killed process says what it is), with the file's
//     permission bits (and owner, where the process may set it), is flushed
//     to disk, renamed over the file, and the folder is flushed. Until the
//     rename the file holds its old content; a failure removes the
//     temporary file.
// Raises FileError saying why, without the path (the caller names the file).
void write_file_atomically(const std::string& path, const std::string& data);

// Makes a file's content, writing it into the sink it is given as it goes
// (the save flushes the sink once it returns).
using ContentWriter = std::function<void(vcl::ByteSink& out)>;

// The same save for content made as it is written, which is then never held
// whole in memory: write_content writes it into a sink over the temporary
// file, standard output or the file written directly, which raises FileError
// ("cannot be written: " and the system's reason) when a write fails. When
// write_content throws, the save is abandoned as after a failed write (the
// temporary file removed, the file as it was) and its exception passes on.
// What is written directly (standard output, a device, a FIFO) cannot be
// taken back: there write_content runs twice, first into a sink that
// discards it, so that it fails before anything is written; it must write
// the same content both times.
void write_file_atomically(const std::string& path, const ContentWriter& write_content);

// Looks at a save's temporary file once the content is flushed to it and
// before it replaces the file, by its name (a check that reads it back);
// raising abandons the save as a failed write does, and passes on.
using TemporaryFileCheck = std::function<void(const std::string& temporary_path)>;
// The same save with that check. Where the content is written directly
// (standard output, a device, a FIFO) there is no temporary file and the
// check is not called.
void write_file_atomically(const std::string& path, const ContentWriter& write_content,
                           const TemporaryFileCheck& check);

// The file that path finally names: symbolic links followed (a dangling one
// to the path it points to), the path itself when it is no link. This is the
// file a save replaces, and beside which its temporary files are. Raises
// FileError for a link that cannot be read or a loop.
std::string final_path(const std::string& path);

// Removes what saves of path that were killed before they finished left
// beside it: the regular files named exactly as write_file_atomically names
// its temporary files for it ("<file>.kestrane-save-", ten letters or
// digits, ".tmp"); nothing else, and nothing for other files. A save in
// progress has one too: call this only while holding the file's lock
// (FileLock), which every designer save takes. Returns how many it removed;
// one it cannot remove is left.
std::size_t remove_abandoned_temporaries(const std::string& path);

// What tells a file's content from another: its size and a 64-bit hash of
// its bytes, a word at a time (not for security: for telling that a file
// changed).
struct ContentFingerprint {
  std::uint64_t size = 0;
  std::uint64_t hash = 0;
  bool operator==(const ContentFingerprint&) const = default;
};

// The fingerprint of bytes given in pieces: the same however they are cut.
class ContentHasher {
 public:
  void add(std::string_view piece);
  ContentFingerprint result() const;

 private:
  // The bytes go to four lanes in turn, a word each, so that a lane's
  // multiplication need not wait for the one before it.
  static constexpr std::size_t lanes = 4;
  static constexpr std::size_t block_size = 8 * lanes;
  void add_block(const unsigned char* block);

  std::uint64_t states_[lanes] = {0x6A09E667F3BCC908u, 0xBB67AE8584CAA73Bu, 0x3C6EF372FE94F82Bu, 0xA54FF53A5F1D36F1u};
  std::uint64_t size_ = 0;
  unsigned char pending_[block_size] = {};
  std::size_t pending_size_ = 0;
};

ContentFingerprint fingerprint_of(std::string_view bytes);
// The fingerprint of a file's content, read through in pieces (never held
// whole); nothing when the file does not exist. Raises FileError (saying
// why, without the path) when it cannot be read.
std::optional<ContentFingerprint> fingerprint_of_file(const std::string& path);

// The bytes of a regular file, mapped read-only where the system maps
// files (they are then the system's file cache, not the process's memory),
// read whole otherwise. Raises FileError (saying why, without the path).
class MappedFile {
 public:
  explicit MappedFile(const std::string& path);
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();
  std::string_view bytes() const { return bytes_; }

 private:
  std::string_view bytes_;
  void* mapping_ = nullptr;  // null where the bytes are read into read_
  std::string read_;
};

// Flushes standard output at a program's end. When anything written to it
// failed (a full disk, a closed pipe), says so on stderr ("<program>:
// standard output: <reason>"), the one message about it, and returns exit
// status 1 (or status when that is a failure already); status otherwise.
int finish_standard_output(std::string_view program, int status);

// The line ending of a text form: that of its first line; CRLF (as the
// platform writes) for a text without a line end.
vcl::form::LineEnding line_ending_of(std::string_view text);
// The line ending of the text form a file holds: CRLF when the file does
// not exist, is not a regular file, holds a binary form or cannot be read.
vcl::form::LineEnding line_ending_of_file(const std::string& path);

namespace detail {

// For tests: how write_file_atomically names its temporary files (the part
// after "kestrane-save-") and renames them over the target. Empty functions
// mean a random name and the system's rename.
struct SaveSeams {
  std::function<std::string()> temporary_suffix;
  std::function<int(const char* from, const char* to)> rename;
};
SaveSeams& save_seams();

}  // namespace detail

}  // namespace kestrane::tools

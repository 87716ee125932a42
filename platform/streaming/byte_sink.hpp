// Where written bytes go: the one output of the form writers, the
// converter, the component writer and the programs' saves.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/rtl/vcl_api.hpp"

namespace vcl {

// Takes bytes in order for a destination (a string, a file, standard
// output, ...). A sink keeps a buffer of its own and hands it on to the
// destination whenever it is full, and at flush(); a run of bytes at least
// as long as the buffer goes on at once, straight from the caller, after
// what the buffer held. So a writer that writes a form of any size through a
// sink holds no more than the buffer, and a long value is never copied whole.
//
// A destination that cannot take bytes raises an exception saying why (the
// destination's own error), from the write or the flush that handed them on;
// what the sink buffered is then dropped, and whoever owns the sink abandons
// what it was writing.
//
// Writing never flushes on its own: whoever made the sink calls flush() once
// the content is complete. What a sink still buffers when it is destroyed is
// dropped (a destructor could not report a failure).
class VCL_API ByteSink {
 public:
  ByteSink(const ByteSink&) = delete;
  ByteSink& operator=(const ByteSink&) = delete;
  virtual ~ByteSink();

  // Inline at every call (the writers' small writes of a size known when
  // compiling become a few moves): most writes are a few bytes.
  [[gnu::always_inline]] void write(std::string_view bytes) {
    if (bytes.size() <= static_cast<std::size_t>(end_ - next_)) {
      if (!bytes.empty()) {
        std::memcpy(next_, bytes.data(), bytes.size());
        next_ += bytes.size();
      }
      return;
    }
    if (string_ != nullptr) {
      string_->append(bytes);
      return;
    }
    write_past_buffer(bytes);
  }
  [[gnu::always_inline]] void write(char byte) {
    if (next_ != end_) {
      *next_++ = byte;
      return;
    }
    if (string_ != nullptr) {
      string_->push_back(byte);
      return;
    }
    write_past_buffer(std::string_view(&byte, 1));
  }

  // count copies of byte (a text form's indentation, which a deep tree makes
  // hundreds of spaces long), filled into the buffer where it has room.
  [[gnu::always_inline]] void write_fill(char byte, std::size_t count) {
    if (count <= static_cast<std::size_t>(end_ - next_)) {
      if (count != 0) {
        std::memset(next_, byte, count);
        next_ += count;
      }
      return;
    }
    fill_past_buffer(byte, count);
  }

  // Hands what the buffer holds to the destination, and has the destination
  // pass on what it keeps itself (a stream's own buffer).
  void flush();

 protected:
  // buffer_size 0: no buffer; every write goes to the destination at once.
  explicit ByteSink(std::size_t buffer_size);
  // No buffer, every write appended to `out` inline, as appending to the
  // string itself costs: a writer's output into a string is what most of
  // its callers look at as it grows.
  explicit ByteSink(std::string& out) : string_(&out) {}

  // Takes the next bytes for the destination; raises when it cannot. The
  // bytes are valid only during the call.
  virtual void hand_on(std::string_view bytes) = 0;
  // What flush asks of the destination once the buffer is handed on; by
  // default nothing.
  virtual void flush_destination();

 private:
  void write_past_buffer(std::string_view bytes);
  void fill_past_buffer(char byte, std::size_t count);
  void hand_on_buffer();

  std::unique_ptr<char[]> buffer_;
  std::string* string_ = nullptr;  // appended to directly, when set
  char* begin_ = nullptr;
  char* next_ = nullptr;
  char* end_ = nullptr;
};

// The buffer the sinks over files and streams use: large enough that a
// system's write takes many lines at once, small beside a form (the
// designer host's peak memory has a few dozen kilobytes beside the form).
inline constexpr std::size_t sink_buffer_size = std::size_t{32} * 1024;

// Appends to a string. Without a buffer what is written is in the string at
// once, so that a caller may look at what a writer wrote so far. With one
// (buffer_size), only after flush(), but a writer's many small writes then
// cost a copy into the buffer each: for a string looked at once it is whole.
class VCL_API StringSink final : public ByteSink {
 public:
  explicit StringSink(std::string& out) : ByteSink(out), out_(out) {}
  StringSink(std::string& out, std::size_t buffer_size) : ByteSink(buffer_size), out_(out) {}

 private:
  void hand_on(std::string_view bytes) override;
  std::string& out_;
};

// Takes every byte and keeps none: for running a writer only for its checks.
class VCL_API DiscardingSink final : public ByteSink {
 public:
  DiscardingSink() : ByteSink(0) {}

 private:
  void hand_on(std::string_view bytes) override;
};

}  // namespace vcl

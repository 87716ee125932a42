// A sink that tells a test how it was written to: the bytes that reached
// its destination (or only how many), in how many pieces, the largest, and
// how often it was flushed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/streaming/byte_sink.hpp"

namespace test_support {

class RecordingSink final : public vcl::ByteSink {
 public:
  enum class Keeping : bool { bytes, count_only };
  explicit RecordingSink(std::size_t buffer_size = vcl::sink_buffer_size, Keeping keeping = Keeping::bytes)
      : ByteSink(buffer_size), keeps_bytes_(keeping == Keeping::bytes) {}

  std::string joined;       // what reached the destination, when kept
  std::size_t size = 0;     // bytes that reached it
  std::size_t pieces = 0;   // how many times bytes were handed on
  std::size_t largest = 0;  // the most handed on at once
  std::size_t flushes = 0;  // flushes of the destination

 private:
  void hand_on(std::string_view bytes) override {
    if (keeps_bytes_) joined.append(bytes);
    size += bytes.size();
    ++pieces;
    largest = std::max(largest, bytes.size());
  }
  void flush_destination() override { ++flushes; }

  bool keeps_bytes_;
};

}  // namespace test_support

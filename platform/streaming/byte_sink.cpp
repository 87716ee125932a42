#include "platform/streaming/byte_sink.hpp"

#include <algorithm>

namespace vcl {

ByteSink::ByteSink(std::size_t buffer_size) {
  if (buffer_size == 0) return;
  buffer_ = std::make_unique_for_overwrite<char[]>(buffer_size);
  begin_ = buffer_.get();
  next_ = begin_;
  end_ = begin_ + buffer_size;
}

ByteSink::~ByteSink() = default;

void ByteSink::flush_destination() {}

void ByteSink::hand_on_buffer() {
  if (next_ == begin_) return;
  const std::string_view buffered(begin_, static_cast<std::size_t>(next_ - begin_));
  // Emptied first: a destination that fails leaves no bytes to hand on again.
  next_ = begin_;
  hand_on(buffered);
}

void ByteSink::write_past_buffer(std::string_view bytes) {
  const auto capacity = static_cast<std::size_t>(end_ - begin_);
  if (bytes.size() >= capacity) {
    // As long as the buffer or longer: straight on, after what it holds.
    hand_on_buffer();
    hand_on(bytes);
    return;
  }
  // Fills the buffer, hands it on whole, and keeps the rest.
  const auto room = static_cast<std::size_t>(end_ - next_);
  std::memcpy(next_, bytes.data(), room);
  next_ = end_;
  hand_on_buffer();
  bytes.remove_prefix(room);
  std::memcpy(next_, bytes.data(), bytes.size());
  next_ += bytes.size();
}

void ByteSink::fill_past_buffer(char byte, std::size_t count) {
  if (string_ != nullptr) {
    string_->append(count, byte);
    return;
  }
  if (begin_ == nullptr) {
    // No buffer: a piece of the byte handed on as often as it takes.
    char piece[256];
    std::memset(piece, byte, sizeof piece);
    while (count > 0) {
      const std::size_t size = std::min(count, sizeof piece);
      hand_on(std::string_view(piece, size));
      count -= size;
    }
    return;
  }
  while (count > 0) {
    if (next_ == end_) hand_on_buffer();
    const std::size_t size = std::min(count, static_cast<std::size_t>(end_ - next_));
    std::memset(next_, byte, size);
    next_ += size;
    count -= size;
  }
}

void ByteSink::flush() {
  hand_on_buffer();
  flush_destination();
}

void StringSink::hand_on(std::string_view bytes) { out_.append(bytes); }

void DiscardingSink::hand_on(std::string_view) {}

}  // namespace vcl

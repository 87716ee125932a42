/// @file
/// The one reader of outside bytes: a position in a span of bytes, every read
/// checked against the end first, little-endian (or big-endian) fields, and
/// the error that names where the input went wrong. The binary form, the
/// package information, ELF sections and resources are read through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace vcl::detail {

/// A little-endian 16-bit or 32-bit field at bytes the caller has checked.
inline std::uint16_t load_le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t load_le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

/// Reads fields from outside bytes. `Errors` is the reader's own error type
/// and wording: a class with
///
///     [[noreturn]] void fail_at(std::size_t offset, const std::string& message) const;
///     [[noreturn]] void cut_short(std::size_t offset, std::string_view what,
///                                 std::size_t needed, std::size_t left) const;
///
/// `fail_at` throws the reader's error for what is wrong at `offset`;
/// `cut_short` for a field `what` of `needed` bytes at `offset` of which only
/// `left` remain. A read that fails leaves nothing half-read behind it: the
/// position moves only past a field read whole.
template <class Errors>
class ByteReader {
 public:
  ByteReader(std::span<const std::uint8_t> bytes, Errors errors) : bytes_(bytes), errors_(std::move(errors)) {}
  ByteReader(std::string_view bytes, Errors errors)
      : ByteReader(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), std::move(errors)) {}

  std::size_t position() const { return position_; }
  std::size_t size() const { return bytes_.size(); }
  std::size_t left() const { return bytes_.size() - position_; }
  bool at_end() const { return position_ == bytes_.size(); }
  std::span<const std::uint8_t> bytes() const { return bytes_; }
  const Errors& errors() const { return errors_; }

  [[noreturn]] void fail_at(std::size_t offset, const std::string& message) const { errors_.fail_at(offset, message); }

  /// Fails unless `count` bytes remain.
  void need(std::size_t count, std::string_view what) const {
    if (left() < count) errors_.cut_short(position_, what, count, left());
  }
  /// Moves to `offset`, at most the end.
  void seek(std::size_t offset, std::string_view what) {
    if (offset > bytes_.size()) errors_.cut_short(offset, what, 0, 0);
    position_ = offset;
  }

  /// Moves past `count` bytes.
  void skip(std::size_t count, std::string_view what) {
    need(count, what);
    position_ += count;
  }

  std::uint8_t peek_u8(std::string_view what) const {
    need(1, what);
    return bytes_[position_];
  }
  std::uint8_t u8(std::string_view what) {
    const std::uint8_t value = peek_u8(what);
    ++position_;
    return value;
  }
  std::uint16_t u16(std::string_view what) { return little_endian<std::uint16_t>(what); }
  std::uint32_t u32(std::string_view what) { return little_endian<std::uint32_t>(what); }

  /// A little-endian integer of T's size, signed or not.
  template <class T>
  T little_endian(std::string_view what) {
    static_assert(std::is_integral_v<T>);
    need(sizeof(T), what);
    using U = std::make_unsigned_t<T>;
    U value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) value = static_cast<U>(value | U{bytes_[position_ + i]} << (8 * i));
    position_ += sizeof(T);
    return static_cast<T>(value);
  }

  /// An unsigned field of `size` bytes (1 to 8) at `offset`, in either byte
  /// order; the position stays.
  std::uint64_t unsigned_at(std::size_t offset, std::size_t size, bool big_endian, std::string_view what) const {
    if (offset > bytes_.size() || size > bytes_.size() - offset) {
      errors_.cut_short(offset, what, size, offset > bytes_.size() ? 0 : bytes_.size() - offset);
    }
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value = (value << 8) | bytes_[offset + (big_endian ? i : size - 1 - i)];
    return value;
  }

  /// The next `count` bytes, as bytes or as 8-bit characters.
  std::span<const std::uint8_t> bytes(std::size_t count, std::string_view what) {
    need(count, what);
    const std::span<const std::uint8_t> data = bytes_.subspan(position_, count);
    position_ += count;
    return data;
  }
  std::string_view chars(std::size_t count, std::string_view what) {
    const std::span<const std::uint8_t> data = bytes(count, what);
    return {reinterpret_cast<const char*>(data.data()), data.size()};
  }

 private:
  std::span<const std::uint8_t> bytes_;
  Errors errors_;
  std::size_t position_ = 0;
};

}  // namespace vcl::detail

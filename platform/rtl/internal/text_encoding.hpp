/// @file
/// The platform's one UTF-8/UTF-16 conversion and its ASCII case rules (the
/// case of ASCII letters only, whatever the locale). Internal to the platform
/// library; applications use SameText, UpperCase, LowerCase and CompareText.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vcl::detail {

inline char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
inline char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

/// ascii_lower of each of eight bytes at once: every byte 'A' to 'Z' gains
/// 0x20, every other byte (those above 0x7F included) stays. No carry crosses
/// from one byte to the next, so equal results mean equal bytes, case aside.
constexpr std::uint64_t ascii_lower8(std::uint64_t bytes) noexcept {
  constexpr std::uint64_t ones = 0x0101010101010101u;
  const std::uint64_t low7 = bytes & (0x7F * ones);
  const std::uint64_t at_least_a = low7 + (0x80 - 'A') * ones;    // high bit: low 7 bits >= 'A'
  const std::uint64_t beyond_z = low7 + (0x80 - 'Z' - 1) * ones;  // high bit: low 7 bits > 'Z'
  const std::uint64_t capital = at_least_a & ~beyond_z & ~bytes & (0x80 * ones);
  return bytes | (capital >> 2);
}

/// Eight bytes from p, as they are in memory.
inline std::uint64_t load8(const char* p) noexcept {
  std::uint64_t bytes = 0;
  std::memcpy(&bytes, p, sizeof bytes);
  return bytes;
}

/// What a case-insensitive lookup of a name compares first: its size, and
/// its first eight bytes (every byte of a shorter name) through
/// ascii_lower8. Two names of one size have the same key exactly when those
/// bytes are the same, case aside; beyond eight bytes the rest still has to
/// be compared (SameText of what follows).
struct TextKey {
  std::uint64_t head = 0;
  std::size_t size = 0;
  friend bool operator==(const TextKey&, const TextKey&) = default;
};
inline TextKey text_key(std::string_view text) noexcept {
  const std::size_t size = text.size();
  const char* p = text.data();
  std::uint64_t bytes = 0;
  if (size >= 8) {
    bytes = load8(p);
  } else if (size >= 4) {
    // The first four and the last four, overlapping: every byte is in one.
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    std::memcpy(&first, p, 4);
    std::memcpy(&last, p + size - 4, 4);
    bytes = first | (std::uint64_t{last} << 32);
  } else if (size > 0) {
    bytes = static_cast<unsigned char>(p[0]) | (std::uint64_t{static_cast<unsigned char>(p[size / 2])} << 8) |
            (std::uint64_t{static_cast<unsigned char>(p[size - 1])} << 16);
  }
  return {ascii_lower8(bytes), size};
}
/// Whether two names whose keys are equal are the same name, case aside:
/// the bytes the key leaves out (beyond the first eight) compared too.
inline bool same_beyond_key(std::string_view a, std::string_view b) noexcept {
  for (std::size_t i = 8; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

/// Appends the UTF-8 form of a code point (at most U+10FFFF).
void append_utf8(std::string& out, std::uint32_t code_point);

/// Strict UTF-8 (no overlong forms, no surrogates, at most U+10FFFF) as UTF-16
/// code units in `out`; false, with `out` unspecified, when the text is not
/// valid UTF-8.
bool utf8_to_utf16(std::string_view utf8, std::u16string& out);

/// The length in bytes (2 to 4) of the letter beyond ASCII that starts text
/// at `at`, as the identifiers of later IDE generations hold them in UTF-8
/// (`object ЗаказыКлиента: TDataModule`): strict UTF-8 (as above) of a code
/// point that is no control, no space or format character, and none of the
/// punctuation and symbols of Latin-1 or of the general punctuation block.
/// 0 when none starts there (an ASCII byte included).
std::size_t utf8_identifier_letter_length(std::string_view text, std::size_t at) noexcept;

/// Appends UTF-16LE code units (two bytes each; an odd last byte is no unit)
/// to `out` as UTF-8. Returns the byte offset in `units` of the first unpaired
/// surrogate, where decoding stopped, for the caller's own error; nullopt
/// when every unit was decoded.
std::optional<std::size_t> utf16le_to_utf8(std::span<const std::uint8_t> units, std::string& out);

}  // namespace vcl::detail

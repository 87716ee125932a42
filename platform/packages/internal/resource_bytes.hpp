/// @file
/// What the readers of module data share: little-endian reads and the form of
/// their error messages. Internal to the platform library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/packages/resources.hpp"

namespace vcl::detail {

/// Little-endian reads at an offset that the caller has checked.
inline std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
/// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, std::uint32_t code_point);
/// "offset 0x1c" as messages write it.
std::string offset_text(std::size_t offset);
/// Raises EResourceError "SOURCE: WHAT at offset 0x..".
[[noreturn]] void fail_at(std::string_view source, std::size_t offset, const std::string& what);
}  // namespace vcl::detail

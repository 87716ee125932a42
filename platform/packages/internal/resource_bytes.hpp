/// @file
/// What the readers of module data share: the form of their error messages
/// (their reads go through byte_reader.hpp). Internal to the platform library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/packages/resources.hpp"
#include "platform/rtl/internal/byte_reader.hpp"
#include "platform/rtl/internal/text_encoding.hpp"

namespace vcl::detail {

/// "offset 0x1c" as messages write it.
std::string offset_text(std::size_t offset);
/// Raises EResourceError "SOURCE: WHAT at offset 0x..".
[[noreturn]] void fail_at(std::string_view source, std::size_t offset, const std::string& what);
/// The errors of a ByteReader over module data: "SOURCE: WHAT cut short at
/// offset 0x..", and fail_at's for the rest.
struct ModuleDataErrors {
  std::string_view source;
  [[noreturn]] void fail_at(std::size_t offset, const std::string& message) const {
    detail::fail_at(source, offset, message);
  }
  [[noreturn]] void cut_short(std::size_t offset, std::string_view what, std::size_t /*needed*/,
                              std::size_t /*left*/) const {
    detail::fail_at(source, offset, std::string(what) + " cut short");
  }
};
/// The errors of a ByteReader over a whole module file: "SOURCE: WHAT runs
/// past the end of the file at offset 0x..", and fail_at's for the rest.
struct ModuleFileErrors {
  std::string_view source;
  [[noreturn]] void fail_at(std::size_t offset, const std::string& message) const {
    detail::fail_at(source, offset, message);
  }
  [[noreturn]] void cut_short(std::size_t offset, std::string_view what, std::size_t /*needed*/,
                              std::size_t /*left*/) const {
    detail::fail_at(source, offset, std::string(what) + " runs past the end of the file");
  }
};
}  // namespace vcl::detail

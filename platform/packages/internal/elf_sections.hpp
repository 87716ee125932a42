/// @file
/// Sections of ELF files read as data. A language resource module is read
/// this way: its file is parsed, never mapped for execution or run.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vcl {

/// The bytes of the section of that name in an ELF image (32- or 64-bit,
/// either byte order), or nothing when the image has no such section. Raises
/// EResourceError naming `source` and the offset for an image that is not ELF
/// or whose headers point outside it.
std::optional<std::span<const std::uint8_t>> FindElfSection(std::span<const std::uint8_t> image,
                                                            std::string_view section, std::string_view source);

/// Reads a whole file of at most `max_size` bytes; EResourceError when it
/// cannot be read or is larger.
std::vector<std::uint8_t> ReadFileBytes(const std::string& path, std::size_t max_size);

}  // namespace vcl

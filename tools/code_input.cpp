#include "tools/code_input.hpp"

#include <bit>

namespace kestrane::tools {

namespace {

bool parse_ieee_bits(std::string_view hex, vcl::TDate& value) {
  if (hex.size() != 16) return false;
  std::uint64_t bits = 0;
  for (const char c : hex) {
    int digit = 0;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return false;
    }
    bits = (bits << 4) | static_cast<std::uint64_t>(digit);
  }
  value = std::bit_cast<double>(bits);
  return true;
}

}  // namespace

bool parse_date_value(std::string_view text, vcl::TDate& value) noexcept {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    return parse_ieee_bits(text.substr(2), value);
  }
  return vcl::TryIsoToDateTime(text, value) || vcl::TryStrToFloat(text, value);
}

bool parse_key(std::string_view text, std::int32_t& key) noexcept {
  std::int32_t value = 0;
  if (!vcl::TryStrToInt(text, value) || value < 0) return false;
  key = value;
  return true;
}

bool parse_code_length(std::string_view text, std::int32_t& length) noexcept {
  std::int32_t value = 0;
  if (!vcl::TryStrToInt(text, value) || value < 1 || value > 10) return false;
  length = value;
  return true;
}

std::string format_date_value(vcl::TDate value) { return vcl::FloatToStr(value); }

}  // namespace kestrane::tools

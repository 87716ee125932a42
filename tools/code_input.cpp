#include "tools/code_input.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>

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

// A plain decimal number: optional "-", digits with an optional fraction,
// optional exponent. No "+", no hex floats, no words.
bool parse_decimal(std::string_view text, vcl::TDate& value) {
  if (text.empty()) return false;
  for (const char c : text) {
    const bool allowed = (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E';
    if (!allowed) return false;
  }
  if (text.front() == '+') return false;
  double parsed = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), parsed, std::chars_format::general);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return false;
  value = parsed;
  return true;
}

}  // namespace

bool parse_date_value(std::string_view text, vcl::TDate& value) noexcept {
  if (text == "nan") {
    value = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  if (text == "inf") {
    value = std::numeric_limits<double>::infinity();
    return true;
  }
  if (text == "-inf") {
    value = -std::numeric_limits<double>::infinity();
    return true;
  }
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    return parse_ieee_bits(text.substr(2), value);
  }
  // A calendar date has its '-' at position 4; a number never does.
  if (text.size() >= 10 && text[4] == '-') return vcl::TryIsoToDateTime(text, value);
  return parse_decimal(text, value);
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

std::string format_date_value(vcl::TDate value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

}  // namespace kestrane::tools

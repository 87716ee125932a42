// Reading the component's inputs from command-line and batch text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/sysutils.hpp"

namespace kestrane::tools {

// A date value written as a calendar date "YYYY-MM-DD", optionally followed by
// "THH:MM[:SS[.mmm]]"; a decimal number ("35796.5", "-1.25e3"); "nan", "inf",
// "-inf"; or the value's IEEE-754 bits as "0x" and exactly 16 hex digits.
bool parse_date_value(std::string_view text, vcl::TDate& value) noexcept;

// A key: a decimal integer of 0 to 2147483647.
bool parse_key(std::string_view text, std::int32_t& key) noexcept;

// A code length: a decimal integer of 1 to 10.
bool parse_code_length(std::string_view text, std::int32_t& length) noexcept;

// The date value as the shortest decimal text that reads back to the same
// double, or "nan", "inf", "-inf".
std::string format_date_value(vcl::TDate value);

}  // namespace kestrane::tools

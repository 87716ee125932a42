// The double nearest to a decimal fraction, by integer arithmetic alone.
#pragma once

#include <cstdint>

namespace kestrane::tools {

// The largest count of digits after the point exact_decimal takes.
inline constexpr unsigned exact_decimal_max_fraction_digits = 18;

// The double nearest to significand / 10^fraction_digits (ties to even), the
// value std::from_chars reads from the same digits, for fraction_digits of 0
// to exact_decimal_max_fraction_digits. The product of the significand and
// 128 bits of the power of ten decides the rounding; where those bits leave it
// open (a value within 2^-64 of its share of an ulp from halfway between two
// doubles), false, and the caller reads the text with std::from_chars.
bool exact_decimal(std::uint64_t significand, unsigned fraction_digits, double& value);

}  // namespace kestrane::tools

/// @file
/// Exact conversion between binary floats (single, double and the 80-bit
/// extended) and decimal digits, and the text form's notations of them.
/// Integer arithmetic only, so every CPU gives the same digits and bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/streaming/form_values.hpp"

namespace vcl::form::detail {

// A binary floating-point format: finite values are significand * 2^exponent
// with significand < 2^precision, exponent >= min_exponent, and significand
// >= 2^(precision - 1) unless exponent == min_exponent (subnormals).
struct BinaryFloatFormat {
  int precision;
  int min_exponent;
  int max_exponent;
};
inline constexpr BinaryFloatFormat single_format{24, -149, 104};
inline constexpr BinaryFloatFormat double_format{53, -1074, 971};
inline constexpr BinaryFloatFormat extended_format{64, -16445, 16320};

// A positive value 0.d1d2d3... * 10^exponent (d1 is not 0).
struct DecimalDigits {
  std::string digits;
  int exponent = 0;
};

// The shortest digits that read back to significand * 2^exponent under
// round-to-nearest-even in `format` (significand > 0, normalised as above).
DecimalDigits shortest_decimal(std::uint64_t significand, int exponent, const BinaryFloatFormat& format);

// A decimal value rounded into a format (to nearest, ties to even).
struct RoundedFloat {
  std::uint64_t significand = 0;  // 0 for zero
  int exponent = 0;
  bool overflow = false;  // too large: infinity
};

// digits (decimal digits only, at most max_decimal_digits of them, leading
// zeros allowed) times 10^decimal_exponent, correctly rounded.
inline constexpr std::size_t max_decimal_digits = 1000;
RoundedFloat decimal_to_binary(std::string_view digits, int decimal_exponent, const BinaryFloatFormat& format);

// digits times 10^decimal_exponent times 10000, rounded to the nearest
// integer (ties to even), with the sign; false when it does not fit 64 bits.
bool decimal_to_currency(std::string_view digits, int decimal_exponent, bool negative, std::int64_t& amount);

// significand * 2^binary_exponent (significand > 0) rounded into `format`
// (to nearest, ties to even).
RoundedFloat round_binary(std::uint64_t significand, int binary_exponent, const BinaryFloatFormat& format);

// The extended format's explicit integer bit, and its default quiet NaN.
inline constexpr std::uint64_t extended_integer_bit = std::uint64_t{1} << 63;
inline constexpr std::uint64_t extended_default_nan = 0xC000000000000000u;

// The text form's notations: "1.5", "-2.5E+20", "+Inf", "-NaN", "+NaN($..)",
// "+Raw($..,$..)"; an IEEE single or double with its suffix ('s', 'd').
std::string decimal_text(const DecimalDigits& decimal, bool negative);
std::string extended_text(Extended80 value);
std::string ieee_text(std::uint64_t bits, int fraction_bits, int exponent_bits, const BinaryFloatFormat& format,
                      char suffix);

// A rounded value's bits in an IEEE format of `fraction_bits` fraction bits,
// or as an extended.
std::uint64_t ieee_bits(const RoundedFloat& rounded, bool negative, int fraction_bits, int exponent_bits,
                        const BinaryFloatFormat& format);
Extended80 extended_bits(const RoundedFloat& rounded, bool negative);

}  // namespace vcl::form::detail

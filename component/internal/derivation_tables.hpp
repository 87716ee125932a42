// Tables of the derivation on digit values, shared by the portable and the
// AVX2 code. Not installed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "component/code_derivation.hpp"

// The AVX2 path is built by GCC and Clang for x86-64 (chosen at run time on
// processors that have AVX2); everywhere else, the 32-bit Windows build
// included, derive_codes takes the portable path.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KESTRANE_HAVE_AVX2_PATH 1
#else
#define KESTRANE_HAVE_AVX2_PATH 0
#endif

// derive_code has a second kernel for x86-64 processors with lzcnt, BMI and
// SSE4.1
// (chosen at run time), built by GCC and Clang.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KESTRANE_HAVE_FAST_BITS_PATH 1
#else
#define KESTRANE_HAVE_FAST_BITS_PATH 0
#endif

namespace kestrane::detail {

inline constexpr std::uint32_t powers_of_ten[11] = {1,       10,       100,       1000,       10000, 100000,
                                                    1000000, 10000000, 100000000, 1000000000, 0};

// A digit's character code (48 + digit) has the digit's parity, so each
// digit's share of a character sum is fixed: the date factor adds even codes
// and subtracts odd ones (the key factor the other way round).
inline constexpr std::int32_t even_added[10] = {48, -49, 50, -51, 52, -53, 54, -55, 56, -57};

// Where a value of n digits (index n, 1 to 10) and its filler put their
// digits in a ten-digit text, as its two five-digit halves:
//   high = value / divisor (the value's first five digits, or all of it)
//   first half  = high * first_scale + first_fill
//   second half = (value - high * divisor) * second_scale + second_fill
//               = value * second_scale + second_fill - high * scaled_divisor
//                 (the same modulo 2^32)
// value / divisor is (value * reciprocal) >> 46, exact for every value of n
// digits below 2^31.
struct TextLayout {
  std::uint64_t reciprocal[11];
  std::uint32_t divisor[11];
  std::uint32_t first_scale[11];
  std::uint32_t first_fill[11];
  std::uint32_t second_scale[11];
  std::uint32_t second_fill[11];
  std::uint32_t scaled_divisor[11];  // divisor * second_scale
};
inline constexpr unsigned layout_shift = 46;

constexpr TextLayout make_text_layout(const std::uint8_t (&filler)[9]) {
  TextLayout layout{};
  for (std::size_t n = 1; n <= 10; ++n) {
    // The filler's digits at text positions n to 9 as two five-digit halves.
    std::uint32_t fill[2] = {0, 0};
    for (std::size_t position = n; position < 10; ++position) {
      fill[position / 5] += filler[position - n] * powers_of_ten[4 - position % 5];
    }
    const std::size_t in_first = n < 5 ? n : 5;  // digits of the value in the first half
    layout.divisor[n] = powers_of_ten[n - in_first];
    layout.reciprocal[n] = ((std::uint64_t{1} << layout_shift) + layout.divisor[n] - 1) / layout.divisor[n];
    layout.first_scale[n] = powers_of_ten[5 - in_first];
    layout.first_fill[n] = fill[0];
    layout.second_scale[n] = n > 5 ? powers_of_ten[10 - n] : 0;
    layout.second_fill[n] = fill[1];
    layout.scaled_divisor[n] = layout.divisor[n] * layout.second_scale[n];
  }
  return layout;
}

inline constexpr std::uint8_t falling_digits[9] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
inline constexpr std::uint8_t rising_digits[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
inline constexpr TextLayout date_layout = make_text_layout(falling_digits);
inline constexpr TextLayout key_layout = make_text_layout(rising_digits);

// The shares (even codes added) of the three digits of 0 to 999, leading
// zeros included. A five-digit half h adds up to
// triple_share[h / 100] + triple_share[h % 100] - 48 (the leading zero of h % 100).
inline constexpr auto triple_share = [] {
  std::array<std::int32_t, 1000> share{};
  for (std::size_t i = 0; i < 1000; ++i) share[i] = even_added[i / 100] + even_added[i / 10 % 10] + even_added[i % 10];
  return share;
}();

// The factor of a character sum: a negative sum becomes its bitwise
// complement and 0 becomes 3.
constexpr std::int32_t factor_of_sum(std::int32_t sum) {
  sum ^= sum >> 31;  // ~sum where negative
  return sum == 0 ? 3 : sum;
}

// The fraction of a day from which a date value counts the following day:
// its product with 86400000 reaches the day's last half millisecond.
// Decided by the fraction alone except within day_threshold_margin of it,
// which bounds the error of the extended-precision product for any value below
// 2^31 days (half a unit in its last place, at most 2^-7 ms).
inline constexpr double day_end_threshold = 1.0 - 0.5 / 86400000.0;
inline constexpr double day_threshold_margin = 1.0 / 8589934592.0;  // 2^-33 day, about 1.2e-10
inline constexpr double fast_day_limit = 2147483648.0;              // 2^31

// The AVX2 path of derive_codes for count inputs (any count); defined only
// where the compiler can build it.
void derive_codes_avx2(const vcl::TDate* dates, const std::int32_t* keys, DerivedCode* codes, std::size_t count);

// One input of derive_codes on the portable path.
void derive_one(vcl::TDate date, std::int32_t key, DerivedCode& code);

}  // namespace kestrane::detail

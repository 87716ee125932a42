/// @file
/// The derivation of a code from a date value, a key and a code length.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/sysutils.hpp"

namespace kestrane {

/// The longest code length.
inline constexpr std::size_t max_code_length = 10;

/// The ten digits of the longest code. The code of a shorter length is its
/// beginning: only the last step of the derivation depends on the length.
using CodeDigits = std::array<char, max_code_length>;

/// The code of (date, key, code_length): code_length decimal digits that
/// depend on these three values alone.
///
/// key must be 0 or more and code_length 1 to 10 (TKestrane guarantees both;
/// a code_length outside that range is taken as the nearest bound).
/// A date value that cannot be converted to a day number, or whose day number
/// does not fit a signed 32-bit integer, gives code_length zeros. A negative
/// day number raises vcl::EConvertError ("'-' is not a valid integer value").
///
/// Allocates nothing on the heap where it gives a code: the code is at most
/// ten characters, which std::string holds within itself (its small-string
/// room is 15 characters or more in the common standard libraries). Only the
/// conversion error of a negative day number allocates (the exception and
/// its message).
std::string derive_code(vcl::TDate date, std::int32_t key, std::int32_t code_length);

/// The same code written into the caller's buffer, without building a string
/// and without any heap allocation where it gives a code: all ten digits of
/// the longest code go into code, and the result views its first code_length
/// characters. Same rules and errors as above.
std::string_view derive_code(vcl::TDate date, std::int32_t key, std::int32_t code_length, CodeDigits& code);

/// One result of derive_codes.
struct DerivedCode {
  CodeDigits digits;  ///< the longest code, when not failed
  bool failed;        ///< the derivation raised the conversion error (a
                      ///< negative day number or key); digits are unspecified
};

/// The longest codes of many inputs at once: codes[i] for dates[i] and
/// keys[i], with exactly derive_code's digits (ten zeros for an unconvertible
/// date) and, where derive_code raises the conversion error, failed set
/// instead of an exception. Uses AVX2 where the processor has it. The three
/// spans must have the same size (std::invalid_argument otherwise). No heap
/// allocation, except the conversion error that a failing input raises and
/// derive_codes catches inside.
void derive_codes(std::span<const vcl::TDate> dates, std::span<const std::int32_t> keys, std::span<DerivedCode> codes);

/// The whole days from first_day to last_day (date values of midnight: days
/// since 30 December 1899, both ends included) whose code of code.size()
/// digits for key is code, oldest first. Nothing is found for a code that is
/// not 1 to 10 digits or a negative key, and none of the days before
/// 31 December of the year before year 1 (their derivation fails).
std::vector<std::int32_t> find_days(std::int32_t key, std::string_view code, std::int32_t first_day,
                                    std::int32_t last_day);

namespace detail {

/// The day number of a date value as DateTimeToTimeStamp gives it; false when
/// the conversion fails or the day number does not fit 32 bits. Decided by
/// one comparison of the day's fraction except within about 1e-10 day of the
/// rounding threshold (half a millisecond before the day's end) and beyond
/// 2^31 days, where the exact conversion decides.
bool day_number_of(vcl::TDate date, std::int32_t& day_number);

/// The rotated text of steps 2 to 12 of the derivation, two ways side by side:

/// Follows the steps on texts, character by character, for any day number and
/// key, and raises the conversion error where the steps do (a negative day
/// number puts a "-" where step 10 reads a digit).
void rotated_text_stepwise(std::int32_t day_number, std::int32_t key, char (&rotated)[10]);

/// The same result worked out on digit values, without branches on the data;
/// for a day number and key of 0 or more, where no step can fail. Takes the
/// kernel that derive_code takes on this processor.
void rotated_text_of_digits(std::uint32_t day_number, std::uint32_t key, char (&rotated)[10]);

/// derive_codes on the portable path alone, whatever the processor.
void derive_codes_portable(std::span<const vcl::TDate> dates, std::span<const std::int32_t> keys,
                           std::span<DerivedCode> codes);

/// True when derive_code takes its kernel built for lzcnt, BMI and SSE4.1 on this
/// processor (the same digits as the kernel for any processor).
bool derive_code_uses_fast_bits();

/// True when derive_codes takes the AVX2 path on this processor.
bool derive_codes_uses_avx2();

}  // namespace detail

}  // namespace kestrane

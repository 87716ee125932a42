/// @file
/// The derivation of a code from a date value, a key and a code length.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/sysutils.hpp"

namespace kestrane {

/// The code of (date, key, code_length): code_length decimal digits that
/// depend on these three values alone.
///
/// key must be 0 or more and code_length 1 to 10 (TKestrane guarantees both;
/// a code_length outside that range is taken as the nearest bound).
/// A date value that cannot be converted to a day number, or whose day number
/// does not fit a signed 32-bit integer, gives code_length zeros. A negative
/// day number raises vcl::EConvertError ("'-' is not a valid integer value").
///
/// The result is at most ten characters, held without any heap allocation.
std::string derive_code(vcl::TDate date, std::int32_t key, std::int32_t code_length);

namespace detail {

/// The day number of a date value as DateTimeToTimeStamp gives it; false when
/// the conversion fails or the day number does not fit 32 bits. Dates away
/// from their day's end take a short way with the same result.
bool day_number_of(vcl::TDate date, std::int32_t& day_number);

/// The rotated text of steps 2 to 12 of the derivation, two ways side by side:

/// Follows the steps on texts, character by character, for any day number and
/// key, and raises the conversion error where the steps do (a negative day
/// number puts a "-" where step 10 reads a digit).
void rotated_text_stepwise(std::int32_t day_number, std::int32_t key, char (&rotated)[10]);

/// The same result worked out on digit values, several times faster; for a day
/// number and key of 0 or more, where no step can fail.
void rotated_text_of_digits(std::uint32_t day_number, std::uint32_t key, char (&rotated)[10]);

}  // namespace detail

}  // namespace kestrane

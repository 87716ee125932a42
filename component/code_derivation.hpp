// The derivation of a code from a date value, a key and a code length.
#pragma once

#include <cstdint>
#include <string>

#include "platform/sysutils.hpp"

namespace kestrane {

// The code of (date, key, code_length): code_length decimal digits that
// depend on these three values alone.
//
// key must be 0 or more and code_length 1 to 10 (TKestrane guarantees both;
// a code_length outside that range is taken as the nearest bound).
// A date value that cannot be converted to a day number, or whose day number
// does not fit a signed 32-bit integer, gives code_length zeros. A negative
// day number raises vcl::EConvertError ("'-' is not a valid integer value").
//
// The result is at most ten characters, held without any heap allocation.
std::string derive_code(vcl::TDate date, std::int32_t key, std::int32_t code_length);

}  // namespace kestrane

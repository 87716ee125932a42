#include "platform/rtl/sysutils.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/rtl/internal/text_encoding.hpp"

namespace vcl {

bool SameText(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  const std::size_t size = a.size();
  if (size < 8) {
    for (std::size_t i = 0; i < size; ++i) {
      if (detail::ascii_lower(a[i]) != detail::ascii_lower(b[i])) return false;
    }
    return true;
  }
  // Eight bytes at a time, the last eight overlapping those before where the
  // size is no multiple of eight; bytes that are equal as they are need no
  // change of case.
  const auto same = [&](std::size_t at) {
    const std::uint64_t x = detail::load8(a.data() + at);
    const std::uint64_t y = detail::load8(b.data() + at);
    return x == y || detail::ascii_lower8(x) == detail::ascii_lower8(y);
  };
  for (std::size_t at = 0; at + 8 < size; at += 8) {
    if (!same(at)) return false;
  }
  return same(size - 8);
}

int CompareText(std::string_view a, std::string_view b) noexcept {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(detail::ascii_lower(a[i]));
    const auto y = static_cast<unsigned char>(detail::ascii_lower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::string UpperCase(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = detail::ascii_upper(c);
  return result;
}

std::string LowerCase(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = detail::ascii_lower(c);
  return result;
}

std::string IntToStr(std::int64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

bool TryStrToInt(std::string_view text, std::int32_t& value) noexcept {
  std::size_t position = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) position = 1;
  if (position == text.size()) return false;
  // Accumulate as a negative number so that the most negative value fits.
  std::int64_t accumulated = 0;
  for (; position < text.size(); ++position) {
    const char c = text[position];
    if (c < '0' || c > '9') return false;
    accumulated = accumulated * 10 - (c - '0');
    if (accumulated < -std::int64_t{2147483648}) return false;
  }
  if (!negative) {
    if (accumulated < -std::int64_t{2147483647}) return false;
    accumulated = -accumulated;
  }
  value = static_cast<std::int32_t>(accumulated);
  return true;
}

std::int32_t StrToInt(std::string_view text) {
  std::int32_t value = 0;
  if (!TryStrToInt(text, value)) {
    throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
  }
  return value;
}

std::string FloatToStr(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[400];  // room for any double in plain notation
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (result.ec != std::errc() || result.ptr - buffer > 24) {
    result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  }
  return std::string(buffer, result.ptr);
}

bool TryStrToFloat(std::string_view text, double& value) noexcept {
  if (text == "nan") {
    value = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  if (text == "inf" || text == "-inf") {
    value = text[0] == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return true;
  }
  if (text.empty() || text.front() == '+') return false;
  for (const char c : text) {
    const bool allowed = (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E';
    if (!allowed) return false;
  }
  double parsed = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), parsed, std::chars_format::general);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return false;
  value = parsed;
  return true;
}

// ---------------------------------------------------------------------------
// Date value to milliseconds, exactly as an 80-bit extended multiply followed
// by a round-to-integer store would do it, in integer arithmetic only.

namespace {

// An unsigned 128-bit number as two 64-bit halves; enough for the at most
// 80-bit product of a 53-bit significand and 86400000.
struct Wide {
  std::uint64_t high;
  std::uint64_t low;
};

Wide multiply(std::uint64_t a, std::uint32_t b) {
  const std::uint64_t a_low = a & 0xFFFFFFFFu;
  const std::uint64_t a_high = a >> 32;
  const std::uint64_t low_product = a_low * b;    // < 2^64
  const std::uint64_t high_product = a_high * b;  // < 2^64
  Wide result{high_product >> 32, 0};
  const std::uint64_t middle = high_product << 32;
  result.low = low_product + middle;
  if (result.low < low_product) ++result.high;
  return result;
}

int bit_length(const Wide& value) {
  if (value.high != 0) return 128 - std::countl_zero(value.high);
  return 64 - std::countl_zero(value.low);
}

// value >> shift for 0 < shift < 128.
std::uint64_t shift_right(const Wide& value, int shift) {
  if (shift >= 64) return value.high >> (shift - 64);
  return (value.low >> shift) | (value.high << (64 - shift));
}

// The bits of value below `shift`, compared with half of 2^shift:
// negative when below half, 0 at exactly half, positive above.
int compare_remainder_with_half(const Wide& value, int shift) {
  // remainder = value mod 2^shift; half = 2^(shift-1).
  const int half_bit = shift - 1;
  const auto bit_at = [&](int index) -> bool {
    return index >= 64 ? ((value.high >> (index - 64)) & 1u) != 0 : ((value.low >> index) & 1u) != 0;
  };
  const auto any_below = [&](int index) -> bool {  // any set bit in positions [0, index)
    if (index <= 0) return false;
    if (index >= 64) {
      const int high_bits = index - 64;
      const std::uint64_t high_mask = high_bits == 0 ? 0 : (std::uint64_t{1} << high_bits) - 1;
      return value.low != 0 || (value.high & high_mask) != 0;
    }
    return (value.low & ((std::uint64_t{1} << index) - 1)) != 0;
  };
  if (!bit_at(half_bit)) return -1;
  return any_below(half_bit) ? 1 : 0;
}

// A positive extended value: significand * 2^scale.
struct ExtendedValue {
  std::uint64_t significand;
  int scale;
};

// product * 2^exponent rounded to a 64-bit significand (ties to even), as
// the x87 rounds the result of a multiply.
ExtendedValue round_to_extended(const Wide& product, int exponent) {
  const int length = bit_length(product);
  if (length <= 64) return {product.low, exponent};
  const int shift = length - 64;
  std::uint64_t rounded = shift_right(product, shift);
  int scale = exponent + shift;
  const int against_half = compare_remainder_with_half(product, shift);
  if (against_half > 0 || (against_half == 0 && (rounded & 1u) != 0)) {
    ++rounded;
    if (rounded == 0) {  // carried out of 64 bits: 2^64 = 2^63 * 2
      rounded = std::uint64_t{1} << 63;
      scale += 1;
    }
  }
  return {rounded, scale};
}

// The value rounded to the nearest integer (ties to even); false when that
// takes more than 64 bits.
bool round_to_integer(const ExtendedValue& value, std::uint64_t& magnitude) {
  if (value.scale >= 0) {
    const int width = 64 - std::countl_zero(value.significand);
    if (width + value.scale > 64) return false;
    magnitude = value.significand << value.scale;
    return true;
  }
  const int shift = -value.scale;
  if (shift > 64) {
    magnitude = 0;  // below one half
    return true;
  }
  const Wide widened{0, value.significand};
  magnitude = shift == 64 ? 0 : value.significand >> shift;
  const int against_half = compare_remainder_with_half(widened, shift);
  if (against_half > 0 || (against_half == 0 && (magnitude & 1u) != 0)) ++magnitude;
  return true;
}

}  // namespace

bool DateTimeToMilliseconds(TDateTime value, std::int64_t& milliseconds) noexcept {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const bool negative = (bits >> 63) != 0;
  const auto biased_exponent = static_cast<int>((bits >> 52) & 0x7FF);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  if (biased_exponent == 0x7FF) return false;  // infinity or not a number

  // value = significand * 2^exponent
  std::uint64_t significand = fraction;
  int exponent = -1074;
  if (biased_exponent != 0) {
    significand |= std::uint64_t{1} << 52;
    exponent = biased_exponent - 1075;
  }
  if (significand == 0) {
    milliseconds = 0;
    return true;
  }

  // The exact product, rounded as the extended multiply rounds it, then to
  // an integer as the store does.
  const ExtendedValue product =
      round_to_extended(multiply(significand, static_cast<std::uint32_t>(MSecsPerDay)), exponent);
  std::uint64_t magnitude = 0;
  if (!round_to_integer(product, magnitude)) return false;

  // The result must fit a signed 64-bit integer: up to 2^63 - 1, or 2^63 when negative.
  constexpr std::uint64_t limit = std::uint64_t{1} << 63;
  if (magnitude > limit || (magnitude == limit && !negative)) return false;
  if (negative) {
    milliseconds = magnitude == limit ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
  } else {
    milliseconds = static_cast<std::int64_t>(magnitude);
  }
  return true;
}

bool DateTimeToTimeStamp(TDateTime value, TTimeStamp& stamp) noexcept {
  std::int64_t milliseconds = 0;
  if (!DateTimeToMilliseconds(value, milliseconds)) return false;
  const std::int64_t days = milliseconds / MSecsPerDay;  // toward zero
  const std::int64_t remainder = milliseconds % MSecsPerDay;
  constexpr std::int64_t day_limit = std::int64_t{1} << 32;
  if (days >= day_limit || days <= -day_limit) return false;
  stamp.Date = days + DateDelta;
  stamp.Time = static_cast<std::int32_t>(remainder < 0 ? -remainder : remainder);
  return true;
}

// ---------------------------------------------------------------------------
// Calendar dates.

namespace {

bool is_leap_year(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int days_in_month(int year, int month) {
  static constexpr int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : lengths[month - 1];
}

// Day number (1 January of year 1 is day 1) of a valid calendar date.
std::int64_t day_number(int year, int month, int day) {
  std::int64_t days = day;
  for (int m = 1; m < month; ++m) days += days_in_month(year, m);
  const std::int64_t before = year - 1;
  return before * 365 + before / 4 - before / 100 + before / 400 + days;
}

// The calendar date of a day number of years 1 to 9999 (400-year cycles).
void civil_from_day_number(std::int64_t number, int& year, int& month, int& day) {
  std::int64_t n = number - 1;  // days since 1 January of year 1
  constexpr std::int64_t days_per_400 = 146097, days_per_100 = 36524, days_per_4 = 1461;
  std::int64_t y = (n / days_per_400) * 400;
  n %= days_per_400;
  std::int64_t centuries = n / days_per_100;
  if (centuries == 4) centuries = 3;  // the last day of a leap century year
  y += centuries * 100;
  n -= centuries * days_per_100;
  y += (n / days_per_4) * 4;
  n %= days_per_4;
  std::int64_t years = n / 365;
  if (years == 4) years = 3;
  y += years;
  n -= years * 365;
  year = static_cast<int>(y + 1);
  month = 1;
  while (n >= days_in_month(year, month)) {
    n -= days_in_month(year, month);
    ++month;
  }
  day = static_cast<int>(n + 1);
}

}  // namespace

bool IsValidDate(int year, int month, int day) noexcept {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(year, month);
}

bool IsValidTime(int hour, int minute, int second, int millisecond) noexcept {
  return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60 && millisecond >= 0 &&
         millisecond < 1000;
}

TDateTime EncodeDate(int year, int month, int day) {
  if (!IsValidDate(year, month, day)) throw EConvertError("Invalid argument to date encode");
  return static_cast<TDateTime>(day_number(year, month, day) - DateDelta);
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond) {
  if (!IsValidTime(hour, minute, second, millisecond)) throw EConvertError("Invalid argument to time encode");
  const std::int64_t total = ((std::int64_t{hour} * 60 + minute) * 60 + second) * 1000 + millisecond;
  return static_cast<TDateTime>(total) / static_cast<TDateTime>(MSecsPerDay);
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond) {
  const TDateTime date = EncodeDate(year, month, day);
  const TDateTime time = EncodeTime(hour, minute, second, millisecond);
  // Before 30 December 1899 the time of day still counts forward from the
  // start of the day, which lies further from zero than the whole part.
  return date < 0 ? date - time : date + time;
}

bool DecodeDateTime(TDateTime value, TCalendarDateTime& result) noexcept {
  TTimeStamp stamp{};
  if (!DateTimeToTimeStamp(value, stamp)) return false;
  if (stamp.Date < 1 || stamp.Date > day_number(9999, 12, 31)) return false;
  civil_from_day_number(stamp.Date, result.Year, result.Month, result.Day);
  std::int32_t ms = stamp.Time;
  result.Millisecond = ms % 1000;
  ms /= 1000;
  result.Second = ms % 60;
  ms /= 60;
  result.Minute = ms % 60;
  result.Hour = ms / 60;
  return true;
}

namespace {

// Reads exactly `width` decimal digits at text[position].
bool read_digits(std::string_view text, std::size_t& position, std::size_t width, int& value) {
  if (text.size() - position < width) return false;
  int result = 0;
  for (std::size_t i = 0; i < width; ++i) {
    const char c = text[position + i];
    if (c < '0' || c > '9') return false;
    result = result * 10 + (c - '0');
  }
  position += width;
  value = result;
  return true;
}

bool expect(std::string_view text, std::size_t& position, char c) {
  if (position >= text.size() || text[position] != c) return false;
  ++position;
  return true;
}

}  // namespace

// NOLINTNEXTLINE(bugprone-exception-escape): the parts are checked first, so EncodeDateTime does not throw
bool TryIsoToDateTime(std::string_view text, TDateTime& value) noexcept {
  std::size_t at = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
  if (!read_digits(text, at, 4, year) || !expect(text, at, '-') || !read_digits(text, at, 2, month) ||
      !expect(text, at, '-') || !read_digits(text, at, 2, day)) {
    return false;
  }
  if (at < text.size()) {
    if (text[at] != 'T' && text[at] != ' ') return false;
    ++at;
    if (!read_digits(text, at, 2, hour) || !expect(text, at, ':') || !read_digits(text, at, 2, minute)) return false;
    if (at < text.size()) {
      if (!expect(text, at, ':') || !read_digits(text, at, 2, second)) return false;
      if (at < text.size()) {
        if (!expect(text, at, '.') || !read_digits(text, at, 3, millisecond)) return false;
      }
    }
  }
  if (at != text.size()) return false;
  if (!IsValidDate(year, month, day) || !IsValidTime(hour, minute, second, millisecond)) return false;
  value = EncodeDateTime(year, month, day, hour, minute, second, millisecond);
  return true;
}

std::string DateTimeToIso(TDateTime value) {
  TCalendarDateTime parts{};
  if (!DecodeDateTime(value, parts)) return {};
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", parts.Year, parts.Month, parts.Day,
                parts.Hour, parts.Minute, parts.Second, parts.Millisecond);
  return buffer;
}

}  // namespace vcl

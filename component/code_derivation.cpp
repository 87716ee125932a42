#include "component/code_derivation.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "component/internal/derivation_tables.hpp"

namespace kestrane {

namespace {

constexpr std::size_t text_length = 10;
constexpr std::size_t piece_length = 5;

using detail::powers_of_ten;

void check_spans(std::span<const vcl::TDate> dates, std::span<const std::int32_t> keys, std::span<DerivedCode> codes) {
  if (dates.size() != codes.size() || keys.size() != codes.size()) {
    throw std::invalid_argument("derive_codes: dates, keys and codes differ in size");
  }
}

// The position of the highest set bit of a value, 0 for 0 and 1 (one bsr).
unsigned highest_bit(std::uint32_t value) { return static_cast<unsigned>(std::countl_zero(value | 1u)) ^ 31u; }

// For each highest bit: the digit count of its smallest values, and the
// value from which the count is one more (none beyond 2^32).
struct DigitCounts {
  std::uint8_t fewest[32];
  std::uint64_t one_more_from[32];
};
constexpr DigitCounts digit_counts = [] {
  DigitCounts counts{};
  for (unsigned bit = 0; bit < 32; ++bit) {
    std::uint64_t smallest = std::uint64_t{1} << bit;
    if (bit == 0) smallest = 0;
    std::uint8_t count = 1;
    while (count < 10 && smallest >= powers_of_ten[count]) ++count;
    counts.fewest[bit] = count;
    counts.one_more_from[bit] = count < 10 ? powers_of_ten[count] : std::uint64_t{1} << 32;
  }
  return counts;
}();

// The number of decimal digits of a magnitude, 1 to 10 (0 has one).
std::size_t digit_count(std::uint32_t magnitude) {
  const unsigned bit = highest_bit(magnitude);
  return digit_counts.fewest[bit] + (magnitude >= digit_counts.one_more_from[bit] ? 1u : 0u);
}

// Writes the `count` lowest decimal digits of magnitude to out, two at a time.
void write_digits(std::uint32_t magnitude, char* out, std::size_t count) {
  static constexpr char pairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  std::size_t at = count;
  while (at >= 2) {
    const std::size_t pair = magnitude % 100;
    magnitude /= 100;
    at -= 2;
    out[at] = pairs[2 * pair];
    out[at + 1] = pairs[2 * pair + 1];
  }
  if (at == 1) out[0] = static_cast<char>('0' + magnitude % 10);
}

// Writes the first `width` characters of the decimal text of value ("-"
// before a negative value) to out, followed by `filler` up to `width`.
void write_prefix(std::int64_t value, const char* filler, char* out, std::size_t width) {
  std::size_t used = 0;
  if (value < 0) out[used++] = '-';
  // The derivation's values fit 32 bits: day numbers, keys and products of
  // pieces and factors (at most 99999 * 570).
  const auto magnitude = static_cast<std::uint32_t>(value < 0 ? -value : value);
  std::size_t digits = digit_count(magnitude);
  const std::size_t room = width - used;
  const std::uint32_t shown = digits > room ? magnitude / powers_of_ten[digits - room] : magnitude;
  if (digits > room) digits = room;
  write_digits(shown, out + used, digits);
  used += digits;
  std::memcpy(out + used, filler, width - used);
}

// The character sum: codes of one parity are added, of the other subtracted;
// a negative sum becomes its bitwise complement and 0 becomes 3.
std::int32_t factor(const char (&text)[text_length], bool add_even) {
  // The sum of all codes, less twice the codes of the parity that is subtracted.
  std::int32_t total = 0;
  std::int32_t odd = 0;
  for (const char c : text) {
    total += c;
    odd += c & -(c & 1);
  }
  const std::int32_t even = total - odd;
  std::int32_t sum = add_even ? even - odd : odd - even;
  if (sum < 0) sum = ~sum;
  return sum == 0 ? 3 : sum;
}

// The integer of a five-character piece. Pieces of digits alone are read
// directly; anything else (a leading "-") goes through StrToInt.
std::int32_t piece_value(const char* piece) {
  std::int32_t value = 0;
  for (std::size_t i = 0; i < piece_length; ++i) {
    const auto digit = static_cast<unsigned>(piece[i] - '0');
    if (digit > 9) return vcl::StrToInt(std::string_view(piece, piece_length));
    value = value * 10 + static_cast<std::int32_t>(digit);
  }
  return value;
}

// The integer of the piece times the factor, as text cut to its first five
// characters and filled with "0" to five.
void mix_piece(const char* piece, std::int32_t piece_factor, char* mixed) {
  write_prefix(std::int64_t{piece_value(piece)} * piece_factor, "00000", mixed, piece_length);
}

// A one-character text read as an integer; anything but a digit (such as a
// "-") raises StrToInt's conversion error.
std::int32_t digit_value(char c) {
  const auto digit = static_cast<unsigned>(c - '0');
  if (digit > 9) return vcl::StrToInt(std::string_view(&c, 1));
  return static_cast<std::int32_t>(digit);
}

// --- On digit values ------------------------------------------------------

// The first and second five-digit halves of the ten-digit text of value and
// its filler (a number whose decimal digits are the text's, leading zeros
// included).
struct TextHalves {
  std::uint32_t first;
  std::uint32_t second;
};

template <const detail::TextLayout& layout>
TextHalves text_halves(std::uint32_t value) {
  const std::size_t n = digit_count(value);
  const auto high = static_cast<std::uint32_t>((std::uint64_t{value} * layout.reciprocal[n]) >> detail::layout_shift);
  const std::uint32_t low = value - high * layout.divisor[n];
  return {high * layout.first_scale[n] + layout.first_fill[n], low * layout.second_scale[n] + layout.second_fill[n]};
}

// The five digit values of the mixed piece are the first five digits of the
// product of a piece (at most 99999) and a factor (at most 570), filled with
// zeros. The product stays below 2^26, so they are (product *
// scale[count]) >> 46 for its digit count: a multiplication by 10^(5 - count)
// for fewer than five digits, and an exact division by 10^(count - 5) (a
// multiplication by ceil(2^46 / 10^(count - 5))) otherwise. No division
// instruction and no branch on the count.
constexpr unsigned scale_shift = 46;
constexpr std::uint64_t five_digit_scale(std::size_t count) {
  if (count <= piece_length) return std::uint64_t{powers_of_ten[piece_length - count]} << scale_shift;
  const std::uint64_t divisor = powers_of_ten[count - piece_length];
  return ((std::uint64_t{1} << scale_shift) + divisor - 1) / divisor;
}

// The scale by the product's highest bit: below and from the value where its
// digit count goes up.
struct FiveDigitScales {
  std::uint32_t one_more_from[27];
  std::uint64_t scale[27][2];  // below, from
};
constexpr FiveDigitScales five_digit_scales = [] {
  FiveDigitScales scales{};
  for (unsigned bit = 0; bit < 27; ++bit) {
    const std::size_t count = digit_counts.fewest[bit];
    scales.one_more_from[bit] = static_cast<std::uint32_t>(digit_counts.one_more_from[bit]);
    scales.scale[bit][0] = five_digit_scale(count);
    scales.scale[bit][1] = five_digit_scale(count + 1);
  }
  return scales;
}();

std::uint32_t mixed_piece(std::uint32_t piece, std::int32_t piece_factor) {
  const std::uint32_t product = piece * static_cast<std::uint32_t>(piece_factor);
  const unsigned bit = highest_bit(product);
  // An index rather than a select, which the compiler may turn into a branch
  // that the data decides.
  const std::uint64_t scale = five_digit_scales.scale[bit][product >= five_digit_scales.one_more_from[bit] ? 1 : 0];
  return static_cast<std::uint32_t>((std::uint64_t{product} * scale) >> scale_shift);
}

// The digit values of 0 to 999, one byte each, first digit in the lowest byte.
constexpr auto triple_digits = [] {
  std::array<std::uint32_t, 1000> bytes{};
  for (std::uint32_t i = 0; i < 1000; ++i) bytes[i] = i / 100 | (i / 10 % 10) << 8 | (i % 10) << 16;
  return bytes;
}();

// The five digit values of 0 to 99999 in bytes 0 to 4 (the leading zero of
// the last two digits' entry falls on the third digit, which it leaves alone).
std::uint64_t five_digits(std::uint32_t value) {
  return triple_digits[value / 100] | std::uint64_t{triple_digits[value % 100]} << 16;
}

constexpr std::uint64_t each_byte = 0x0101010101010101u;

// Bytes of 0 to 15 as the characters of step 10: 0 to 9 their digit, 10 to
// 15 "1". A byte reaches 16 on adding 6 exactly when it is 10 or more.
std::uint64_t mixed_characters(std::uint64_t values) {
  const std::uint64_t ten_or_more = ((values + 6 * each_byte) >> 4) & each_byte;
  return ((values & ~(ten_or_more * 15)) | ten_or_more) + '0' * each_byte;
}

// The 64 bits from bit `shift` (0 to 64) of the 128-bit value high:low; two
// shifts by half the count each, so that no shift reaches 64.
std::uint64_t funnel_shift(std::uint64_t low, std::uint64_t high, unsigned shift) {
  const unsigned half = shift / 2, rest = 32 - half;
  return low >> half >> half | high << rest << rest;
}

// The sum of the shares of a five-digit half split as hundreds and rest.
std::int32_t half_share(std::uint32_t hundreds, std::uint32_t rest) {
  return detail::triple_share[hundreds] + detail::triple_share[rest] - detail::even_added[0];
}

// The ten characters of the rotated text, for a day number and key of 0 or
// more.
inline __attribute__((always_inline)) void write_longest_code(std::uint32_t day_number, std::uint32_t key, char* out) {
  const TextHalves date = text_halves<detail::date_layout>(day_number);
  const TextHalves keys = text_halves<detail::key_layout>(key);

  // Date text positions 1-3, 4-5, 6-8 and 9-10.
  const std::uint32_t date_1_3 = date.first / 100, date_4_5 = date.first % 100;
  const std::uint32_t date_6_8 = date.second / 100, date_9_10 = date.second % 100;
  const std::int32_t date_factor =
      detail::factor_of_sum(half_share(date_1_3, date_4_5) + half_share(date_6_8, date_9_10));
  const std::int32_t key_factor =  // odd codes added
      detail::factor_of_sum(-half_share(keys.first / 100, keys.first % 100) -
                            half_share(keys.second / 100, keys.second % 100));

  // Pieces: key 1-5 and 5-9; date 4-8 and 1-3 followed by 8-9.
  const std::uint32_t key_piece_1 = keys.first;
  const std::uint32_t key_piece_2 = keys.first % 10 * 10000 + keys.second / 10;
  const std::uint32_t date_piece_1 = date_4_5 * 1000 + date_6_8;
  const std::uint32_t date_piece_2 = date_1_3 * 100 + date_6_8 % 10 * 10 + date_9_10 / 10;

  const std::uint64_t first_1 = five_digits(mixed_piece(key_piece_1, key_factor));
  const std::uint64_t first_2 = five_digits(mixed_piece(key_piece_2, key_factor));
  const std::uint64_t second_1 = five_digits(mixed_piece(date_piece_1, date_factor));
  const std::uint64_t second_2 = five_digits(mixed_piece(date_piece_2, date_factor));

  // Step 10 on all ten digits at once: bytes 0 to 7, then 8 and 9.
  const std::uint64_t mixed_1 = first_1 ^ second_1;
  const std::uint64_t mixed_2 = first_2 ^ second_2;
  const std::uint64_t low = mixed_characters(mixed_1 | mixed_2 << 40);
  const auto high = static_cast<std::uint16_t>(mixed_characters(mixed_2 >> 24));

  // The start position is the first text's last digit (byte 4 of its second
  // half), 5 where that is 0: the rotated text is the ten bytes from there
  // of the mixed text twice over, m0..m9 m0..m9, held as the words
  // m0..m7, m8 m9 m0..m5 and m6 m7 m8 m9 m0..m3 (a table, not a branch).
  static constexpr std::uint8_t turn_bits[10] = {32, 0, 8, 16, 24, 32, 40, 48, 56, 64};
  const unsigned shift = turn_bits[first_2 >> 32];
  const std::uint64_t word_1 = high | low << 16;
  const std::uint64_t word_2 = low >> 48 | std::uint64_t{high} << 16 | low << 32;
  const auto rotated_low = funnel_shift(low, word_1, shift);
  const auto rotated_high = static_cast<std::uint16_t>(funnel_shift(word_1, word_2, shift));
  std::memcpy(out, &rotated_low, 8);
  std::memcpy(out + 8, &rotated_high, 2);
}

// The day number of a date value: the whole days toward zero, one more in
// magnitude from the day's last half millisecond on. False where the
// fraction alone cannot decide or the value is 2^31 days or more (and for
// not-a-number): the exact conversion is needed there.
bool quick_day_number(vcl::TDate date, std::int64_t& day_number) {
  const double magnitude = std::fabs(date);
  if (!(magnitude < detail::fast_day_limit)) return false;
  const auto whole = static_cast<std::int64_t>(magnitude);
  const double fraction = magnitude - static_cast<double>(whole);
  if (std::fabs(fraction - detail::day_end_threshold) < detail::day_threshold_margin) return false;
  const std::int64_t days = whole + (fraction >= detail::day_end_threshold ? 1 : 0);
  day_number = vcl::DateDelta + (std::signbit(date) ? -days : days);
  return true;
}

}  // namespace

namespace detail {

bool day_number_of(vcl::TDate date, std::int32_t& day_number) {
  std::int64_t number = 0;
  if (!quick_day_number(date, number)) {
    vcl::TTimeStamp stamp{};
    if (!vcl::DateTimeToTimeStamp(date, stamp)) return false;
    number = stamp.Date;
  }
  if (number < INT32_MIN || number > INT32_MAX) return false;
  day_number = static_cast<std::int32_t>(number);
  return true;
}

void rotated_text_stepwise(std::int32_t day_number, std::int32_t key, char (&rotated)[10]) {
  char date_text[text_length];
  char key_text[text_length];
  // The decimal texts followed by falling and rising digits, cut to ten.
  write_prefix(day_number, "987654321", date_text, text_length);
  write_prefix(key, "123456789", key_text, text_length);

  // Pieces: key 1-5 and 5-9; date 4-8 and 1-3 followed by 8-9 (positions from 1).
  char key_piece_1[piece_length], key_piece_2[piece_length], date_piece_1[piece_length], date_piece_2[piece_length];
  std::memcpy(key_piece_1, key_text, 5);
  std::memcpy(key_piece_2, key_text + 4, 5);
  std::memcpy(date_piece_1, date_text + 3, 5);
  std::memcpy(date_piece_2, date_text, 3);
  std::memcpy(date_piece_2 + 3, date_text + 7, 2);

  const std::int32_t date_factor = factor(date_text, /*add_even=*/true);
  const std::int32_t key_factor = factor(key_text, /*add_even=*/false);

  char first[text_length];   // mixed key pieces
  char second[text_length];  // mixed date pieces
  mix_piece(date_piece_1, date_factor, second);
  mix_piece(date_piece_2, date_factor, second + piece_length);
  mix_piece(key_piece_1, key_factor, first);
  mix_piece(key_piece_2, key_factor, first + piece_length);

  // Each pair of digits combined by exclusive-or; 10 to 15 give the first
  // character of their two-digit text, "1".
  char mixed[text_length];
  for (std::size_t i = 0; i < text_length; ++i) {
    const std::int32_t x = digit_value(first[i]) ^ digit_value(second[i]);
    mixed[i] = x < 10 ? static_cast<char>('0' + x) : '1';
  }

  std::int32_t start = digit_value(first[text_length - 1]);
  if (start == 0) start = 5;

  // The mixed text turned so that the start position comes first.
  const auto first_part = text_length - static_cast<std::size_t>(start - 1);
  std::memcpy(rotated, mixed + (start - 1), first_part);
  std::memcpy(rotated + first_part, mixed, text_length - first_part);
}

void rotated_text_of_digits(std::uint32_t day_number, std::uint32_t key, char (&rotated)[10]) {
  write_longest_code(day_number, key, rotated);
}

void derive_one(vcl::TDate date, std::int32_t key, DerivedCode& code) {
  std::int32_t day_number = 0;
  code.failed = false;
  if (!day_number_of(date, day_number)) {
    code.digits.fill('0');
  } else if (day_number >= 0 && key >= 0) {
    write_longest_code(static_cast<std::uint32_t>(day_number), static_cast<std::uint32_t>(key), code.digits.data());
  } else {
    try {
      char rotated[text_length];
      rotated_text_stepwise(day_number, key, rotated);
      std::memcpy(code.digits.data(), rotated, text_length);
    } catch (const vcl::EConvertError&) {
      code.failed = true;
    }
  }
}

void derive_codes_portable(std::span<const vcl::TDate> dates, std::span<const std::int32_t> keys,
                           std::span<DerivedCode> codes) {
  check_spans(dates, keys, codes);
  for (std::size_t i = 0; i < codes.size(); ++i) derive_one(dates[i], keys[i], codes[i]);
}

bool derive_codes_uses_avx2() {
#if KESTRANE_HAVE_AVX2_PATH
  static const bool has_avx2 = __builtin_cpu_supports("avx2") != 0;
  return has_avx2;
#else
  return false;
#endif
}

}  // namespace detail

std::string_view derive_code(vcl::TDate date, std::int32_t key, std::int32_t code_length, CodeDigits& code) {
  const std::size_t length =
      code_length < 1 ? 1
                      : (code_length > static_cast<std::int32_t>(text_length) ? text_length
                                                                              : static_cast<std::size_t>(code_length));
  std::int64_t day_number = 0;
  if (quick_day_number(date, day_number) && day_number >= 0 && day_number <= INT32_MAX && key >= 0) {
    write_longest_code(static_cast<std::uint32_t>(day_number), static_cast<std::uint32_t>(key), code.data());
    return {code.data(), length};
  }
  std::int32_t checked_day_number = 0;
  if (!detail::day_number_of(date, checked_day_number)) {
    code.fill('0');
  } else if (checked_day_number >= 0 && key >= 0) {
    write_longest_code(static_cast<std::uint32_t>(checked_day_number), static_cast<std::uint32_t>(key), code.data());
  } else {
    char rotated[text_length];
    detail::rotated_text_stepwise(checked_day_number, key, rotated);
    std::memcpy(code.data(), rotated, text_length);
  }
  return {code.data(), length};
}

std::string derive_code(vcl::TDate date, std::int32_t key, std::int32_t code_length) {
  CodeDigits code;
  return std::string(derive_code(date, key, code_length, code));
}

void derive_codes(std::span<const vcl::TDate> dates, std::span<const std::int32_t> keys, std::span<DerivedCode> codes) {
  check_spans(dates, keys, codes);
#if KESTRANE_HAVE_AVX2_PATH
  if (detail::derive_codes_uses_avx2()) {
    detail::derive_codes_avx2(dates.data(), keys.data(), codes.data(), codes.size());
    return;
  }
#endif
  for (std::size_t i = 0; i < codes.size(); ++i) detail::derive_one(dates[i], keys[i], codes[i]);
}

// --- Finding the days of a code -------------------------------------------

namespace {

// For each of 0 to 999 (three digits) and 0 to 99 (two digits): whether the
// digits give the wanted characters where step 10 combines them with the
// first text's digits at the same positions. Positions nobody asks for
// accept any digit.
struct HalfFilter {
  std::array<std::uint8_t, 1000> hundreds{};
  std::array<std::uint8_t, 100> rest{};
  // Bitwise, not &&: a branch on each lookup would go whichever way the data
  // says and miss often.
  bool accepts(std::uint32_t half) const { return (hundreds[half / 100] & rest[half % 100]) != 0; }
};

// wanted[i] is the character wanted at mixed text position offset + i, or 0
// for any; first holds the first text's digits there.
HalfFilter half_filter(const char* wanted, const std::uint8_t* first) {
  const auto accepts_digit = [&](std::size_t i, std::uint32_t digit) {
    if (wanted[i] == 0) return true;
    const std::uint32_t x = first[i] ^ digit;
    return (x < 10 ? static_cast<char>('0' + x) : '1') == wanted[i];
  };
  HalfFilter filter;
  for (std::uint32_t v = 0; v < 1000; ++v) {
    filter.hundreds[v] = accepts_digit(0, v / 100) && accepts_digit(1, v / 10 % 10) && accepts_digit(2, v % 10) ? 1 : 0;
  }
  for (std::uint32_t v = 0; v < 100; ++v) filter.rest[v] = accepts_digit(3, v / 10) && accepts_digit(4, v % 10) ? 1 : 0;
  return filter;
}

}  // namespace

std::vector<std::int32_t> find_days(std::int32_t key, std::string_view code, std::int32_t first_day,
                                    std::int32_t last_day) {
  std::vector<std::int32_t> found;
  if (code.empty() || code.size() > text_length || key < 0) return found;
  for (const char c : code) {
    if (c < '0' || c > '9') return found;
  }
  // Only the date side changes from day to day: the key's mixed pieces, and
  // so the first text and the start position, are worked out once.
  const TextHalves keys = text_halves<detail::key_layout>(static_cast<std::uint32_t>(key));
  const std::int32_t key_factor = detail::factor_of_sum(-half_share(keys.first / 100, keys.first % 100) -
                                                        half_share(keys.second / 100, keys.second % 100));
  const std::uint64_t first_1 = five_digits(mixed_piece(keys.first, key_factor));
  const std::uint64_t first_2 = five_digits(mixed_piece(keys.first % 10 * 10000 + keys.second / 10, key_factor));
  std::uint8_t first[text_length];
  for (std::size_t i = 0; i < piece_length; ++i) {
    first[i] = static_cast<std::uint8_t>(first_1 >> (8 * i));
    first[piece_length + i] = static_cast<std::uint8_t>(first_2 >> (8 * i));
  }
  const std::size_t start = first[text_length - 1] == 0 ? 5 : first[text_length - 1];
  // The code's characters at their places in the mixed text.
  char wanted[text_length] = {};
  for (std::size_t j = 0; j < code.size(); ++j) wanted[(start - 1 + j) % text_length] = code[j];
  const HalfFilter first_half_filter = half_filter(wanted, first);
  const HalfFilter second_half_filter = half_filter(wanted + piece_length, first + piece_length);

  // Whole dates with a day number of 0 or more (fewer fail) that fits 32 bits,
  // in runs of day numbers with the same digit count, whose text layout stays.
  const std::int64_t from = std::max<std::int64_t>(first_day, -vcl::DateDelta) + vcl::DateDelta;
  const std::int64_t to = std::min<std::int64_t>(last_day, INT32_MAX - vcl::DateDelta) + vcl::DateDelta;
  const detail::TextLayout& layout = detail::date_layout;
  for (std::size_t n = 1; n <= text_length; ++n) {
    const std::int64_t run_from = std::max<std::int64_t>(from, n == 1 ? 0 : powers_of_ten[n - 1]);
    const std::int64_t run_to = std::min<std::int64_t>(to, n == text_length ? INT32_MAX : powers_of_ten[n] - 1);
    const std::uint64_t reciprocal = layout.reciprocal[n];
    const std::uint32_t divisor = layout.divisor[n], first_scale = layout.first_scale[n],
                        first_fill = layout.first_fill[n], second_scale = layout.second_scale[n],
                        second_fill = layout.second_fill[n];
    for (std::int64_t day_number = run_from; day_number <= run_to; ++day_number) {
      const auto value = static_cast<std::uint32_t>(day_number);
      const auto high = static_cast<std::uint32_t>((std::uint64_t{value} * reciprocal) >> detail::layout_shift);
      const std::uint32_t first_half = high * first_scale + first_fill;
      const std::uint32_t second_half = (value - high * divisor) * second_scale + second_fill;
      const std::uint32_t date_1_3 = first_half / 100, date_4_5 = first_half % 100;
      const std::uint32_t date_6_8 = second_half / 100, date_9_10 = second_half % 100;
      const std::int32_t date_factor =
          detail::factor_of_sum(half_share(date_1_3, date_4_5) + half_share(date_6_8, date_9_10));
      const std::uint32_t second_1 = mixed_piece(date_4_5 * 1000 + date_6_8, date_factor);
      const std::uint32_t second_2 = mixed_piece(date_1_3 * 100 + date_6_8 % 10 * 10 + date_9_10 / 10, date_factor);
      // Both halves are tested without a short-circuit: a branch the data
      // decides costs more than the second test.
      if (static_cast<int>(first_half_filter.accepts(second_1)) &
          static_cast<int>(second_half_filter.accepts(second_2))) {
        found.push_back(static_cast<std::int32_t>(day_number - vcl::DateDelta));
      }
    }
  }
  return found;
}

}  // namespace kestrane

#include "tools/batch_fields.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <charconv>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "tools/exact_decimal.hpp"

namespace kestrane::tools {

namespace detail {

namespace {

// 0x80 in each byte of v that is zero (exactly: no carries between bytes).
std::uint64_t zero_bytes(std::uint64_t v) {
  constexpr std::uint64_t low_bits = 0x7F7F7F7F7F7F7F7Fu;
  return ~(((v & low_bits) + low_bits) | v | low_bits);
}

// The 0x80 bits of the eight bytes as the low 8 bits, the first byte's lowest.
std::uint64_t byte_bits(std::uint64_t marks) { return ((marks >> 7) * 0x0102040810204080u) >> 56; }

}  // namespace

void mark_lines_portable(const char* text, std::size_t words, std::uint64_t* newlines, std::uint64_t* blanks) {
  for (std::size_t w = 0; w < words; ++w) {
    std::uint64_t found_newlines = 0, found_blanks = 0;
    for (std::size_t part = 0; part < 8; ++part) {
      const std::uint64_t word = load_word(text + 64 * w + 8 * part);
      found_newlines |= byte_bits(zero_bytes(word ^ 0x0A0A0A0A0A0A0A0Au)) << (8 * part);
      found_blanks |= byte_bits(zero_bytes(word ^ 0x2020202020202020u) | zero_bytes(word ^ 0x0909090909090909u))
                      << (8 * part);
    }
    newlines[w] = found_newlines;
    blanks[w] = found_blanks;
  }
}

void mark_lines(const char* text, std::size_t words, std::uint64_t* newlines, std::uint64_t* blanks) {
#if defined(__SSE2__)
  // Sixteen characters a compare (SSE2 is part of every x86-64 processor).
  const __m128i newline = _mm_set1_epi8('\n'), space = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t');
  for (std::size_t w = 0; w < words; ++w) {
    std::uint64_t found_newlines = 0, found_blanks = 0;
    for (std::size_t part = 0; part < 4; ++part) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 64 * w + 16 * part));
      const auto newline_bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, newline)));
      const auto blank_bits = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, space), _mm_cmpeq_epi8(bytes, tab))));
      found_newlines |= std::uint64_t{newline_bits} << (16 * part);
      found_blanks |= std::uint64_t{blank_bits} << (16 * part);
    }
    newlines[w] = found_newlines;
    blanks[w] = found_blanks;
  }
#else
  mark_lines_portable(text, words, newlines, blanks);
#endif
}

std::size_t count_newlines_portable(const char* text, std::size_t size) {
  std::size_t count = 0;
  std::size_t at = 0;
  while (size - at >= 8) {
    // Up to 255 words into byte counters, then their sum.
    std::uint64_t counters = 0;
    const std::size_t stop = at + 8 * std::min<std::size_t>(255, (size - at) / 8);
    for (; at < stop; at += 8) counters += zero_bytes(load_word(text + at) ^ 0x0A0A0A0A0A0A0A0Au) >> 7;
    const std::uint64_t pairs = (counters & 0x00FF00FF00FF00FFu) + ((counters >> 8) & 0x00FF00FF00FF00FFu);
    count += static_cast<std::size_t>((pairs * 0x0001000100010001u) >> 48);
  }
  for (; at < size; ++at) count += text[at] == '\n' ? 1 : 0;
  return count;
}

std::size_t count_newlines(const char* text, std::size_t size) {
#if defined(__SSE2__)
  const __m128i newline = _mm_set1_epi8('\n');
  std::size_t count = 0;
  std::size_t at = 0;
  while (size - at >= 16) {
    // Up to 255 compares into byte counters (a match is -1), then their sum.
    __m128i counters = _mm_setzero_si128();
    const std::size_t stop = at + 16 * std::min<std::size_t>(255, (size - at) / 16);
    for (; at < stop; at += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
      counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(bytes, newline));
    }
    const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
    count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
  }
  return count + count_newlines_portable(text + at, size - at);
#else
  return count_newlines_portable(text, size);
#endif
}

}  // namespace detail

void LineMarks::mark(std::string_view text) {
  // One more word than the text covers, zero, for bits_from's upper word.
  const std::size_t words = (text.size() + 63) / 64;
  newlines_.resize(words + 1);
  blanks_.resize(words + 1);
  detail::mark_lines(text.data(), words, newlines_.data(), blanks_.data());
  newlines_[words] = 0;
  blanks_[words] = 0;
}

namespace detail {

namespace {

// --- ISO dates ------------------------------------------------------------------

// "YYYY-MM-DDTHH:MM:SS.mmm" in three words: the places of its digits, and
// its separators (the 'T', which may also be a space, checked on its own).
constexpr std::uint64_t iso_digit_places[3] = {0x00FFFF00'FFFFFFFFu, 0xFFFF00FF'FF00FFFFu, 0x00FFFFFF'00FFFF00u};
constexpr std::uint64_t iso_separator_places[3] = {0xFF0000FF'00000000u, 0x0000FF00'00000000u, 0x00000000'FF0000FFu};
constexpr std::uint64_t iso_separators[3] = {0x2D00002D'00000000u, 0x00003A00'00000000u, 0x00000000'2E00003Au};

// The 0xFF bytes of the first count bytes of a word (count of 0 to 8).
std::uint64_t first_bytes(std::size_t count) {
  return count >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * count)) - 1;
}

// Each byte i of the result: ten times the digit value of byte i of word
// plus that of byte i + 1 (places other than digit places read as zero).
std::uint64_t digit_pairs(std::uint64_t word, std::uint64_t digit_places) {
  const std::uint64_t digits = ((word & digit_places) | (0x3030303030303030u & ~digit_places)) - 0x3030303030303030u;
  return digits * 10 + (digits >> 8);
}

unsigned byte_at(std::uint64_t word, unsigned byte) { return static_cast<unsigned>(word >> (8 * byte)) & 0xFFu; }

bool is_leap_year(unsigned year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// "YYYY-MM-DD", optionally "THH:MM[:SS[.mmm]]" (or a space for the T), as
// vcl::TryIsoToDateTime reads it: the places checked a word at a time, the
// date's day number by the closed form of the proleptic Gregorian calendar,
// then the same double operations as vcl::EncodeDateTime.
bool quick_iso_date(std::string_view text, vcl::TDate& value) {
  const std::size_t size = text.size();
  if (size != 10 && size != 16 && size != 19 && size != 23) return false;
  if (size > 10 && text[10] != 'T' && text[10] != ' ') return false;
  std::uint64_t pairs[3] = {};
  for (std::size_t w = 0; w * 8 < size; ++w) {
    const std::uint64_t word = load_word(text.data() + 8 * w);
    const std::uint64_t kept = first_bytes(size - 8 * w);
    const std::uint64_t digit_places = iso_digit_places[w] & kept;
    if (!digits_at(word, digit_places) || ((word ^ iso_separators[w]) & iso_separator_places[w] & kept) != 0)
      return false;
    pairs[w] = digit_pairs(word, digit_places);
  }
  const unsigned year = byte_at(pairs[0], 0) * 100 + byte_at(pairs[0], 2), month = byte_at(pairs[0], 5),
                 day = byte_at(pairs[1], 0), hour = byte_at(pairs[1], 3), minute = byte_at(pairs[1], 6),
                 second = byte_at(pairs[2], 1), millisecond = byte_at(pairs[2], 4) * 10 + byte_at(pairs[2], 6) / 10;
  static constexpr unsigned days_in_month[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  static constexpr unsigned days_before_month[13] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  if (year == 0 || month == 0 || month > 12 || day == 0 || hour > 23 || minute > 59 || second > 59) return false;
  const bool leap = is_leap_year(year);
  if (day > days_in_month[month] + (leap && month == 2 ? 1u : 0u)) return false;
  // In unsigned 32-bit arithmetic (at most 3,652,059 days, 86,399,999
  // milliseconds), the divisions by constants are shifts and products.
  const unsigned before = year - 1;
  const unsigned day_number = before * 365 + before / 4 - before / 100 + before / 400 + days_before_month[month] +
                              (leap && month > 2 ? 1u : 0u) + day;
  const auto date = static_cast<vcl::TDate>(static_cast<std::int32_t>(day_number) - vcl::DateDelta);
  const unsigned total = ((hour * 60 + minute) * 60 + second) * 1000 + millisecond;
  const vcl::TDate time = static_cast<vcl::TDate>(total) / static_cast<vcl::TDate>(vcl::MSecsPerDay);
  value = date < 0 ? date - time : date + time;
  return true;
}

// --- The value's bits as 0x and 16 hex digits ------------------------------------

// 0x80 in each byte of word that is at least bound (bytes below 0x80, bound
// of 1 to 0x80: the sums stay within their bytes).
std::uint64_t at_least(std::uint64_t word, std::uint8_t bound) {
  return (word + (0x80u - bound) * 0x0101010101010101u) & 0x8080808080808080u;
}

// The values of eight hex digit characters, two a byte, the first
// character's in the lowest byte's upper nibble; false when one is not a hex
// digit.
bool eight_hex_digits(std::uint64_t word, std::uint32_t& value) {
  if ((word & 0x8080808080808080u) != 0) return false;
  const std::uint64_t lower = word | 0x2020202020202020u;  // 'A' to 'F' as 'a' to 'f'
  const std::uint64_t digit = at_least(word, '0') & ~at_least(word, '9' + 1);
  const std::uint64_t letter = at_least(lower, 'a') & ~at_least(lower, 'f' + 1);
  if ((digit | letter) != 0x8080808080808080u) return false;
  // Each byte's value (a letter's low nibble is 1 to 6), then two nibbles a
  // byte, then the four bytes side by side.
  std::uint64_t nibbles = (word & 0x0F0F0F0F0F0F0F0Fu) + (letter >> 7) * 9;
  nibbles = (nibbles << 4 | nibbles >> 8) & 0x00FF00FF00FF00FFu;
  nibbles = (nibbles | nibbles >> 8) & 0x0000FFFF0000FFFFu;
  value = static_cast<std::uint32_t>(nibbles | nibbles >> 16);
  return true;
}

// "0x" and exactly 16 hex digits: the value's bits (the bytes of the two
// halves reversed at once, so that the first digit is the most significant).
bool quick_ieee_bits(std::string_view text, vcl::TDate& value) {
  if (text.size() != 18 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
  std::uint32_t high = 0, low = 0;
  if (!eight_hex_digits(load_word(text.data() + 2), high) || !eight_hex_digits(load_word(text.data() + 10), low)) {
    return false;
  }
  value = std::bit_cast<double>(__builtin_bswap64(std::uint64_t{low} << 32 | high));
  return true;
}

// --- Decimals ------------------------------------------------------------------------

// The place of the first '.' among the count characters at text, or count.
std::size_t find_point(const char* text, std::size_t count) {
  for (std::size_t at = 0; at < count; at += 8) {
    const std::uint64_t points = zero_bytes(load_word(text + at) ^ 0x2E2E2E2E2E2E2E2Eu);
    if (points != 0) return std::min(count, at + static_cast<std::size_t>(std::countr_zero(points)) / 8);
  }
  return count;
}

// The nearest double to significand / 10^fraction_digits: one correctly
// rounded division where both are exact doubles (a significand of at most
// 2^53, and double arithmetic that rounds to double, not x87 extended), the
// exact integer conversion otherwise; false where neither can be sure.
bool decimal_value(std::uint64_t significand, std::size_t fraction_digits, vcl::TDate& value) {
#if FLT_EVAL_METHOD == 0
  static constexpr double powers_of_ten[19] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8, 1e9,
                                               1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};
  if (significand <= (std::uint64_t{1} << 53)) {
    value = static_cast<double>(significand);
    if (fraction_digits > 0) value /= powers_of_ten[fraction_digits];
    return true;
  }
#endif
  return exact_decimal(significand, static_cast<unsigned>(fraction_digits), value);
}

// An optional "-", at least one digit, optionally "." and more digits: the
// nearest double, as std::from_chars reads it; with at most 19 digits
// (leading zeros included) by decimal_value, otherwise, and where it cannot
// be sure, by std::from_chars. An 8-digit whole number goes the general
// way, which may add a note.
bool quick_decimal(std::string_view text, vcl::TDate& value) {
  static constexpr std::uint64_t powers_of_ten[19] = {1,
                                                      10,
                                                      100,
                                                      1000,
                                                      10000,
                                                      100000,
                                                      1000000,
                                                      10000000,
                                                      100000000,
                                                      1000000000,
                                                      10000000000,
                                                      100000000000,
                                                      1000000000000,
                                                      10000000000000,
                                                      100000000000000,
                                                      1000000000000000,
                                                      10000000000000000,
                                                      100000000000000000,
                                                      1000000000000000000};
  const bool negative = !text.empty() && text[0] == '-';
  const std::string_view digits = text.substr(negative ? 1 : 0);
  const std::size_t point = find_point(digits.data(), digits.size());
  if (point == digits.size() && point == 8 && !negative) return false;
  const std::size_t fraction_digits = point == digits.size() ? 0 : digits.size() - point - 1;
  std::uint64_t whole = 0, fraction = 0;
  if (!digits_value(digits.data(), point, whole)) return false;
  if (fraction_digits > 0 && !digits_value(digits.data() + point + 1, fraction_digits, fraction)) return false;
  if (point + fraction_digits <= 19 &&
      decimal_value(whole * powers_of_ten[fraction_digits] + fraction, fraction_digits, value)) {
    if (negative) value = -value;
    return true;
  }
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

}  // namespace

bool quick_date_value(std::string_view text, vcl::TDate& value) {
  if (text.empty()) return false;
  if (text.size() >= 10 && text[4] == '-') return quick_iso_date(text, value);
  if (text.size() == 18 && text[1] != '.') return quick_ieee_bits(text, value) || quick_decimal(text, value);
  return quick_decimal(text, value);
}

}  // namespace detail

}  // namespace kestrane::tools

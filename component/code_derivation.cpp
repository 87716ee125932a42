#include "component/code_derivation.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <string_view>

namespace kestrane {

namespace {

constexpr std::size_t text_length = 10;
constexpr std::size_t piece_length = 5;

constexpr std::uint32_t powers_of_ten[10] = {1,      10,      100,      1000,      10000,
                                             100000, 1000000, 10000000, 100000000, 1000000000};

// The number of decimal digits of a magnitude, 1 to 10: the bit length
// times log10(2) (1233 / 4096) gives the count or one less.
std::size_t digit_count(std::uint32_t magnitude) {
  const auto bits = static_cast<std::uint32_t>(std::bit_width(magnitude | 1u));
  const std::uint32_t estimate = (bits * 1233u) >> 12;
  return estimate + ((magnitude | 1u) >= powers_of_ten[estimate] ? 1u : 0u);  // 0 has one digit
}

// Writes the `count` lowest decimal digits of magnitude to out, two at a time.
void write_digits(std::uint32_t magnitude, char* out, std::size_t count) {
  static constexpr char pairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  std::size_t at = count;
  while (at >= 2) {
    const std::uint32_t pair = magnitude % 100;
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

// The two digit values of 0 to 99.
struct DigitPairs {
  std::uint8_t tens[100];
  std::uint8_t ones[100];
};
constexpr DigitPairs digit_pairs = [] {
  DigitPairs pairs{};
  for (std::uint8_t i = 0; i < 100; ++i) {
    pairs.tens[i] = static_cast<std::uint8_t>(i / 10);
    pairs.ones[i] = static_cast<std::uint8_t>(i % 10);
  }
  return pairs;
}();

constexpr std::uint8_t falling_digits[9] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
constexpr std::uint8_t rising_digits[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};

// A digit's code (48 + digit) has the digit's parity, so each digit's share
// of a character sum is fixed: the date factor adds even codes and subtracts
// odd ones (the key factor the other way round).
constexpr std::int32_t even_added[10] = {48, -49, 50, -51, 52, -53, 54, -55, 56, -57};

// Ten digit values: those of value followed by filler, cut to ten. Returns
// the sum of their shares with even codes added.
template <const std::uint8_t (&filler)[9]>
std::int32_t fill_digits(std::uint32_t value, std::uint8_t (&digits)[text_length]) {
  // For each digit count of the value, worked out once: the text with the
  // filler in place after the value's digits, and the filler's share.
  struct FillerTables {
    std::uint8_t text[text_length + 1][text_length];
    std::int32_t share[text_length + 1];
  };
  static constexpr FillerTables tables = [] {
    FillerTables t{};
    for (std::size_t count = 1; count <= text_length; ++count) {
      for (std::size_t i = count; i < text_length; ++i) {
        t.text[count][i] = filler[i - count];
        t.share[count] += even_added[filler[i - count]];
      }
    }
    return t;
  }();
  // The shares of each pair of digits 00 to 99.
  static constexpr auto pair_share = [] {
    std::array<std::int32_t, 100> share{};
    for (std::size_t pair = 0; pair < 100; ++pair) share[pair] = even_added[pair / 10] + even_added[pair % 10];
    return share;
  }();

  std::size_t at = digit_count(value);
  std::memcpy(digits, tables.text[at], text_length);
  std::int32_t sum = tables.share[at];
  while (at >= 2) {
    const std::uint32_t pair = value % 100;
    value /= 100;
    at -= 2;
    digits[at] = digit_pairs.tens[pair];
    digits[at + 1] = digit_pairs.ones[pair];
    sum += pair_share[pair];
  }
  if (at == 1) {
    digits[0] = static_cast<std::uint8_t>(value);
    sum += even_added[value];
  }
  return sum;
}

// The factor of a character sum: a negative sum becomes its bitwise
// complement and 0 becomes 3.
std::int32_t factor_of_sum(std::int32_t sum) {
  if (sum < 0) sum = ~sum;
  return sum == 0 ? 3 : sum;
}

// The five digit values of the mixed piece: the first five digits of
// value * piece_factor, filled with zeros.
//
// The product of a piece (at most 99999) and a factor (at most 570) stays
// below 2^26, so its first five digits are (product * scale[count]) >> 46 for
// its digit count: a multiplication by 10^(5 - count) for fewer than five
// digits, and an exact division by 10^(count - 5) (a multiplication by
// ceil(2^46 / 10^(count - 5))) otherwise. No division instruction and no
// branch on the count.
constexpr unsigned scale_shift = 46;
constexpr auto five_digit_scale = [] {
  std::array<std::uint64_t, text_length + 1> scale{};
  for (std::size_t count = 1; count <= text_length; ++count) {
    if (count <= piece_length) {
      scale[count] = std::uint64_t{powers_of_ten[piece_length - count]} << scale_shift;
    } else {
      const std::uint64_t divisor = powers_of_ten[count - piece_length];
      scale[count] = ((std::uint64_t{1} << scale_shift) + divisor - 1) / divisor;
    }
  }
  return scale;
}();

void mix_digits(std::uint32_t value, std::int32_t piece_factor, std::uint8_t* mixed) {
  const std::uint32_t product = value * static_cast<std::uint32_t>(piece_factor);
  const auto first_five =
      static_cast<std::uint32_t>((std::uint64_t{product} * five_digit_scale[digit_count(product)]) >> scale_shift);
  const std::uint32_t low_four = first_five % 10000;
  mixed[0] = static_cast<std::uint8_t>(first_five / 10000);
  mixed[1] = digit_pairs.tens[low_four / 100];
  mixed[2] = digit_pairs.ones[low_four / 100];
  mixed[3] = digit_pairs.tens[low_four % 100];
  mixed[4] = digit_pairs.ones[low_four % 100];
}

// The integer of five digit values.
std::uint32_t digits_value(const std::uint8_t* digits) {
  return (((digits[0] * 10u + digits[1]) * 10u + digits[2]) * 10u + digits[3]) * 10u + digits[4];
}

}  // namespace

namespace detail {

bool day_number_of(vcl::TDate date, std::int32_t& day_number) {
  // Away from the end of its day (more than 2^-20 day, about 82 ms, before
  // it) a date of fewer than 2^31 days counts exactly its whole days: the
  // extended product's two roundings move it by less than a millisecond.
  constexpr double near_day_end = 1.0 - 1.0 / 1048576.0;
  if (date > -2147483648.0 && date < 2147483648.0) {
    const double whole = std::trunc(date);
    if (std::fabs(date - whole) < near_day_end) {
      const auto number = static_cast<std::int64_t>(whole) + vcl::DateDelta;
      if (number >= INT32_MIN && number <= INT32_MAX) {
        day_number = static_cast<std::int32_t>(number);
        return true;
      }
      return false;
    }
  }
  vcl::TTimeStamp stamp{};
  if (!vcl::DateTimeToTimeStamp(date, stamp) || stamp.Date < INT32_MIN || stamp.Date > INT32_MAX) return false;
  day_number = static_cast<std::int32_t>(stamp.Date);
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
  std::uint8_t date_digits[text_length]{};
  std::uint8_t key_digits[text_length]{};
  const std::int32_t date_factor = factor_of_sum(fill_digits<falling_digits>(day_number, date_digits));
  const std::int32_t key_factor = factor_of_sum(-fill_digits<rising_digits>(key, key_digits));  // odd codes added

  const std::uint8_t date_piece_2[piece_length] = {date_digits[0], date_digits[1], date_digits[2], date_digits[7],
                                                   date_digits[8]};
  std::uint8_t first[text_length];
  std::uint8_t second[text_length];
  mix_digits(digits_value(key_digits), key_factor, first);
  mix_digits(digits_value(key_digits + 4), key_factor, first + piece_length);
  mix_digits(digits_value(date_digits + 3), date_factor, second);
  mix_digits(digits_value(date_piece_2), date_factor, second + piece_length);

  // The mixed text twice over, so that the turned text is ten characters
  // from the start position.
  // x of 0 to 9 gives its digit, 10 to 15 the first character of their text
  // (a table rather than a branch on each digit, which the data decides).
  static constexpr char mixed_character[17] = "0123456789111111";
  char mixed[2 * text_length];
  for (std::size_t i = 0; i < text_length; ++i) {
    mixed[i] = mixed[i + text_length] = mixed_character[(first[i] ^ second[i]) & 0x0Fu];
  }
  const std::size_t start = first[text_length - 1] == 0 ? 5 : first[text_length - 1];
  std::memcpy(rotated, mixed + (start - 1), text_length);
}

}  // namespace detail

std::string derive_code(vcl::TDate date, std::int32_t key, std::int32_t code_length) {
  const std::size_t length =
      code_length < 1 ? 1 : (code_length > static_cast<std::int32_t>(text_length) ? text_length
                                                                                  : static_cast<std::size_t>(code_length));

  std::int32_t day_number = 0;
  if (!detail::day_number_of(date, day_number)) return std::string(length, '0');
  char rotated[text_length];
  if (day_number >= 0 && key >= 0) {
    detail::rotated_text_of_digits(static_cast<std::uint32_t>(day_number), static_cast<std::uint32_t>(key), rotated);
  } else {
    detail::rotated_text_stepwise(day_number, key, rotated);
  }
  return std::string(rotated, length);
}

}  // namespace kestrane

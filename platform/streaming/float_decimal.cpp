#include "platform/streaming/internal/float_decimal.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/streaming/internal/text_syntax.hpp"

namespace vcl::form::detail {

// ---------------------------------------------------------------------------
// Big natural numbers for the exact conversions.
namespace {

// A natural number of fixed capacity in 32-bit limbs, least significant
// first. The capacity covers the largest values the conversions build: a
// 1000-digit decimal times 10^5952 or shifted past 2^19840, and 2^16447 times
// the largest extended significand.
class BigNat {
 public:
  static constexpr std::size_t capacity = 660;

  BigNat() = default;
  explicit BigNat(std::uint64_t value) {
    while (value != 0) {
      limbs_[size_++] = static_cast<std::uint32_t>(value);
      value >>= 32;
    }
  }
  BigNat(const BigNat& other) : size_(other.size_) { std::copy_n(other.limbs_.begin(), size_, limbs_.begin()); }
  BigNat& operator=(const BigNat& other) {
    size_ = other.size_;
    std::copy_n(other.limbs_.begin(), size_, limbs_.begin());
    return *this;
  }

  bool is_zero() const { return size_ == 0; }

  std::size_t bit_length() const {
    if (size_ == 0) return 0;
    return (size_ - 1) * 32 + static_cast<std::size_t>(std::bit_width(limbs_[size_ - 1]));
  }

  bool bit(std::size_t index) const {
    std::size_t limb = index / 32;
    if (limb >= size_) return false;
    return ((limbs_[limb] >> (index % 32)) & 1u) != 0;
  }

  // Whether any bit below `index` is set.
  bool any_bit_below(std::size_t index) const {
    std::size_t whole = std::min(index / 32, size_);
    for (std::size_t i = 0; i < whole; ++i)
      if (limbs_[i] != 0) return true;
    if (whole < size_ && index % 32 != 0) {
      std::uint32_t mask = (std::uint32_t{1} << (index % 32)) - 1;
      if ((limbs_[whole] & mask) != 0) return true;
    }
    return false;
  }

  // The 64 bits from bit `start` upward.
  std::uint64_t bits_from(std::size_t start) const {
    std::uint64_t result = 0;
    for (unsigned i = 0; i < 64; ++i)
      if (bit(start + i)) result |= std::uint64_t{1} << i;
    return result;
  }

  void multiply_small(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < size_; ++i) {
      std::uint64_t product = std::uint64_t{limbs_[i]} * factor + carry;
      limbs_[i] = static_cast<std::uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) push(static_cast<std::uint32_t>(carry));
  }

  void add_small(std::uint32_t addend) {
    std::uint64_t carry = addend;
    for (std::size_t i = 0; i < size_ && carry != 0; ++i) {
      std::uint64_t sum = std::uint64_t{limbs_[i]} + carry;
      limbs_[i] = static_cast<std::uint32_t>(sum);
      carry = sum >> 32;
    }
    if (carry != 0) push(static_cast<std::uint32_t>(carry));
  }

  // Divides in place; returns the remainder.
  std::uint32_t divide_small(std::uint32_t divisor) {
    std::uint64_t remainder = 0;
    for (std::size_t i = size_; i-- > 0;) {
      std::uint64_t current = (remainder << 32) | limbs_[i];
      limbs_[i] = static_cast<std::uint32_t>(current / divisor);
      remainder = current % divisor;
    }
    trim();
    return static_cast<std::uint32_t>(remainder);
  }

  void multiply_pow10(int power) {
    for (; power >= 9; power -= 9) multiply_small(1000000000u);
    if (power > 0) multiply_small(pow10_small(power));
  }

  // Divides by 10^power; true when the division left a remainder.
  bool divide_pow10(int power) {
    bool inexact = false;
    for (; power >= 9; power -= 9) inexact |= divide_small(1000000000u) != 0;
    if (power > 0) inexact |= divide_small(pow10_small(power)) != 0;
    return inexact;
  }

  void shift_left(std::size_t bits) {
    if (size_ == 0 || bits == 0) return;
    std::size_t limb_shift = bits / 32;
    unsigned bit_shift = static_cast<unsigned>(bits % 32);
    std::size_t new_size = size_ + limb_shift + 1;
    check_capacity(new_size);
    limbs_[size_] = 0;
    for (std::size_t i = size_ + 1; i-- > 0;) {
      std::uint32_t high = limbs_[i] << bit_shift;
      std::uint32_t low = (bit_shift != 0 && i > 0) ? limbs_[i - 1] >> (32 - bit_shift) : 0;
      limbs_[i + limb_shift] = high | low;
    }
    std::fill_n(limbs_.begin(), limb_shift, 0u);
    size_ = new_size;
    trim();
  }

  void add(const BigNat& other) {
    std::size_t longest = std::max(size_, other.size_);
    check_capacity(longest + 1);
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < longest; ++i) {
      std::uint64_t sum = carry + (i < size_ ? limbs_[i] : 0u) + (i < other.size_ ? other.limbs_[i] : 0u);
      limbs_[i] = static_cast<std::uint32_t>(sum);
      carry = sum >> 32;
    }
    size_ = longest;
    if (carry != 0) limbs_[size_++] = static_cast<std::uint32_t>(carry);
  }

  // Requires *this >= other.
  void subtract(const BigNat& other) {
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < size_; ++i) {
      std::int64_t difference =
          std::int64_t{limbs_[i]} - (i < other.size_ ? std::int64_t{other.limbs_[i]} : 0) - borrow;
      borrow = difference < 0 ? 1 : 0;
      limbs_[i] = static_cast<std::uint32_t>(difference + (borrow << 32));
    }
    trim();
  }

  friend int compare(const BigNat& a, const BigNat& b) {
    if (a.size_ != b.size_) return a.size_ < b.size_ ? -1 : 1;
    for (std::size_t i = a.size_; i-- > 0;)
      if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
    return 0;
  }

  friend BigNat sum(const BigNat& a, const BigNat& b) {
    BigNat result = a;
    result.add(b);
    return result;
  }

 private:
  static std::uint32_t pow10_small(int power) {
    std::uint32_t result = 1;
    for (int i = 0; i < power; ++i) result *= 10;
    return result;
  }
  static void check_capacity(std::size_t size) {
    if (size > capacity) throw std::length_error("form value conversion: number out of range");
  }
  void push(std::uint32_t limb) {
    check_capacity(size_ + 1);
    limbs_[size_++] = limb;
  }
  void trim() {
    while (size_ > 0 && limbs_[size_ - 1] == 0) --size_;
  }

  std::array<std::uint32_t, capacity> limbs_;  // only the first size_ are meaningful
  std::size_t size_ = 0;
};

std::uint64_t largest_significand(const BinaryFloatFormat& format) {
  return format.precision == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << format.precision) - 1;
}

// value = (number + fraction) * 2^binary_exponent, where `sticky` tells that
// the fraction (below the last bit of number) is not zero. number > 0.
RoundedFloat round_into(const BigNat& number, std::int64_t binary_exponent, bool sticky,
                        const BinaryFloatFormat& format) {
  const auto length = static_cast<std::int64_t>(number.bit_length());
  std::int64_t exponent = std::max<std::int64_t>(length + binary_exponent - format.precision, format.min_exponent);
  std::int64_t shift = exponent - binary_exponent;
  std::uint64_t significand = 0;
  if (shift <= 0) {
    // Fewer bits than the format holds: exact (the callers never pass a
    // fraction together with so short a number).
    significand = number.bits_from(0) << static_cast<unsigned>(-shift);
  } else {
    const auto drop = static_cast<std::size_t>(shift);
    significand = number.bits_from(drop);
    bool round_bit = number.bit(drop - 1);
    sticky = sticky || number.any_bit_below(drop - 1);
    if (round_bit && (sticky || (significand & 1) != 0)) {
      if (significand == largest_significand(format)) {
        significand = std::uint64_t{1} << (format.precision - 1);
        ++exponent;
      } else {
        ++significand;
      }
    }
  }
  RoundedFloat result;
  if (exponent > format.max_exponent) {
    result.overflow = true;
    return result;
  }
  result.significand = significand;
  result.exponent = static_cast<int>(exponent);
  return result;
}

}  // namespace

RoundedFloat round_binary(std::uint64_t significand, int binary_exponent, const BinaryFloatFormat& format) {
  return round_into(BigNat(significand), binary_exponent, false, format);
}

// ---------------------------------------------------------------------------
// Binary -> decimal: the free-format (shortest) digit generation of Steele &
// White and Burger & Dybvig. With v = r / s and the halfway points to the
// neighbours at (r - m_minus) / s and (r + m_plus) / s, digits are produced
// until the digits so far, or one more than the last, lie strictly inside
// (or on the boundary when the significand is even, since the reader's ties
// go to even) the rounding interval.
namespace {

// v = r / s, and the halfway points to the neighbours at (r - m_minus) / s
// and (r + m_plus) / s. `even`: the significand is even, so that a halfway
// point itself reads back to v.
struct ScaledValue {
  BigNat r, s, m_plus, m_minus;
  bool even = false;

  // Whether high / limit reaches the upper halfway point's side.
  bool high_reaches(const BigNat& high, const BigNat& limit) const {
    const int c = compare(high, limit);
    return even ? c >= 0 : c > 0;
  }
};

// significand * 2^exponent as r / s with its halfway points; the gap below is
// half the gap above where the significand is the smallest of its binade.
void scale_binary(ScaledValue& v, std::uint64_t significand, int exponent, const BinaryFloatFormat& format) {
  v.even = (significand & 1) == 0;
  const bool unequal_gaps =
      significand == (std::uint64_t{1} << (format.precision - 1)) && exponent > format.min_exponent;
  v.r = BigNat(significand);
  v.s = BigNat(1);
  v.m_plus = BigNat(1);
  v.m_minus = BigNat(1);
  if (exponent >= 0) {
    const auto e = static_cast<std::size_t>(exponent);
    if (!unequal_gaps) {
      v.r.shift_left(e + 1);
      v.s = BigNat(2);
      v.m_plus.shift_left(e);
      v.m_minus.shift_left(e);
    } else {
      v.r.shift_left(e + 2);
      v.s = BigNat(4);
      v.m_plus.shift_left(e + 1);
      v.m_minus.shift_left(e);
    }
  } else {
    const auto e = static_cast<std::size_t>(-static_cast<std::int64_t>(exponent));
    if (!unequal_gaps) {
      v.r.shift_left(1);
      v.s.shift_left(e + 1);
    } else {
      v.r.shift_left(2);
      v.s.shift_left(e + 2);
      v.m_plus = BigNat(2);
    }
  }
}

// Scales v by a power of ten so that its first decimal digit comes next;
// returns the decimal exponent k of 0.d1d2... * 10^k. An estimate of k first,
// then the loops make it exact whatever rounding the estimate had.
int scale_decimal(ScaledValue& v, std::uint64_t significand, int exponent) {
  const double log10_2 = 0.30102999566398119521;
  const double log2_v = static_cast<double>(static_cast<int>(std::bit_width(significand)) - 1 + exponent);
  int k = static_cast<int>(std::ceil(log2_v * log10_2 - 1e-10));
  if (k >= 0) {
    v.s.multiply_pow10(k);
  } else {
    v.r.multiply_pow10(-k);
    v.m_plus.multiply_pow10(-k);
    v.m_minus.multiply_pow10(-k);
  }
  while (v.high_reaches(sum(v.r, v.m_plus), v.s)) {
    v.s.multiply_small(10);
    ++k;
  }
  for (;;) {
    BigNat high = sum(v.r, v.m_plus);
    high.multiply_small(10);
    if (v.high_reaches(high, v.s)) break;
    v.r.multiply_small(10);
    v.m_plus.multiply_small(10);
    v.m_minus.multiply_small(10);
    --k;
  }
  return k;
}

// The digits, until they or one more than the last lie inside the rounding
// interval; the last rounded to nearest (ties to even) when both do.
std::string generate_digits(ScaledValue& v) {
  std::string digits;
  for (;;) {
    v.r.multiply_small(10);
    v.m_plus.multiply_small(10);
    v.m_minus.multiply_small(10);
    int digit = 0;
    while (compare(v.r, v.s) >= 0) {
      v.r.subtract(v.s);
      ++digit;
    }
    const int low_compare = compare(v.r, v.m_minus);
    const bool low_done = v.even ? low_compare <= 0 : low_compare < 0;
    const bool high_done = v.high_reaches(sum(v.r, v.m_plus), v.s);
    if (!low_done && !high_done) {
      digits.push_back(static_cast<char>('0' + digit));
      continue;
    }
    if (low_done && high_done) {
      BigNat twice = v.r;
      twice.shift_left(1);
      const int c = compare(twice, v.s);
      if (c > 0 || (c == 0 && digit % 2 == 1)) ++digit;
    } else if (high_done) {
      ++digit;
    }
    digits.push_back(static_cast<char>('0' + digit));
    return digits;
  }
}

}  // namespace

DecimalDigits shortest_decimal(std::uint64_t significand, int exponent, const BinaryFloatFormat& format) {
  ScaledValue v;
  scale_binary(v, significand, exponent, format);
  DecimalDigits result;
  result.exponent = scale_decimal(v, significand, exponent);
  result.digits = generate_digits(v);
  return result;
}

// ---------------------------------------------------------------------------
// Decimal -> binary, exact: the decimal integer D and 10^e are built as big
// numbers; D * 10^e directly when e >= 0, otherwise D * 2^s / 10^-e with s
// large enough that the quotient carries more bits than the format, the
// remainder going into the sticky bit.

namespace {

// The digits without leading and trailing zeros, the exponent adjusted.
std::string_view significant_digits(std::string_view digits, std::int64_t& decimal_exponent) {
  std::size_t first = digits.find_first_not_of('0');
  if (first == std::string_view::npos) return {};
  digits.remove_prefix(first);
  std::size_t last = digits.find_last_not_of('0');
  decimal_exponent += static_cast<std::int64_t>(digits.size() - 1 - last);
  return digits.substr(0, last + 1);
}

BigNat big_from_digits(std::string_view digits) {
  if (digits.size() > max_decimal_digits) throw std::invalid_argument("decimal_to_binary: too many digits");
  BigNat number;
  std::size_t i = 0;
  while (i < digits.size()) {
    std::size_t chunk = std::min<std::size_t>(9, digits.size() - i);
    std::uint32_t value = 0;
    std::uint32_t scale = 1;
    for (std::size_t j = 0; j < chunk; ++j) {
      value = value * 10 + static_cast<std::uint32_t>(digits[i + j] - '0');
      scale *= 10;
    }
    number.multiply_small(scale);
    number.add_small(value);
    i += chunk;
  }
  return number;
}

}  // namespace

RoundedFloat decimal_to_binary(std::string_view digits, int decimal_exponent, const BinaryFloatFormat& format) {
  std::int64_t exponent = decimal_exponent;
  digits = significant_digits(digits, exponent);
  RoundedFloat result;
  if (digits.empty()) return result;
  const auto count = static_cast<std::int64_t>(digits.size());
  // Every value from 10^4933 up overflows every format; every value below
  // 10^-4952 (under half the smallest extended subnormal) rounds to zero.
  if (exponent + count > 4934) {
    result.overflow = true;
    return result;
  }
  if (exponent + count < -4951) return result;
  BigNat number = big_from_digits(digits);
  if (exponent >= 0) {
    number.multiply_pow10(static_cast<int>(exponent));
    return round_into(number, 0, false, format);
  }
  const auto power = static_cast<int>(-exponent);
  // 10^power < 2^bits_of_power; the quotient gets at least 67 bits.
  const std::int64_t bits_of_power = (std::int64_t{power} * 3322 + 999) / 1000 + 1;
  const std::int64_t shift =
      std::max<std::int64_t>(0, 68 + bits_of_power - static_cast<std::int64_t>(number.bit_length()));
  number.shift_left(static_cast<std::size_t>(shift));
  const bool inexact = number.divide_pow10(power);
  return round_into(number, -shift, inexact, format);
}

bool decimal_to_currency(std::string_view digits, int decimal_exponent, bool negative, std::int64_t& amount) {
  std::int64_t exponent = std::int64_t{decimal_exponent} + 4;  // in units of 1/10000
  digits = significant_digits(digits, exponent);
  amount = 0;
  if (digits.empty()) return true;
  const auto count = static_cast<std::int64_t>(digits.size());
  if (exponent + count > 20) return false;  // at least 10^19 units
  if (exponent + count < 0) return true;    // below 0.1 units: rounds to zero
  BigNat number = big_from_digits(digits);
  std::uint64_t magnitude = 0;
  if (exponent >= 0) {
    number.multiply_pow10(static_cast<int>(exponent));
    if (number.bit_length() > 64) return false;
    magnitude = number.bits_from(0);
  } else {
    // floor(2x / 10^p): its low bit is the half, the remainder the sticky bit.
    number.shift_left(1);
    const bool inexact = number.divide_pow10(static_cast<int>(-exponent));
    if (number.bit_length() > 65) return false;
    magnitude = number.bits_from(1);
    const bool half = number.bit(0);
    if (half && (inexact || (magnitude & 1) != 0)) {
      if (magnitude == ~std::uint64_t{0}) return false;
      ++magnitude;
    }
  }
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  if (magnitude > limit) return false;
  amount = negative ? static_cast<std::int64_t>(~magnitude + 1) : static_cast<std::int64_t>(magnitude);
  return true;
}

// ---------------------------------------------------------------------------
// The text form's notations.

using text_syntax::hex_text;

// ---------------------------------------------------------------------------
// Float notations.

// 0.d1d2... * 10^exponent written with '.', in fixed notation while the
// scientific exponent is -5 to 17, with "E+x"/"E-x" otherwise.
std::string decimal_text(const DecimalDigits& decimal, bool negative) {
  std::string text = negative ? "-" : "";
  const std::string& digits = decimal.digits;
  const auto count = static_cast<int>(digits.size());
  const int scientific = decimal.exponent - 1;
  if (scientific >= -5 && scientific <= 17) {
    if (decimal.exponent <= 0) {
      text += "0.";
      text.append(static_cast<std::size_t>(-decimal.exponent), '0');
      text += digits;
    } else if (decimal.exponent < count) {
      text += digits.substr(0, static_cast<std::size_t>(decimal.exponent));
      text += '.';
      text += digits.substr(static_cast<std::size_t>(decimal.exponent));
    } else {
      text += digits;
      text.append(static_cast<std::size_t>(decimal.exponent - count), '0');
      text += ".0";
    }
  } else {
    text += digits[0];
    text += '.';
    text += count > 1 ? digits.substr(1) : "0";
    text += scientific < 0 ? "E-" : "E+";
    text += std::to_string(scientific < 0 ? -scientific : scientific);
  }
  return text;
}

std::string extended_text(Extended80 value) {
  const bool negative = (value.sign_exponent & 0x8000u) != 0;
  const int exponent = value.sign_exponent & 0x7FFF;
  const std::uint64_t significand = value.significand;
  const std::string sign = negative ? "-" : "+";
  const bool integer_bit = (significand & extended_integer_bit) != 0;
  if (exponent == 0x7FFF) {
    if (significand == extended_integer_bit) return sign + "Inf";
    if (significand == extended_default_nan) return sign + "NaN";
    return sign + "NaN(" + hex_text(significand) + ")";
  }
  if ((exponent == 0 && integer_bit) || (exponent != 0 && !integer_bit)) {
    return sign + "Raw(" + hex_text(static_cast<std::uint64_t>(exponent)) + "," + hex_text(significand) + ")";
  }
  if (significand == 0) return negative ? "-0.0" : "0.0";
  const int binary_exponent = (exponent == 0 ? 1 : exponent) - 16446;
  return decimal_text(shortest_decimal(significand, binary_exponent, extended_format), negative);
}

// An IEEE single or double from its bits; `fraction_bits` 23 or 52.
std::string ieee_text(std::uint64_t bits, int fraction_bits, int exponent_bits, const BinaryFloatFormat& format,
                      char suffix) {
  const std::uint64_t fraction_mask = (std::uint64_t{1} << fraction_bits) - 1;
  const std::uint64_t exponent_mask = (std::uint64_t{1} << exponent_bits) - 1;
  const bool negative = ((bits >> (fraction_bits + exponent_bits)) & 1) != 0;
  const std::uint64_t exponent = (bits >> fraction_bits) & exponent_mask;
  const std::uint64_t fraction = bits & fraction_mask;
  const std::string sign = negative ? "-" : "+";
  std::string text;
  if (exponent == exponent_mask) {
    if (fraction == 0) {
      text = sign + "Inf";
    } else if (fraction == std::uint64_t{1} << (fraction_bits - 1)) {
      text = sign + "NaN";
    } else {
      text = sign + "NaN(" + hex_text(fraction) + ")";
    }
  } else if (exponent == 0 && fraction == 0) {
    text = negative ? "-0.0" : "0.0";
  } else {
    std::uint64_t significand = fraction;
    int binary_exponent = format.min_exponent;
    if (exponent != 0) {
      significand |= std::uint64_t{1} << fraction_bits;
      binary_exponent = static_cast<int>(exponent) - 1 + format.min_exponent;
    }
    text = decimal_text(shortest_decimal(significand, binary_exponent, format), negative);
  }
  text.push_back(suffix);
  return text;
}

// Encodes a rounded value in an IEEE format of `fraction_bits` fraction bits.
std::uint64_t ieee_bits(const RoundedFloat& rounded, bool negative, int fraction_bits, int exponent_bits,
                        const BinaryFloatFormat& format) {
  const std::uint64_t sign = negative ? std::uint64_t{1} << (fraction_bits + exponent_bits) : 0;
  const std::uint64_t exponent_mask = (std::uint64_t{1} << exponent_bits) - 1;
  if (rounded.overflow) return sign | (exponent_mask << fraction_bits);
  if (rounded.significand < (std::uint64_t{1} << fraction_bits)) return sign | rounded.significand;  // subnormal, zero
  const auto exponent = static_cast<std::uint64_t>(std::int64_t{rounded.exponent} - format.min_exponent + 1);
  return sign | (exponent << fraction_bits) | (rounded.significand & ((std::uint64_t{1} << fraction_bits) - 1));
}

Extended80 extended_bits(const RoundedFloat& rounded, bool negative) {
  const auto sign = static_cast<std::uint16_t>(negative ? 0x8000 : 0);
  if (rounded.overflow) return {extended_integer_bit, static_cast<std::uint16_t>(sign | 0x7FFF)};
  if (rounded.significand < extended_integer_bit) return {rounded.significand, sign};  // subnormal, zero
  return {rounded.significand, static_cast<std::uint16_t>(sign | (rounded.exponent + 16446))};
}

}  // namespace vcl::form::detail

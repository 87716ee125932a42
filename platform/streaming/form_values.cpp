#include "platform/streaming/form_values.hpp"

#include "platform/streaming/form_binary.hpp"

#include "platform/streaming/internal/float_decimal.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace vcl::form {

std::string value_type_name(std::uint8_t type_byte) {
  static constexpr std::array<std::string_view, max_value_type_byte + 1> names = {
      "vaNull",       "vaList",   "vaInt8",     "vaInt16",  "vaInt32",   "vaExtended", "vaString",
      "vaIdent",      "vaFalse",  "vaTrue",     "vaBinary", "vaSet",     "vaLString",  "vaNil",
      "vaCollection", "vaSingle", "vaCurrency", "vaDate",   "vaWString", "vaInt64",    "vaUTF8String"};
  if (type_byte <= max_value_type_byte) return std::string(names[type_byte]);
  return "type " + std::to_string(type_byte);
}

namespace {

constexpr std::uint64_t integer_bit = std::uint64_t{1} << 63;
constexpr int extended_bias_shift = 16446;  // value = significand * 2^(exponent field - 16446)

}  // namespace

// ---------------------------------------------------------------------------
// Extended <-> double.

Extended80 extended_from_double(double value) { return extended_from_double_bits(std::bit_cast<std::uint64_t>(value)); }

Extended80 extended_from_double_bits(std::uint64_t bits) {
  const auto sign = static_cast<std::uint16_t>((bits >> 48) & 0x8000u);
  const auto exponent = static_cast<int>((bits >> 52) & 0x7FF);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  if (exponent == 0x7FF) {  // infinity (fraction 0) or NaN: the payload moves up with the significand
    return {integer_bit | (fraction << 11), static_cast<std::uint16_t>(sign | 0x7FFF)};
  }
  if (exponent == 0) {
    if (fraction == 0) return {0, sign};
    // Subnormal: fraction * 2^-1074, normalised so that the integer bit is set.
    const int shift = 64 - static_cast<int>(std::bit_width(fraction));
    return {fraction << shift, static_cast<std::uint16_t>(sign | (extended_bias_shift - 1074 - shift))};
  }
  return {(integer_bit | (fraction << 11)), static_cast<std::uint16_t>(sign | (exponent + 16383 - 1023))};
}

double extended_to_double(Extended80 value) { return std::bit_cast<double>(extended_to_double_bits(value)); }

std::uint64_t extended_to_double_bits(Extended80 value) {
  const bool negative = (value.sign_exponent & 0x8000u) != 0;
  const int exponent = value.sign_exponent & 0x7FFF;
  const std::uint64_t sign_bit = negative ? integer_bit : 0;
  const std::uint64_t significand = value.significand;
  if (exponent == 0x7FFF) {
    const std::uint64_t fraction = significand & ~integer_bit;
    if (significand == integer_bit) return sign_bit | 0x7FF0000000000000u;  // infinity
    std::uint64_t payload = (fraction >> 11) & ((std::uint64_t{1} << 52) - 1);
    if (payload == 0) payload = std::uint64_t{1} << 51;  // quiet NaN when the payload bits do not survive
    return sign_bit | 0x7FF0000000000000u | payload;
  }
  if (significand == 0) return sign_bit;
  // A normal extended that a normal double holds exactly (what a double
  // written as an extended reads back as, a form's dates among them): its
  // 53 high significand bits and its exponent as they are, with no rounding.
  const int double_exponent = exponent - 16383 + 1023;
  if ((significand & integer_bit) != 0 && (significand & 0x7FF) == 0 && double_exponent >= 1 &&
      double_exponent <= 2046) {
    return sign_bit | (static_cast<std::uint64_t>(double_exponent) << 52) |
           ((significand >> 11) & ((std::uint64_t{1} << 52) - 1));
  }
  // Finite: significand * 2^(exponent - 16446), exponent 0 counting as 1.
  const int binary_exponent = std::max(exponent, 1) - extended_bias_shift;
  const detail::RoundedFloat rounded = detail::round_binary(significand, binary_exponent, detail::double_format);
  if (rounded.overflow) return sign_bit | 0x7FF0000000000000u;
  std::uint64_t bits = 0;
  if (rounded.significand >= (std::uint64_t{1} << 52)) {
    bits = (static_cast<std::uint64_t>(rounded.exponent + 1075) << 52) |
           (rounded.significand & ((std::uint64_t{1} << 52) - 1));
  } else {
    bits = rounded.significand;  // subnormal or zero
  }
  return sign_bit | bits;
}

// ---------------------------------------------------------------------------
// Values.

Value Value::make_integer(std::int64_t value) {
  Value result;
  result.type = smallest_integer_type(value);
  result.integer = value;
  return result;
}

Value Value::make_integer(ValueType integer_type, std::int64_t value) {
  bool fits = false;
  switch (integer_type) {
    case ValueType::vaInt8:
      fits = value >= INT8_MIN && value <= INT8_MAX;
      break;
    case ValueType::vaInt16:
      fits = value >= INT16_MIN && value <= INT16_MAX;
      break;
    case ValueType::vaInt32:
      fits = value >= INT32_MIN && value <= INT32_MAX;
      break;
    case ValueType::vaInt64:
      fits = true;
      break;
    default:
      throw std::invalid_argument("Value::make_integer: not an integer type");
  }
  if (!fits) throw std::invalid_argument("Value::make_integer: value does not fit the type");
  Value result;
  result.type = integer_type;
  result.integer = value;
  return result;
}

Value Value::make_extended(Extended80 value) {
  Value result;
  result.type = ValueType::vaExtended;
  result.extended = value;
  return result;
}

Value Value::make_extended(double value) { return make_extended(extended_from_double(value)); }

Value Value::make_single(float value) { return make_single_bits(std::bit_cast<std::uint32_t>(value)); }

Value Value::make_single_bits(std::uint32_t bits) {
  Value result;
  result.type = ValueType::vaSingle;
  result.single_bits = bits;
  return result;
}

Value Value::make_currency(std::int64_t amount_times_10000) {
  Value result;
  result.type = ValueType::vaCurrency;
  result.integer = amount_times_10000;
  return result;
}

Value Value::make_date(double value) { return make_date_bits(std::bit_cast<std::uint64_t>(value)); }

Value Value::make_date_bits(std::uint64_t bits) {
  Value result;
  result.type = ValueType::vaDate;
  result.date_bits = bits;
  return result;
}

Value Value::make_string(std::string text) {
  Value result;
  result.type = text.size() <= 255 ? ValueType::vaString : ValueType::vaLString;
  result.bytes = std::move(text);
  return result;
}

Value Value::make_wide_string(std::u16string text) {
  Value result;
  result.type = ValueType::vaWString;
  result.wide = std::move(text);
  return result;
}

Value Value::make_utf8_string(std::string utf8) {
  Value result;
  result.type = ValueType::vaUTF8String;
  result.bytes = std::move(utf8);
  return result;
}

Value Value::make_ident(std::string name) {
  Value result;
  result.type = ValueType::vaIdent;
  result.bytes = std::move(name);
  return result;
}

Value Value::make_binary(std::string data) {
  Value result;
  result.type = ValueType::vaBinary;
  result.bytes = std::move(data);
  return result;
}

Value Value::make_set(const std::vector<std::string>& element_names) {
  Value result;
  result.type = ValueType::vaSet;
  result.elements = SetElements(element_names);
  return result;
}

Value Value::make_boolean(bool value) {
  Value result;
  result.type = value ? ValueType::vaTrue : ValueType::vaFalse;
  return result;
}

Value Value::make_nil() { return Value{}; }

void SetElements::push_back(std::string_view name) {
  if (name.size() < 0xFF) {
    packed_.push_back(static_cast<char>(name.size()));
  } else {
    packed_.push_back(static_cast<char>(0xFF));
    const auto length = static_cast<std::uint32_t>(name.size());
    for (int shift = 0; shift < 32; shift += 8) packed_.push_back(static_cast<char>((length >> shift) & 0xFF));
  }
  packed_.append(name);
  ++count_;
}

void SetElements::const_iterator::read(std::size_t at) {
  at_ = std::min(at, packed_.size());
  if (at_ == packed_.size()) {
    name_ = {};
    return;
  }
  std::size_t i = at_;
  std::size_t length = static_cast<unsigned char>(packed_[i++]);
  if (length == 0xFF) {
    length = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      length |= static_cast<std::size_t>(static_cast<unsigned char>(packed_[i++])) << shift;
    }
  }
  name_ = packed_.substr(i, length);
  next_ = i + length;
}

void Value::clear_contents() {
  bytes.clear();
  wide.clear();
  elements.clear();
}

bool Value::is_float() const {
  return type == ValueType::vaExtended || type == ValueType::vaSingle || type == ValueType::vaCurrency ||
         type == ValueType::vaDate;
}

float Value::single() const { return std::bit_cast<float>(single_bits); }

double Value::date() const { return std::bit_cast<double>(date_bits); }

std::string SourcePosition::describe() const {
  return (unit == Unit::byte ? "byte " : "line ") + std::to_string(number);
}

void FormHandler::begin_component(const ComponentHeader&, SourcePosition) {}
void FormHandler::property(std::string_view, SourcePosition) {}
void FormHandler::scalar(const Value&, SourcePosition) {}
void FormHandler::begin_list(SourcePosition) {}
void FormHandler::end_list(SourcePosition) {}
void FormHandler::begin_collection(SourcePosition) {}
void FormHandler::begin_item(const std::optional<Value>&, SourcePosition) {}
void FormHandler::end_item(SourcePosition) {}
void FormHandler::end_collection(SourcePosition) {}
void FormHandler::end_properties(SourcePosition) {}
void FormHandler::end_component(SourcePosition) {}
bool FormHandler::skips_properties(SourcePosition) { return false; }
bool FormHandler::skips_contents(SourcePosition) { return false; }
void FormHandler::counted(std::size_t, SourcePosition) {}
void FormHandler::binary_properties(std::string_view bytes) { read_binary_properties(bytes, *this); }
void FormHandler::binary_components(std::string_view bytes) { read_binary_components(bytes, *this); }

namespace detail {

void rethrow_at(SourcePosition where) {
  try {
    throw;
  } catch (const EWriteError& error) {
    throw EWriteError(where, error.what());
  } catch (const vcl::Exception& error) {
    throw EReadError(where, error.what());
  }
}

}  // namespace detail
}  // namespace vcl::form

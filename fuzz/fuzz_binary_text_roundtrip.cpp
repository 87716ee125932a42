// Binary -> text -> binary. For every binary B that the reader accepts, the
// text writer either refuses it with EWriteError (a name or identifier that is
// no identifier of the text form, an ident value True/False/nil, a set
// element that is neither identifier nor digits, inherited and inline
// together, invalid UTF-8), or gives a text T with
//   - form_text_to_binary(T) == canonical(B), where canonical(B) is B with
//     the types that the text form does not record chosen again, as reading
//     text chooses them: every integer (values, child positions, item orders)
//     in its smallest type; every string (string, long string, wide string,
//     UTF-8 string) as a string of up to 255 characters, a long string beyond,
//     and a wide string when a code above 255 occurs. Everything else,
//     including all 80 bits of every extended value and the bytes of every
//     single, date and currency, comes back exactly;
//   - form_binary_to_text(form_text_to_binary(T)) == T.
// And the start of every string that a view shows (value_head) is its first
// characters as the text form counts them, from its UTF-16 form decoded
// here, a pair of code units never split; nothing for invalid UTF-8.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/streaming/form_binary.hpp"
#include "platform/streaming/form_convert.hpp"
#include "platform/streaming/form_text.hpp"
#include "platform/streaming/form_value_head.hpp"

namespace {

using vcl::form::Value;
using vcl::form::ValueType;

// Strict UTF-8 to UTF-16, written separately from the converter's own.
std::optional<std::u16string> decode_utf8(std::string_view text) {
  std::u16string units;
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const std::size_t length = byte < 0x80                   ? 1
                               : byte >= 0xC2 && byte < 0xE0 ? 2
                               : byte >= 0xE0 && byte < 0xF0 ? 3
                               : byte >= 0xF0 && byte < 0xF5 ? 4
                                                             : 0;
    if (length == 0 || i + length > text.size()) return std::nullopt;
    std::uint32_t code = length == 1 ? byte : byte & (0x7Fu >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      code = code << 6 | (next & 0x3Fu);
    }
    static constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) return std::nullopt;
    if (code >= 0x10000) {
      units.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(code));
    }
    i += length;
  }
  return units;
}

Value canonical_string(const std::u16string& units) {
  std::string bytes;
  for (char16_t unit : units) {
    if (unit > 255) return Value::make_wide_string(units);
    bytes.push_back(static_cast<char>(unit));
  }
  return Value::make_string(std::move(bytes));
}

Value canonical(const Value& value) {
  if (value.is_integer()) return Value::make_integer(value.integer);
  switch (value.type) {
    case ValueType::vaString:
    case ValueType::vaLString:
      return Value::make_string(value.bytes);
    case ValueType::vaWString:
      return canonical_string(value.wide);
    case ValueType::vaUTF8String:
      if (auto units = decode_utf8(value.bytes)) return canonical_string(*units);
      return value;  // the text writer refuses it
    default:
      return value;
  }
}

// A string value's characters as UTF-16 code units; nothing for another
// value and for invalid UTF-8.
std::optional<std::u16string> string_units(const Value& value) {
  switch (value.type) {
    case ValueType::vaString:
    case ValueType::vaLString: {
      std::u16string units;
      for (const char c : value.bytes) units.push_back(static_cast<unsigned char>(c));
      return units;
    }
    case ValueType::vaWString:
      return value.wide;
    case ValueType::vaUTF8String:
      return decode_utf8(value.bytes);
    default:
      return std::nullopt;
  }
}

void check_head(const Value& value) {
  if (value.type != ValueType::vaString && value.type != ValueType::vaLString && value.type != ValueType::vaWString &&
      value.type != ValueType::vaUTF8String) {
    return;
  }
  const std::optional<std::u16string> units = string_units(value);
  const auto start = vcl::form::value_head(value, 3);
  if (start.has_value() != units.has_value()) __builtin_trap();
  if (!units) return;
  if (start->length != units->size() || start->head.type != value.type) __builtin_trap();
  std::size_t shown = std::min<std::size_t>(3, units->size());
  if (shown < units->size() && ((*units)[shown - 1] & 0xFC00) == 0xD800 && ((*units)[shown] & 0xFC00) == 0xDC00) {
    --shown;
  }
  if (string_units(start->head) != units->substr(0, shown)) __builtin_trap();
}

// Writes the canonical form of what it reads.
class Canonicaliser : public vcl::form::BinaryFormWriter {
 public:
  using BinaryFormWriter::BinaryFormWriter;
  void begin_component(const vcl::form::ComponentHeader& header, vcl::form::SourcePosition where) override {
    vcl::form::ComponentHeader copy = header;
    if (copy.child_position) copy.child_position = canonical(*copy.child_position);
    BinaryFormWriter::begin_component(copy, where);
  }
  void scalar(const Value& value, vcl::form::SourcePosition where) override {
    check_head(value);
    BinaryFormWriter::scalar(canonical(value), where);
  }
  void begin_item(const std::optional<Value>& order, vcl::form::SourcePosition where) override {
    BinaryFormWriter::begin_item(order ? std::optional<Value>(canonical(*order)) : std::nullopt, where);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string expected;
  vcl::StringSink expected_sink(expected);
  Canonicaliser canonicaliser(expected_sink);
  try {
    vcl::form::read_binary_form(input, canonicaliser);
  } catch (const vcl::form::EReadError&) {
    return 0;
  }
  std::string text;
  try {
    text = vcl::form::form_binary_to_text(input);
  } catch (const vcl::form::EWriteError&) {
    return 0;
  }
  const std::string back = vcl::form::form_text_to_binary(text);
  if (back != expected) __builtin_trap();
  if (vcl::form::form_binary_to_text(back) != text) __builtin_trap();
  return 0;
}

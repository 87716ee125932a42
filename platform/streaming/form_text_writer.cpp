#include "platform/streaming/form_text.hpp"
#include "platform/streaming/form_value_head.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <iterator>

#include "platform/rtl/internal/text_encoding.hpp"
#include "platform/streaming/internal/float_decimal.hpp"
#include "platform/streaming/internal/text_syntax.hpp"

namespace vcl::form {
namespace {

using namespace text_syntax;
using detail::extended_text;
using detail::ieee_text;
using vcl::detail::utf8_to_utf16;

std::string currency_text(std::int64_t amount) {
  const bool negative = amount < 0;
  const std::uint64_t magnitude =
      negative ? ~static_cast<std::uint64_t>(amount) + 1 : static_cast<std::uint64_t>(amount);
  std::string text = negative ? "-" : "";
  text += std::to_string(magnitude / 10000);
  text += '.';
  std::string fraction = std::to_string(magnitude % 10000);
  fraction.insert(0, 4 - fraction.size(), '0');
  while (fraction.size() > 1 && fraction.back() == '0') fraction.pop_back();
  text += fraction;
  text += 'c';
  return text;
}

[[noreturn, gnu::noinline, gnu::cold]] void cannot_write(std::string_view what, std::string_view name) {
  throw EWriteError(std::string(what) + " " + quoted_for_message(name) + " cannot be written as text");
}

// An identifier value as it stands; one that is not an identifier, or that
// would read back as True, False or nil, cannot be written.
std::string identifier_text(const std::string& identifier) {
  if (!is_dotted_identifier(identifier) || is_word(identifier, "true") || is_word(identifier, "false") ||
      is_word(identifier, "nil")) {
    throw EWriteError("Identifier " + quoted_for_message(identifier) + " cannot be written as text");
  }
  return identifier;
}

// ---------------------------------------------------------------------------
}  // namespace

// ---------------------------------------------------------------------------
// The writer.

TextFormWriter::TextFormWriter(ByteSink& out, LineEnding line_ending)
    : out_(out), newline_(line_ending == LineEnding::crlf ? "\r\n" : "\n") {}

void TextFormWriter::write_indent(int level) { out_.write_fill(' ', 2 * static_cast<std::size_t>(level)); }

void TextFormWriter::write_newline() { out_.write(newline_); }

// `before`, the indentation of `level`, `text` and `after`: in one append
// where they make a short line, as most do (for pieces this short the calls
// to append cost more than their bytes).
inline void TextFormWriter::write_indented(std::string_view before, int level, std::string_view text,
                                           std::string_view after) {
  const std::size_t width = 2 * static_cast<std::size_t>(level);
  char line[160];
  const std::size_t size = before.size() + width + text.size() + after.size();
  if (size > sizeof line) {
    out_.write(before);
    write_indent(level);
    out_.write(text);
    out_.write(after);
    return;
  }
  char* end = std::copy(before.begin(), before.end(), line);
  end = std::fill_n(end, width, ' ');
  end = std::copy(text.begin(), text.end(), end);
  std::copy(after.begin(), after.end(), end);
  out_.write(std::string_view(line, size));
}

namespace {
[[noreturn, gnu::noinline, gnu::cold]] void outside_a_component(std::string_view event) {
  throw EWriteError("Unexpected " + std::string(event) + " outside a component");
}
}  // namespace

const TextFormWriter::Frame& TextFormWriter::top(std::string_view event) const {
  if (frames_.empty()) outside_a_component(event);
  return frames_.back();
}

void TextFormWriter::begin_component(const ComponentHeader& header, SourcePosition) {
  int level = 0;
  if (!frames_.empty()) {
    if (frames_.back().kind != FrameKind::component || property_pending_) {
      throw EWriteError("Unexpected component inside a property value");
    }
    level = frames_.back().level + 1;
  }
  const bool inherited = (header.flags & ffInherited) != 0;
  const bool is_inline = (header.flags & ffInline) != 0;
  if (inherited && is_inline) throw EWriteError("A component both inherited and inline cannot be written as text");
  if (!is_dotted_identifier(header.class_name)) {
    throw EWriteError("Class name " + quoted_for_message(header.class_name) + " cannot be written as text");
  }
  if (!header.component_name.empty() && !is_dotted_identifier(header.component_name)) {
    throw EWriteError("Component name " + quoted_for_message(header.component_name) + " cannot be written as text");
  }
  if (header.child_position && !header.child_position->is_integer()) {
    throw EWriteError("Child position is not an integer");
  }
  write_indent(level);
  out_.write(inherited ? "inherited " : is_inline ? "inline " : "object ");
  if (!header.component_name.empty()) {
    out_.write(header.component_name);
    out_.write(": ");
  }
  out_.write(header.class_name);
  if (header.child_position) {
    out_.write(" [");
    out_.write(std::to_string(header.child_position->integer));
    out_.write(']');
  }
  write_newline();
  frames_.push_back({FrameKind::component, level});
}

void TextFormWriter::property(std::string_view name, SourcePosition) {
  const Frame& frame = top("property");
  if ((frame.kind != FrameKind::component && frame.kind != FrameKind::item) || property_pending_) {
    throw EWriteError("Unexpected property inside a value");
  }
  // Where a keyword ends the properties, a property of that name would read
  // back as the keyword.
  const bool reads_as_keyword =
      is_word(name, "end") || (frame.kind == FrameKind::component && is_component_keyword(name));
  if (!is_dotted_identifier(name) || reads_as_keyword) cannot_write("Property name", name);
  property_level_ = frame.level + 1;
  write_indented({}, property_level_, name, " = ");
  property_pending_ = true;
}

// Starts a value on its line; returns the level of that line.
int TextFormWriter::start_value() {
  const Frame& frame = top("value");
  if (frame.kind == FrameKind::list) {
    write_newline();
    write_indent(frame.level);
    return frame.level;
  }
  if (!property_pending_) throw EWriteError("Unexpected value without a property");
  property_pending_ = false;
  return property_level_;
}

// A value is complete: a property's line ends, a list value needs nothing.
void TextFormWriter::finish_value() {
  if (top("value").kind != FrameKind::list) write_newline();
}

void TextFormWriter::scalar(const Value& value, SourcePosition) {
  const int level = start_value();
  if (value.is_integer()) {
    // The commonest value: its digits and the line's end in one append.
    char digits[32];
    char* end = std::to_chars(std::begin(digits), std::end(digits), value.integer).ptr;
    if (top("value").kind != FrameKind::list) {
      if (newline_.size() == 2) *end++ = '\r';
      *end++ = '\n';
    }
    out_.write(std::string_view(std::begin(digits), end));
    return;
  }
  write_scalar(value, level);
  finish_value();
}

void TextFormWriter::begin_list(SourcePosition) {
  const int level = start_value();
  out_.write('(');
  frames_.push_back({FrameKind::list, level + 1});
}

void TextFormWriter::end_list(SourcePosition) {
  if (top("end of list").kind != FrameKind::list) throw EWriteError("Unexpected end of list");
  out_.write(')');
  frames_.pop_back();
  finish_value();
}

void TextFormWriter::begin_collection(SourcePosition) {
  const int level = start_value();
  out_.write('<');
  frames_.push_back({FrameKind::collection, level + 1});
}

void TextFormWriter::begin_item(const std::optional<Value>& order, SourcePosition) {
  const Frame& frame = top("collection item");
  if (frame.kind != FrameKind::collection) throw EWriteError("Unexpected collection item outside a collection");
  if (order && !order->is_integer()) throw EWriteError("Item order is not an integer");
  if (order) {
    write_indented(newline_, frame.level, "item", " [");
    out_.write(std::to_string(order->integer));
    out_.write(']');
    write_newline();
  } else {
    write_indented(newline_, frame.level, "item", newline_);
  }
  frames_.push_back({FrameKind::item, frame.level});
}

void TextFormWriter::end_item(SourcePosition) {
  const Frame& frame = top("end of item");
  if (frame.kind != FrameKind::item || property_pending_) throw EWriteError("Unexpected end of item");
  write_indented({}, frame.level, "end", {});
  frames_.pop_back();
}

void TextFormWriter::end_collection(SourcePosition) {
  if (top("end of collection").kind != FrameKind::collection) throw EWriteError("Unexpected end of collection");
  out_.write('>');
  frames_.pop_back();
  finish_value();
}

void TextFormWriter::end_properties(SourcePosition) {
  if (top("end of properties").kind != FrameKind::component || property_pending_) {
    throw EWriteError("Unexpected end of properties");
  }
}

void TextFormWriter::end_component(SourcePosition) {
  const Frame& frame = top("end of component");
  if (frame.kind != FrameKind::component || property_pending_) throw EWriteError("Unexpected end of component");
  write_indented({}, frame.level, "end", newline_);
  frames_.pop_back();
}

// Quoted runs of the characters written as they are and #n codes for the
// others; more than 64 characters start on the next line, one level deeper,
// and a line ends with " +" after every 64 characters. As the platform's IDE
// wrote them, a string of bytes has every byte from 32 up (the quote aside)
// in the quotes, those of 128 to 255 in the form's 8-bit code page; a wide
// string only the characters 32 to 126.
template <typename Unit>
void TextFormWriter::write_string(const Unit* units, std::size_t count, int level) {
  if (count == 0) {
    out_.write("''");
    return;
  }
  StringLayout layout{0, 0, false, level};
  begin_string(count, layout);
  write_string_part(units, count, layout);
  end_string(layout);
}

// A string of `count` characters (at least one) starts.
void TextFormWriter::begin_string(std::size_t count, StringLayout& layout) {
  if (count > string_line_length) {
    write_newline();
    write_indent(layout.level + 1);
  }
}

// The next `count` characters of the string; a quoted run may go on into
// the next part.
template <typename Unit>
void TextFormWriter::write_string_part(const Unit* units, std::size_t count, StringLayout& layout) {
  constexpr std::uint32_t last_plain = sizeof(Unit) == 1 ? 255 : 126;
  auto plain = [](std::uint32_t code) { return code >= 32 && code <= last_plain && code != '\''; };
  auto code_of = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<Unit>>(units[i]));
  };
  std::size_t i = 0;
  while (i < count) {
    const std::size_t at = layout.written + i;
    if (at - layout.line_start >= string_line_length) {
      if (layout.quoted) out_.write('\'');
      layout.quoted = false;
      out_.write(" +");
      write_newline();
      write_indent(layout.level + 1);
      layout.line_start = at;
    }
    const std::uint32_t code = code_of(i);
    if (plain(code)) {
      if (!layout.quoted) out_.write('\'');
      layout.quoted = true;
      // The run of plain characters up to the line's end or the part's end.
      const std::size_t limit = std::min(count, i + (string_line_length - (at - layout.line_start)));
      std::size_t end = i + 1;
      while (end < limit && plain(code_of(end))) ++end;
      if constexpr (sizeof(Unit) == 1) {
        out_.write(std::string_view(units + i, end - i));
      } else {
        // At most a line's characters: narrowed into one write.
        char narrow[string_line_length];
        char* next = narrow;
        for (; i < end; ++i) *next++ = static_cast<char>(code_of(i));
        out_.write(std::string_view(narrow, next));
      }
      i = end;
    } else {
      if (layout.quoted) out_.write('\'');
      layout.quoted = false;
      char digits[8] = {'#'};
      const auto written = std::to_chars(digits + 1, std::end(digits), code);
      out_.write(std::string_view(digits, written.ptr));
      ++i;
    }
  }
  layout.written += count;
}

void TextFormWriter::end_string(StringLayout& layout) {
  if (layout.quoted) out_.write('\'');
  layout.quoted = false;
}

// Hex digits in braces: data shorter than a full line on the property's
// line, longer data on lines of their own, 64 digits each, one level deeper.
void TextFormWriter::write_binary(std::string_view data, int level) {
  static constexpr char hex_digits[] = "0123456789ABCDEF";
  out_.write('{');
  if (data.size() < binary_line_bytes) {
    for (const char c : data) {
      const auto byte = static_cast<unsigned char>(c);
      out_.write(hex_digits[byte >> 4]);
      out_.write(hex_digits[byte & 0xF]);
    }
    out_.write('}');
    return;
  }
  for (std::size_t start = 0; start < data.size(); start += binary_line_bytes) {
    write_newline();
    write_indent(level + 1);
    const std::size_t end = std::min(data.size(), start + binary_line_bytes);
    char line[2 * binary_line_bytes];
    char* digit = line;
    for (std::size_t i = start; i < end; ++i) {
      const auto byte = static_cast<unsigned char>(data[i]);
      *digit++ = hex_digits[byte >> 4];
      *digit++ = hex_digits[byte & 0xF];
    }
    out_.write(std::string_view(line, digit));
  }
  out_.write('}');
}

// The element names in brackets, separated by ", ": all of them checked
// before any is written.
void TextFormWriter::write_set(const SetElements& elements) {
  for (const std::string_view element : elements) {
    if (!is_dotted_identifier(element) && !is_digit_run(element)) {
      throw EWriteError("Set element " + quoted_for_message(element) + " cannot be written as text");
    }
  }
  out_.write('[');
  bool first = true;
  for (const std::string_view element : elements) {
    if (!first) out_.write(", ");
    first = false;
    out_.write(element);
  }
  out_.write(']');
}

namespace {

// UTF-8 bytes decoded a part at a time, each part ending before the first
// byte of a character, so that a long string is not held whole as UTF-16 too.
constexpr std::size_t utf8_part_size = std::size_t{16} * 1024;

std::size_t utf8_part_end(std::string_view bytes, std::size_t start) {
  std::size_t end = std::min(bytes.size(), start + utf8_part_size);
  while (end < bytes.size() && end > start && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80) --end;
  return end == start ? std::min(bytes.size(), start + utf8_part_size) : end;
}

[[noreturn, gnu::noinline, gnu::cold]] void not_utf8(std::string_view bytes) {
  throw EWriteError("String " + quoted_for_message(bytes) + " is not valid UTF-8");
}

}  // namespace

// A UTF-8 string is written as the UTF-16 characters it encodes: a long one
// checked and counted a part at a time, then written a part at a time.
void TextFormWriter::write_utf8_string(std::string_view bytes, int level) {
  std::u16string units;
  if (bytes.size() <= utf8_part_size) {
    if (!utf8_to_utf16(bytes, units)) not_utf8(bytes);
    write_string(units.data(), units.size(), level);
    return;
  }
  std::size_t count = 0;
  for (std::size_t start = 0; start < bytes.size();) {
    const std::size_t end = utf8_part_end(bytes, start);
    if (!utf8_to_utf16(bytes.substr(start, end - start), units)) not_utf8(bytes);
    count += units.size();
    start = end;
  }
  StringLayout layout{0, 0, false, level};
  begin_string(count, layout);
  for (std::size_t start = 0; start < bytes.size();) {
    const std::size_t end = utf8_part_end(bytes, start);
    utf8_to_utf16(bytes.substr(start, end - start), units);
    write_string_part(units.data(), units.size(), layout);
    start = end;
  }
  end_string(layout);
}

std::optional<ValueHead> value_head(const Value& value, std::size_t count) {
  ValueHead result;
  result.head.type = value.type;
  switch (value.type) {
    case ValueType::vaString:
    case ValueType::vaLString:
      result.head.bytes.assign(value.bytes, 0, std::min(count, value.bytes.size()));
      result.length = value.bytes.size();
      return result;
    case ValueType::vaWString: {
      const std::u16string& units = value.wide;
      std::size_t end = std::min(count, units.size());
      if (end > 0 && end < units.size() && (units[end - 1] & 0xFC00) == 0xD800 && (units[end] & 0xFC00) == 0xDC00) {
        --end;
      }
      result.head.wide.assign(units, 0, end);
      result.length = units.size();
      return result;
    }
    case ValueType::vaUTF8String: {
      // Checked and counted a part at a time, as the writer does.
      const std::string_view bytes = value.bytes;
      std::u16string units;
      for (std::size_t start = 0; start < bytes.size();) {
        const std::size_t end = utf8_part_end(bytes, start);
        if (!utf8_to_utf16(bytes.substr(start, end - start), units)) return std::nullopt;
        result.length += units.size();
        start = end;
      }
      // Valid UTF-8: each lead byte tells its character's bytes, and one
      // of four bytes is two UTF-16 code units.
      std::size_t end = 0;
      for (std::size_t shown = 0; end < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[end]);
        const std::size_t size = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        shown += size == 4 ? 2 : 1;
        if (shown > count) break;
        end += size;
      }
      result.head.bytes.assign(bytes.substr(0, end));
      return result;
    }
    case ValueType::vaSet:
      for (const std::string_view element : value.elements) {
        if (!is_dotted_identifier(element) && !is_digit_run(element)) return std::nullopt;
        if (result.length++ < count) result.head.elements.push_back(element);
      }
      return result;
    default:
      return std::nullopt;
  }
}

void TextFormWriter::write_scalar(const Value& value, int level) {
  switch (value.type) {
    case ValueType::vaInt8:
    case ValueType::vaInt16:
    case ValueType::vaInt32:
    case ValueType::vaInt64: {
      char digits[24];
      const auto written = std::to_chars(std::begin(digits), std::end(digits), value.integer);
      out_.write(std::string_view(std::begin(digits), written.ptr));
      return;
    }
    case ValueType::vaExtended:
      out_.write(extended_text(value.extended));
      return;
    case ValueType::vaSingle:
      out_.write(ieee_text(value.single_bits, 23, 8, detail::single_format, 's'));
      return;
    case ValueType::vaDate:
      out_.write(ieee_text(value.date_bits, 52, 11, detail::double_format, 'd'));
      return;
    case ValueType::vaCurrency:
      out_.write(currency_text(value.integer));
      return;
    case ValueType::vaString:
    case ValueType::vaLString:
      write_string(value.bytes.data(), value.bytes.size(), level);
      return;
    case ValueType::vaWString:
      write_string(value.wide.data(), value.wide.size(), level);
      return;
    case ValueType::vaUTF8String:
      write_utf8_string(value.bytes, level);
      return;
    case ValueType::vaIdent:
      out_.write(identifier_text(value.bytes));
      return;
    case ValueType::vaFalse:
      out_.write("False");
      return;
    case ValueType::vaTrue:
      out_.write("True");
      return;
    case ValueType::vaNil:
      out_.write("nil");
      return;
    case ValueType::vaBinary:
      write_binary(value.bytes, level);
      return;
    case ValueType::vaSet:
      write_set(value.elements);
      return;
    case ValueType::vaNull:
    case ValueType::vaList:
    case ValueType::vaCollection:
      break;
  }
  throw EWriteError("Not a scalar value: " + value_type_name(static_cast<std::uint8_t>(value.type)));
}

}  // namespace vcl::form

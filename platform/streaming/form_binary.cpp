/*
 * Converts between the binary form of component trees and streaming events. BinaryReader walks the
 * bytes by recursive descent from one shared position and reports what it finds to a FormHandler,
 * while BinaryFormWriter takes matching calls and appends the bytes to its output. A component
 * runs in fixed order: header, properties, a zero byte, child components, another zero byte.
 * Lists, collections and items end with a zero byte too, so the reader's loops peek at one byte to
 * decide whether to go on. The writer's begin and end calls must therefore be paired and arrive in
 * that same order.
 */
#include "platform/streaming/form_binary.hpp"

#include <algorithm>
#include <cstring>

#include "platform/rtl/internal/byte_reader.hpp"

namespace vcl::form {
namespace {

constexpr std::string_view signature = "TPF0";

// The unit is singular for exactly one, so 1 gives "1 byte" while 0 and 2 give "0 bytes" and "2
// bytes".
std::string count_of(std::size_t count, std::string_view unit) {
  return std::to_string(count) + " " + std::string(unit) + (count == 1 ? "" : "s");
}

// The binary form's errors: EReadError at a byte offset. Out of line and
// cold, so that the checks before every read stay a compare and a branch.
struct BinaryFormErrors {
  [[noreturn, gnu::noinline, gnu::cold]] void fail_at(std::size_t offset, const std::string& message) const {
    throw EReadError(SourcePosition::at_byte(offset), message);
  }
  // For a four-byte field with two bytes left, the message ends in "(needs 4 bytes, 2 left)".
  [[noreturn, gnu::noinline, gnu::cold]] void cut_short(std::size_t offset, std::string_view what, std::size_t needed,
                                                        std::size_t left) const {
    fail_at(offset, "Unexpected end of data reading " + std::string(what) + " (needs " + count_of(needed, "byte") +
                        ", " + std::to_string(left) + " left)");
  }
};

// Reads one binary form; every read first checks the bytes that remain.
class BinaryReader {
 public:
  // The handler is held by reference, so it must outlive the reader.
  BinaryReader(std::string_view bytes, FormHandler& handler) : in_(bytes, BinaryFormErrors{}), handler_(handler) {}

  void read_form() {
    // Checked before any parsing, so an oversized form produces no events at all.
    if (in_.size() > max_form_size) {
      fail_at(0, "Form of " + std::to_string(in_.size()) + " bytes exceeds the limit of " +
                     std::to_string(max_form_size) + " bytes");
    }
    // The size is tested first so that input shorter than four bytes gets the signature error
    // instead of an unexpected end of data. Taking the characters also moves the position to the
    // root component.
    if (in_.size() < signature.size() || in_.chars(signature.size(), "signature") != signature) {
      fail_at(0, "Invalid binary form signature (expected TPF0)");
    }
    // Levels count from 1, so the root component itself uses up one level of the nesting limit.
    read_component(1);
    // A form holds exactly one root; bytes after its last end marker are refused, although the
    // root's events have already been delivered by then.
    if (!in_.at_end()) {
      fail_at(in_.position(), "Unexpected data after the root component (" + count_of(in_.left(), "byte") + ")");
    }
  }

  // Bare properties with no signature and no closing zero byte: the end of the data ends them.
  // Empty input gives no events. Depth 1 matches properties directly inside a root component.
  void read_properties() {
    while (!in_.at_end()) read_property(1);
  }

  // Components laid end to end without a signature, each treated as a root at depth 1. Empty input
  // gives no events.
  void read_components() {
    while (!in_.at_end()) read_component(1);
  }

 private:
  [[noreturn]] void fail_at(std::size_t offset, const std::string& message) const { in_.fail_at(offset, message); }

  SourcePosition here() const { return SourcePosition::at_byte(in_.position()); }

  std::uint8_t peek(std::string_view what) const { return in_.peek_u8(what); }
  std::uint8_t read_byte(std::string_view what) { return in_.u8(what); }
  template <typename T>
  T read_little_endian(std::string_view what) {
    return in_.little_endian<T>(what);
  }

  // A length byte and that many bytes.
  std::string_view read_short_string(std::string_view what) {
    // The offset of the length byte is kept for the error. A length byte of 10 with 3 bytes after
    // it is reported at that length byte, as 10 bytes running past the end with 3 left.
    const std::size_t start = in_.position();
    const std::size_t length = read_byte(what);
    if (in_.left() < length) runs_past_the_end(start, what, length, "byte");
    return in_.chars(length, what);
  }

  // A 4-byte count of `unit`-byte units and the units.
  std::string_view read_long_data(std::size_t unit, std::string_view what) {
    const std::size_t start = in_.position();
    const std::uint32_t count = read_little_endian<std::uint32_t>(what);
    // Dividing what is left, rather than multiplying the count, keeps the test free of overflow
    // where size_t has 32 bits. With 7 bytes left and two-byte units, 7 / 2 = 3, so a count of 3
    // passes and takes 6 bytes, while 4 is refused.
    if (count > in_.left() / unit) runs_past_the_end(start, what, count, unit == 1 ? "byte" : "character");
    return in_.chars(std::size_t{count} * unit, what);
  }

  // The data of `count` units whose length is at `start` runs past the end.
  [[noreturn, gnu::noinline, gnu::cold]] void runs_past_the_end(std::size_t start, std::string_view what,
                                                                std::size_t count, std::string_view unit) const {
    fail_at(start, "Unexpected end of data: " + std::string(what) + " of " + count_of(count, unit) +
                       " runs past the end (" + count_of(in_.left(), "byte") + " left)");
  }

  // Components, lists and collections are read by recursion, so this limit also bounds the stack.
  // A depth equal to the maximum is still allowed.
  void check_depth(int depth, std::size_t offset) const {
    if (depth > max_nesting_depth) {
      fail_at(offset, "Nesting deeper than " + std::to_string(max_nesting_depth) + " levels");
    }
  }

  template <typename Call>
  void notify(std::size_t offset, Call&& call) {
    // Wraps handler calls only, so the reader's own errors, which already carry an offset, do not
    // pass through here. A vcl::Exception from the handler is given the position of the event that
    // caused it; exceptions of other kinds propagate unchanged.
    try {
      call();
    } catch (const vcl::Exception&) {
      detail::rethrow_at(SourcePosition::at_byte(offset));
    }
  }

  // An integer value whose type byte is one of the allowed integer types.
  Value read_integer(bool allow_int64, std::string_view what) {
    // An unsuitable type is reported at the type byte, not at the position after it.
    const std::size_t start = in_.position();
    const std::uint8_t type = read_byte(what);
    Value value;
    switch (static_cast<ValueType>(type)) {
      case ValueType::vaInt8:
        value = Value::make_integer(ValueType::vaInt8, read_little_endian<std::int8_t>(what));
        break;
      case ValueType::vaInt16:
        value = Value::make_integer(ValueType::vaInt16, read_little_endian<std::int16_t>(what));
        break;
      case ValueType::vaInt32:
        value = Value::make_integer(ValueType::vaInt32, read_little_endian<std::int32_t>(what));
        break;
      case ValueType::vaInt64:
        // A child position may be an int64 but an item order may not. When it is not allowed, the
        // case falls through to the same error as a type that is no integer.
        if (allow_int64) {
          value = Value::make_integer(ValueType::vaInt64, read_little_endian<std::int64_t>(what));
          break;
        }
        [[fallthrough]];
      default:
        fail_at(start, "Invalid " + std::string(what) + " type " + std::to_string(type) + " (an integer expected)");
    }
    return value;
  }

  // Reads an optional prefix byte with its child position, the class and component names, the
  // properties up to their zero byte, then the children up to theirs. Each child is read by a
  // recursive call one level deeper.
  void read_component(int depth) {
    const std::size_t start = in_.position();
    check_depth(depth, start);
    std::uint8_t flags = 0;
    std::optional<Value> child_position;
    const std::uint8_t first = peek("component");
    // The first byte is either a prefix or the length of the class name, told apart by its high
    // four bits. 0xF0 is 240, so an unprefixed class name has at most 239 bytes. The byte is only
    // peeked at, so a length stays in place for read_short_string.
    if ((first & 0xF0) == 0xF0) {
      in_.skip(1, "component");
      flags = static_cast<std::uint8_t>(first & 0x0F);
      // A prefix without flags (0xF0) is refused as well as one with unknown bits: the prefix byte
      // exists only to carry flags.
      if (flags == 0 || (flags & ~(ffInherited | ffChildPos | ffInline)) != 0) {
        fail_at(start, "Invalid component prefix byte " + std::to_string(first));
      }
      // The position's type byte and value sit between the prefix and the class name, so they have
      // to be read here.
      if ((flags & ffChildPos) != 0) child_position = read_integer(true, "child position");
    }
    const std::size_t class_name_start = in_.position();
    const std::string_view class_name = read_short_string("class name");
    // Among children, a zero byte in this place means the end of the list, so a class name cannot
    // be empty. The component name may be.
    if (class_name.empty()) fail_at(class_name_start, "Empty class name");
    const std::string_view component_name = read_short_string("component name");
    // Made at once from the names read: cheaper than assigning them.
    const ComponentHeader header{flags, std::move(child_position), std::string(class_name),
                                 std::string(component_name)};
    // The header owns copies of both names and lives until this call returns, which is after all
    // the children have been read.
    notify(start, [&] { handler_.begin_component(header, SourcePosition::at_byte(start)); });

    bool skip = false;
    // Asked once per component, after begin_component, so the handler can decide from the header
    // it has just received. The answer covers this component's properties only; its children are
    // still read and reported.
    notify(in_.position(), [&] { skip = handler_.skips_properties(here()); });
    if (skip) {
      while (peek("property name") != 0) read_property<true>(depth);
    } else {
      while (peek("property name") != 0) read_property<false>(depth);
    }
    // Reported even when the properties were skipped or there were none. The end marker is passed
    // only afterwards, so the event's position is that of the zero byte.
    notify(in_.position(), [&] { handler_.end_properties(here()); });
    in_.skip(1, "end marker");

    while (peek("child component") != 0) read_component(depth + 1);
    // Closes the component after its last child, again at the position of the zero byte.
    notify(in_.position(), [&] { handler_.end_component(here()); });
    in_.skip(1, "end marker");
  }

  // Skip: skip the property, checking its bytes as when reading it, but
  // without events and without making its value.
  template <bool Skip = false>
  void read_property(int depth) {
    const std::size_t start = in_.position();
    std::string_view name = read_short_string("property name");
    // The name is reported before its value is read, so the handler knows which property the
    // following scalar, list or collection belongs to.
    if constexpr (!Skip) notify(start, [&] { handler_.property(name, SourcePosition::at_byte(start)); });
    read_value<Skip>(depth);
  }

  template <bool Skip>
  void read_value(int depth) {
    // Lists and collections are split off first because they recurse and send begin and end
    // events; everything else is a scalar. A skipped scalar has its bytes checked but leaves
    // value_ untouched.
    const std::size_t start = in_.position();
    const std::uint8_t type = read_byte("value type");
    const auto value_type = static_cast<ValueType>(type);
    if (value_type == ValueType::vaList) {
      read_list<Skip>(depth, start);
    } else if (value_type == ValueType::vaCollection) {
      read_collection<Skip>(depth, start);
    } else if constexpr (Skip) {
      read_scalar<true>(type, value_type, start);
    } else {
      // Only the fields of the new type carry meaning; the others are reset
      // so that a handler comparing or keeping values sees no stale data.
      value_.reset(value_type);
      read_scalar<false>(type, value_type, start);
      // The next scalar overwrites value_, so a handler that receives it by reference must copy
      // whatever it wants to keep.
      notify(start, [&] { handler_.scalar(value_, SourcePosition::at_byte(start)); });
    }
  }

  // The scalar of value type `type` (read at `start`) into value_, unless skipped.
  template <bool Skip>
  void read_scalar(std::uint8_t type, ValueType value_type, std::size_t start) {
    switch (value_type) {
      case ValueType::vaInt8:
        read_field<Skip, std::int8_t>("int8 value", value_.integer);
        break;
      case ValueType::vaInt16:
        read_field<Skip, std::int16_t>("int16 value", value_.integer);
        break;
      case ValueType::vaInt32:
        read_field<Skip, std::int32_t>("int32 value", value_.integer);
        break;
      case ValueType::vaInt64:
        read_field<Skip, std::int64_t>("int64 value", value_.integer);
        break;
      // The raw 64-bit integer is kept as stored, without scaling, in the same field as the plain
      // integers.
      case ValueType::vaCurrency:
        read_field<Skip, std::int64_t>("currency value", value_.integer);
        break;
      case ValueType::vaExtended:
        // Ten bytes in all: the 8-byte significand comes first, then the 2-byte sign and exponent.
        read_field<Skip, std::uint64_t>("extended value", value_.extended.significand);
        read_field<Skip, std::uint16_t>("extended value", value_.extended.sign_exponent);
        break;
      case ValueType::vaSingle:
        read_field<Skip, std::uint32_t>("single value", value_.single_bits);
        break;
      case ValueType::vaDate:
        read_field<Skip, std::uint64_t>("date value", value_.date_bits);
        break;
      // Both have a one-byte length and differ only in the type and in the wording of errors.
      case ValueType::vaString:
      case ValueType::vaIdent:
        keep_bytes<Skip>(read_short_string(value_type == ValueType::vaString ? "string" : "identifier"));
        break;
      case ValueType::vaLString:
        keep_bytes<Skip>(read_long_data(1, "long string"));
        break;
      // The count is in bytes, not characters, and the text is not checked for valid UTF-8 here.
      case ValueType::vaUTF8String:
        keep_bytes<Skip>(read_long_data(1, "UTF-8 string"));
        break;
      case ValueType::vaBinary:
        keep_bytes<Skip>(read_long_data(1, "binary data"));
        break;
      case ValueType::vaWString:
        read_wide_string<Skip>();
        break;
      case ValueType::vaSet:
        read_set_elements<Skip>();
        break;
      // The type byte is the whole value, so nothing more is read.
      case ValueType::vaFalse:
      case ValueType::vaTrue:
      case ValueType::vaNil:
        break;
      // The null type closes lists and property sections, so it cannot be a value itself. It is
      // refused here together with unknown types, at the offset of the type byte.
      case ValueType::vaNull:
      default:
        fail_at(start, "Invalid property value type " + std::to_string(type));
    }
  }

  // A field of type T, read and checked as when it is kept; kept unless Skip.
  template <bool Skip, typename T, typename Into>
  void read_field(std::string_view what, Into& into) {
    // The read happens even when skipping, so that the position moves on and cut-off data is still
    // caught. T decides the sign: the byte 0xFF read as std::int8_t is stored as -1.
    const T field = read_little_endian<T>(what);
    // NOLINTNEXTLINE(bugprone-signed-char-misuse): an int8 value is a signed 8-bit integer
    if constexpr (!Skip) into = field;
  }

  template <bool Skip>
  void keep_bytes(std::string_view bytes) {
    // The caller has already read and checked the bytes, so skipping only leaves out the copy.
    if constexpr (!Skip) value_.bytes.assign(bytes);
  }

  // The values of a list after its type byte at `start`, up to its end marker.
  template <bool Skip>
  void read_list(int depth, std::size_t start) {
    // A list counts as one level below the property or value that holds it: one directly in a root
    // component's property is at level 2, and a list inside that at level 3.
    check_depth(depth + 1, start);
    if constexpr (Skip) {
      while (peek("list value") != 0) read_value<true>(depth + 1);
    } else {
      notify(start, [&] { handler_.begin_list(SourcePosition::at_byte(start)); });
      // The handler may decline the contents after begin_list. The values are then walked without
      // events and only their number is reported through counted; a nested list counts as one
      // value.
      if (skips_contents(start)) {
        std::size_t count = 0;
        for (; peek("list value") != 0; ++count) read_value<true>(depth + 1);
        notify(in_.position(), [&] { handler_.counted(count, here()); });
      } else {
        while (peek("list value") != 0) read_value<false>(depth + 1);
      }
      // Sent whether the contents were reported or only counted, so each begin_list gets its
      // end_list unless an error stops the reading.
      notify(in_.position(), [&] { handler_.end_list(here()); });
    }
    in_.skip(1, "end marker");
  }

  // The items of a collection after its type byte at `start`, up to its end marker.
  template <bool Skip>
  void read_collection(int depth, std::size_t start) {
    // Follows the same course as read_list, including the level it adds, but with items in place
    // of values.
    check_depth(depth + 1, start);
    if constexpr (Skip) {
      while (peek("collection item") != 0) read_item<true>(depth + 1);
    } else {
      notify(start, [&] { handler_.begin_collection(SourcePosition::at_byte(start)); });
      if (skips_contents(start)) {
        std::size_t count = 0;
        // Counts items, not the properties inside them.
        for (; peek("collection item") != 0; ++count) read_item<true>(depth + 1);
        notify(in_.position(), [&] { handler_.counted(count, here()); });
      } else {
        while (peek("collection item") != 0) read_item<false>(depth + 1);
      }
      notify(in_.position(), [&] { handler_.end_collection(here()); });
    }
    in_.skip(1, "end marker");
  }

  bool skips_contents(std::size_t start) {
    bool skip = false;
    // Asked right after the begin event and tied to the same offset, so an exception thrown by the
    // answer points at the list or collection.
    notify(start, [&] { skip = handler_.skips_contents(SourcePosition::at_byte(start)); });
    return skip;
  }

  // A wide string's UTF-16 units, little-endian, after their count.
  template <bool Skip>
  void read_wide_string() {
    std::string_view units = read_long_data(2, "wide string");
    if constexpr (!Skip) {
      value_.wide.resize(units.size() / 2);
      for (std::size_t i = 0; i < value_.wide.size(); ++i) {
        // Each byte is made unsigned first: where char is signed, a low byte of 0x80 or more would
        // otherwise set all the upper bits. The bytes AC 20 give the unit 0x20AC. Surrogates are
        // not checked for pairing.
        value_.wide[i] = static_cast<char16_t>(static_cast<std::uint8_t>(units[2 * i]) |
                                               static_cast<std::uint8_t>(units[2 * i + 1]) << 8);
      }
    }
  }

  // A set's element names, up to the empty name that ends them: skipped
  // once to find how many bytes they take, so that room for them all is
  // made at once, then taken.
  template <bool Skip>
  void read_set_elements() {
    // Both passes stop after the same empty name, so reading goes on from the same place whether
    // or not the set is kept.
    const std::size_t start = in_.position();
    while (!read_short_string("set element").empty()) {
    }
    if constexpr (!Skip) {
      // The span includes the length bytes and the final zero. The elements "ab" and "c" take 3 +
      // 2 + 1 = 6 bytes.
      value_.elements.reserve(in_.position() - start);
      in_.seek(start, "set element");
      for (;;) {
        const std::string_view element = read_short_string("set element");
        if (element.empty()) break;
        value_.elements.push_back(element);
      }
    }
  }

  template <bool Skip>
  void read_item(int depth) {
    // An item is an optional integer order, a vaList byte, then properties up to a zero byte.
    // Despite that type byte its contents are named properties, not list values.
    const std::size_t start = in_.position();
    std::optional<Value> order;
    const std::uint8_t first = peek("collection item");
    // The order is optional, so the type is peeked at first. An int64 is not accepted as an order
    // and fails the vaList test below.
    if (first == static_cast<std::uint8_t>(ValueType::vaInt8) ||
        first == static_cast<std::uint8_t>(ValueType::vaInt16) ||
        first == static_cast<std::uint8_t>(ValueType::vaInt32)) {
      order = read_integer(false, "item order");
    }
    // Taken after the order, so the error points at the byte that should have been vaList, whereas
    // begin_item gets the start of the whole item.
    const std::size_t list_start = in_.position();
    const std::uint8_t list = read_byte("collection item");
    if (list != static_cast<std::uint8_t>(ValueType::vaList)) {
      fail_at(list_start, "Invalid collection item: expected type 1 (vaList) but found type " + std::to_string(list));
    }
    if constexpr (!Skip) notify(start, [&] { handler_.begin_item(order, SourcePosition::at_byte(start)); });
    while (peek("property name") != 0) read_property<Skip>(depth);
    if constexpr (!Skip) notify(in_.position(), [&] { handler_.end_item(here()); });
    in_.skip(1, "end marker");
  }

  // The one read position shared by all methods: peeking leaves it in place, reading and skipping
  // move it on.
  vcl::detail::ByteReader<BinaryFormErrors> in_;
  FormHandler& handler_;
  Value value_;  // reused for every scalar, so strings keep their buffers
};

// `size` bytes of `value`, least significant first, in one append.
void append_little_endian(ByteSink& out, std::uint64_t value, std::size_t size) {
  // The buffer limits size to 8. The value 0x1234 with size 2 is written as 34 12.
  char bytes[8];
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  out.write(std::string_view(bytes, size));
}

// A type byte and Size bytes of `value` after it, in one append of a size
// known when compiling.
template <std::size_t Size>
void append_typed(ByteSink& out, ValueType type, std::uint64_t value) {
  char bytes[1 + Size];
  bytes[0] = static_cast<char>(type);
  // Size can be at most 8, since shifting a 64-bit value by 64 or more is undefined. A negative
  // number arrives in two's complement, so its low bytes are already right: -2 in two bytes is FE
  // FF.
  for (std::size_t i = 0; i < Size; ++i) bytes[1 + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  out.write(std::string_view(bytes, sizeof bytes));
}

void append_type(ByteSink& out, ValueType type) { out.write(static_cast<char>(type)); }

// The writer's errors on the way of every value, out of line and cold, so
// that the checks before each write stay a compare and a branch.
[[noreturn, gnu::noinline, gnu::cold]] void short_string_too_long(std::string_view what, std::size_t size) {
  throw EWriteError(std::string(what) + " of " + std::to_string(size) +
                    " bytes is too long for a binary form (at most 255)");
}

// Called before anything of the value is written, its type byte included.
[[noreturn, gnu::noinline, gnu::cold]] void integer_does_not_fit(const Value& value) {
  throw EWriteError("Value " + std::to_string(value.integer) + " does not fit " +
                    value_type_name(static_cast<std::uint8_t>(value.type)));
}

// Taken as 64 bits so that the test also compiles cleanly where size_t has 32.
bool fits_length_field(std::uint64_t length) { return length <= UINT32_MAX; }

}  // namespace

// Each call uses a new reader, so nothing carries over between forms. Events are sent while
// reading, so a handler may have received part of a form when an error is thrown.
void read_binary_form(std::string_view bytes, FormHandler& handler) { BinaryReader(bytes, handler).read_form(); }

void read_binary_properties(std::string_view bytes, FormHandler& handler) {
  BinaryReader(bytes, handler).read_properties();
}

void read_binary_components(std::string_view bytes, FormHandler& handler) {
  BinaryReader(bytes, handler).read_components();
}

void BinaryFormWriter::write_short_string(std::string_view text, std::string_view what) {
  // 255 is the largest length one byte can hold. The test comes before the length byte, so a
  // refused string writes nothing.
  if (text.size() > 255) short_string_too_long(what, text.size());
  out_.write(static_cast<char>(text.size()));
  out_.write(text);
}

// The number is a byte count for strings and binary data but a count of UTF-16 units for wide
// strings. The type byte is already written when this throws, so output that ended in an
// EWriteError is incomplete.
void BinaryFormWriter::write_length(std::size_t length) {
  if (!fits_length_field(length)) {
    throw EWriteError("Value of " + std::to_string(length) + " bytes is too long for a binary form");
  }
  append_little_endian(out_, length, 4);
}

void BinaryFormWriter::begin_component(const ComponentHeader& header, SourcePosition) {
  // Depth 0 means a root component, and only there does the signature belong; children follow
  // without one.
  if (component_depth_ == 0) out_.write(signature);
  ++component_depth_;
  // Whether a child position is announced depends on its presence in the header, not on ffChildPos
  // in header.flags, so the prefix cannot disagree with the data after it.
  const auto flags =
      static_cast<std::uint8_t>((header.flags & (ffInherited | ffInline)) | (header.child_position ? ffChildPos : 0));
  if (header.class_name.empty()) throw EWriteError("Empty class name");
  // The prefix byte is left out when there are no flags, because the reader refuses a bare 0xF0.
  if (flags != 0) {
    out_.write(static_cast<char>(0xF0 | flags));
    if (header.child_position) {
      if (!header.child_position->is_integer()) throw EWriteError("Child position is not an integer");
      // Writes the type byte and the number, the form read_integer expects straight after the
      // prefix.
      write_value(*header.child_position);
    }
  } else if (header.class_name.size() >= 240) {
    // A length of 240 is the byte 0xF0, which the reader would take for a prefix. Once a real
    // prefix is written, the length byte comes after it and can go up to 255.
    throw EWriteError("Class name of " + std::to_string(header.class_name.size()) +
                      " bytes without flags would read as a prefix byte (at most 239)");
  }
  write_short_string(header.class_name, "Class name");
  write_short_string(header.component_name, "Component name");
}

void BinaryFormWriter::property(std::string_view name, SourcePosition) {
  // An empty name would be written as a single zero byte, which reads back as the end of the
  // properties.
  if (name.empty()) throw EWriteError("Empty property name");
  write_short_string(name, "Property name");
}

void BinaryFormWriter::scalar(const Value& value, SourcePosition) { write_value(value); }

// An integer in Size bytes, refused where it does not fit its type's range.
template <std::size_t Size>
void BinaryFormWriter::write_integer(const Value& value, std::int64_t low, std::int64_t high) {
  // The type sets the width, so a number outside its range would lose its high bytes. An int8 of
  // 200 is refused rather than written as a byte that reads back as -56.
  if (value.integer < low || value.integer > high) integer_does_not_fit(value);
  append_typed<Size>(out_, value.type, static_cast<std::uint64_t>(value.integer));
}

// A string, identifier or binary value: its bytes after their length, in one
// byte for a short string or identifier, in four bytes for the others.
void BinaryFormWriter::write_bytes_value(const Value& value) {
  append_type(out_, value.type);
  if (value.type == ValueType::vaString || value.type == ValueType::vaIdent) {
    write_short_string(value.bytes, value.type == ValueType::vaString ? "String" : "Identifier");
    return;
  }
  write_length(value.bytes.size());
  out_.write(value.bytes);
}

// A wide string: its count of UTF-16 units, then the units.
void BinaryFormWriter::write_wide_string(const Value& value) {
  append_type(out_, value.type);
  write_length(value.wide.size());
  // Laid out a part at a time, each part written at once.
  constexpr std::size_t part = 4096;
  // A fixed buffer keeps memory use independent of the string's length. For 5000 units the loop
  // writes 8192 bytes, then 904 units as 1808 bytes; an empty string has only its type and zero
  // count.
  char bytes[2 * part];
  for (std::size_t start = 0; start < value.wide.size(); start += part) {
    const std::size_t end = std::min(value.wide.size(), start + part);
    char* byte = bytes;
    for (std::size_t i = start; i < end; ++i) {
      *byte++ = static_cast<char>(value.wide[i] & 0xFF);
      *byte++ = static_cast<char>(value.wide[i] >> 8);
    }
    out_.write(std::string_view(bytes, static_cast<std::size_t>(byte - bytes)));
  }
}

// A set: its element names, ended by an empty name.
void BinaryFormWriter::write_set(const Value& value) {
  append_type(out_, value.type);
  for (const std::string_view element : value.elements) {
    // An empty element would end the set early when read. An empty set is the type byte followed
    // by the final zero.
    if (element.empty()) throw EWriteError("Empty set element name");
    write_short_string(element, "Set element");
  }
  out_.write('\0');
}

void BinaryFormWriter::write_value(const Value& value) {
  switch (value.type) {
    case ValueType::vaInt8:
      write_integer<1>(value, INT8_MIN, INT8_MAX);
      return;
    case ValueType::vaInt16:
      write_integer<2>(value, INT16_MIN, INT16_MAX);
      return;
    case ValueType::vaInt32:
      write_integer<4>(value, INT32_MIN, INT32_MAX);
      return;
    // The limits span the whole 64-bit range, so the range test cannot fail for these two types.
    case ValueType::vaInt64:
    case ValueType::vaCurrency:
      write_integer<8>(value, INT64_MIN, INT64_MAX);
      return;
    case ValueType::vaExtended:
      append_type(out_, value.type);
      append_little_endian(out_, value.extended.significand, 8);
      append_little_endian(out_, value.extended.sign_exponent, 2);
      return;
    case ValueType::vaSingle:
      append_typed<4>(out_, value.type, value.single_bits);
      return;
    case ValueType::vaDate:
      append_typed<8>(out_, value.type, value.date_bits);
      return;
    case ValueType::vaString:
    case ValueType::vaIdent:
    case ValueType::vaLString:
    case ValueType::vaUTF8String:
    case ValueType::vaBinary:
      write_bytes_value(value);
      return;
    case ValueType::vaWString:
      write_wide_string(value);
      return;
    case ValueType::vaSet:
      write_set(value);
      return;
    case ValueType::vaFalse:
    case ValueType::vaTrue:
    case ValueType::vaNil:
      append_type(out_, value.type);
      return;
    // These types mark structure and have no scalar form. Lists, collections and end markers are
    // written through the begin and end methods instead, so all three reach the error below.
    case ValueType::vaNull:
    case ValueType::vaList:
    case ValueType::vaCollection:
      break;
  }
  throw EWriteError("Not a scalar value: " + value_type_name(static_cast<std::uint8_t>(value.type)));
}

void BinaryFormWriter::begin_list(SourcePosition) { append_type(out_, ValueType::vaList); }
// The type byte of vaNull is the end marker that the reader's loops stop at.
void BinaryFormWriter::end_list(SourcePosition) { append_type(out_, ValueType::vaNull); }
void BinaryFormWriter::begin_collection(SourcePosition) { append_type(out_, ValueType::vaCollection); }

void BinaryFormWriter::begin_item(const std::optional<Value>& order, SourcePosition) {
  if (order) {
    // Narrower than for a child position: the reader recognises an order only by these three
    // types.
    if (order->type != ValueType::vaInt8 && order->type != ValueType::vaInt16 && order->type != ValueType::vaInt32) {
      throw EWriteError("Item order is not an int8, int16 or int32 value");
    }
    write_value(*order);
  }
  // Written with or without an order, as the reader requires this byte before the item's
  // properties.
  append_type(out_, ValueType::vaList);
}

void BinaryFormWriter::end_item(SourcePosition) { append_type(out_, ValueType::vaNull); }
void BinaryFormWriter::end_collection(SourcePosition) { append_type(out_, ValueType::vaNull); }
// Needed even for a component without properties: without this marker the reader would take the
// first child for a property.
void BinaryFormWriter::end_properties(SourcePosition) { append_type(out_, ValueType::vaNull); }

void BinaryFormWriter::end_component(SourcePosition) {
  // Ends the children, also when there are none.
  append_type(out_, ValueType::vaNull);
  // Back at 0 after the root, so the next component begun counts as a new root and gets its own
  // signature.
  --component_depth_;
}

}  // namespace vcl::form

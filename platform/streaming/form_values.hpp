// Form-file values and the event model shared by the binary and text forms.
//
// A form file is read by a parser (form_binary.hpp, form_text.hpp) that
// reports what it finds to a FormHandler, one event at a time, in file order.
// Writers are handlers too, so converting between the forms is one parser
// driving one writer. This layer knows no classes: it carries names and
// values exactly as the file holds them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/exceptions.hpp"
#include "platform/rtl/vcl_api.hpp"

namespace vcl::form {

// The type byte in front of every value of the binary form.
enum class ValueType : std::uint8_t {
  vaNull = 0,  // ends a list, a collection, a collection item
  vaList = 1,
  vaInt8 = 2,
  vaInt16 = 3,
  vaInt32 = 4,
  vaExtended = 5,
  vaString = 6,
  vaIdent = 7,
  vaFalse = 8,
  vaTrue = 9,
  vaBinary = 10,
  vaSet = 11,
  vaLString = 12,
  vaNil = 13,
  vaCollection = 14,
  vaSingle = 15,
  vaCurrency = 16,
  vaDate = 17,
  vaWString = 18,
  vaInt64 = 19,
  vaUTF8String = 20,
};

// The highest type byte this layer reads. Byte 21 means different things to
// different later platform versions, so it is refused like any unknown byte.
inline constexpr std::uint8_t max_value_type_byte = 20;

// "vaInt8", "vaString", ...; "type N" for a byte that names no type.
VCL_API std::string value_type_name(std::uint8_t type_byte);

// The smallest of vaInt8, vaInt16, vaInt32 and vaInt64 that holds `value`.
inline ValueType smallest_integer_type(std::int64_t value) {
  if (value >= INT8_MIN && value <= INT8_MAX) return ValueType::vaInt8;
  if (value >= INT16_MIN && value <= INT16_MAX) return ValueType::vaInt16;
  if (value >= INT32_MIN && value <= INT32_MAX) return ValueType::vaInt32;
  return ValueType::vaInt64;
}

// The 80-bit extended float exactly as the binary form stores it: the 64-bit
// significand with its explicit integer bit (bit 63), then 15 exponent bits
// biased by 16383 with the sign in bit 15.
struct VCL_API Extended80 {
  std::uint64_t significand = 0;
  std::uint16_t sign_exponent = 0;

  bool operator==(const Extended80&) const = default;
};

// Exact: every double, NaN payloads and signalling NaNs included, has an
// extended value of the same value (a NaN keeps sign and payload bits).
VCL_API Extended80 extended_from_double(double value);
VCL_API Extended80 extended_from_double_bits(std::uint64_t double_bits);

// Rounds to the nearest double, ties to even; too large a magnitude gives an
// infinity, too small a subnormal or zero. A NaN stays a NaN with the top 52
// bits of its payload (a NaN whose payload lies wholly in the dropped bits
// becomes the quiet NaN of its sign). Encodings that are not canonical are
// taken by value: a pseudo-denormal (exponent 0, integer bit set) and an
// unnormal (exponent 1 to 32766, integer bit clear) are significand times
// 2^(exponent - 16446) (exponent 0 counting as 1); with exponent 32767 and the
// integer bit clear (pseudo-infinity, pseudo-NaN) the result is a NaN.
// Integer arithmetic only, so every CPU gives the same result.
//
// The _bits form gives the double's bit pattern. Prefer it where a signalling
// NaN must survive: on i686 a double is returned in an x87 register, and
// loading a signalling NaN there makes it quiet, whatever the function did.
VCL_API double extended_to_double(Extended80 value);
VCL_API std::uint64_t extended_to_double_bits(Extended80 value);

// Component flags of the binary prefix byte (the platform's TFilerFlags).
inline constexpr std::uint8_t ffInherited = 1;
inline constexpr std::uint8_t ffChildPos = 2;
inline constexpr std::uint8_t ffInline = 4;

// The element names of a set, in order, kept as compactly as a binary form
// holds them: in one buffer, each after its length (one byte below 255;
// byte 255 and four bytes beyond), so that a set of very many elements costs
// about its bytes in the form rather than a string object each.
class VCL_API SetElements {
 public:
  SetElements() = default;
  SetElements(std::initializer_list<std::string_view> names) {
    for (const std::string_view name : names) push_back(name);
  }
  explicit SetElements(const std::vector<std::string>& names) {
    for (const std::string& name : names) push_back(name);
  }

  void push_back(std::string_view name);
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  void clear() {
    packed_.clear();
    count_ = 0;
  }
  // The bytes the names and their lengths take, and room for `bytes` of
  // them in all (as many as a binary form's names of fewer than 255
  // characters take), made at once.
  std::size_t packed_size() const { return packed_.size(); }
  void reserve(std::size_t bytes) { packed_.reserve(bytes); }

  // Goes over the names in order, each as a view into the buffer.
  class VCL_API const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;
    const_iterator() = default;
    std::string_view operator*() const { return name_; }
    const_iterator& operator++() {
      read(next_);
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const const_iterator& other) const { return at_ == other.at_; }

   private:
    friend class SetElements;
    const_iterator(std::string_view packed, std::size_t at) : packed_(packed) { read(at); }
    void read(std::size_t at);

    std::string_view packed_;
    std::size_t at_ = 0;    // where the current name's length starts
    std::size_t next_ = 0;  // where the next one's starts
    std::string_view name_;
  };
  const_iterator begin() const { return {packed_, 0}; }
  const_iterator end() const { return {packed_, packed_.size()}; }

  // The names as strings of their own.
  std::vector<std::string> names() const { return {begin(), end()}; }

  bool operator==(const SetElements&) const = default;

 private:
  std::string packed_;
  std::size_t count_ = 0;
};

// One value of any scalar type, exactly as stored: the integer types keep
// their width, extended keeps all 80 bits, single and date keep their bytes.
// (Single and date are held as bit patterns rather than float and double so
// that copying them through an x87 register can never quieten a signalling
// NaN.) Structural types (vaNull, vaList, vaCollection) are events, not values.
struct VCL_API Value {
  ValueType type = ValueType::vaNil;
  std::int64_t integer = 0;       // vaInt8..vaInt64; vaCurrency: the amount times 10000
  Extended80 extended;            // vaExtended
  std::uint32_t single_bits = 0;  // vaSingle: the IEEE single
  std::uint64_t date_bits = 0;    // vaDate: the IEEE double
  std::string bytes;              // vaString, vaIdent, vaLString, vaUTF8String, vaBinary
  std::u16string wide;            // vaWString: UTF-16 code units
  SetElements elements;           // vaSet: the element names

  bool operator==(const Value&) const = default;

  // The smallest integer type that holds the value (int8, int16, int32, int64).
  static Value make_integer(std::int64_t value);
  // Exactly this width; the value must fit it (std::invalid_argument otherwise).
  static Value make_integer(ValueType integer_type, std::int64_t value);
  static Value make_extended(Extended80 value);
  static Value make_extended(double value);  // exact
  static Value make_single(float value);
  static Value make_single_bits(std::uint32_t bits);
  static Value make_currency(std::int64_t amount_times_10000);
  static Value make_date(double value);
  static Value make_date_bits(std::uint64_t bits);
  // vaString for up to 255 characters, vaLString beyond.
  static Value make_string(std::string text);
  static Value make_wide_string(std::u16string text);
  static Value make_utf8_string(std::string utf8);
  static Value make_ident(std::string name);
  static Value make_binary(std::string data);
  static Value make_set(const std::vector<std::string>& element_names);
  static Value make_boolean(bool value);
  static Value make_nil();

  // Makes this a value of `type` with every field at its empty state, so
  // that a parser reusing one Value leaves no stale data behind. Inline, as
  // the parsers call it for every value; bytes, wide and elements are
  // cleared out of line, where they hold anything.
  void reset(ValueType value_type) {
    type = value_type;
    integer = 0;
    extended = {};
    single_bits = 0;
    date_bits = 0;
    if (!bytes.empty() || !wide.empty() || !elements.empty()) clear_contents();
  }
  void clear_contents();  // empties bytes, wide and elements

  // vaInt8, vaInt16, vaInt32, vaInt64
  bool is_integer() const {
    return type == ValueType::vaInt8 || type == ValueType::vaInt16 || type == ValueType::vaInt32 ||
           type == ValueType::vaInt64;
  }
  bool is_float() const;  // vaExtended, vaSingle, vaCurrency, vaDate
  float single() const;
  double date() const;
};

// Where an event or an error is in the input: a byte offset from the start of
// a binary form, or a line number (from 1) of a text form.
struct VCL_API SourcePosition {
  enum class Unit : std::uint8_t { byte, line };
  Unit unit = Unit::byte;
  // Where an event starts as a byte offset into the form's bytes (a form is
  // at most max_form_size bytes), for a handler that keeps spans of the
  // file: of a binary form the same as number; of a text form the first
  // byte of the event's token (its keyword, name, value or bracket). A text
  // form's errors carry their line only (offset 0).
  std::uint32_t offset = 0;
  std::uint64_t number = 0;

  static SourcePosition at_byte(std::uint64_t offset) {
    return {Unit::byte, static_cast<std::uint32_t>(offset <= UINT32_MAX ? offset : UINT32_MAX), offset};
  }
  static SourcePosition at_line(std::uint64_t line) { return {Unit::line, 0, line}; }
  static SourcePosition at_line(std::uint64_t line, std::size_t offset) {
    return {Unit::line, static_cast<std::uint32_t>(offset <= UINT32_MAX ? offset : UINT32_MAX), line};
  }

  // "byte 17" or "line 4".
  std::string describe() const;

  bool operator==(const SourcePosition&) const = default;
};

// What precedes a component's properties.
struct VCL_API ComponentHeader {
  std::uint8_t flags = 0;  // ffInherited | ffChildPos | ffInline
  // Present exactly when ffChildPos is in flags; an integer value of the
  // width the file holds. (Writers take the presence of this value as the
  // ffChildPos flag.)
  std::optional<Value> child_position;
  std::string class_name;
  std::string component_name;

  bool operator==(const ComponentHeader&) const = default;
};

// The events of one form file, in file order:
//
//   begin_component  property value ... end_properties  (child components)  end_component
//
// where a value is one scalar, or begin_list (values) end_list, or
// begin_collection { begin_item (property value)... end_item } end_collection.
// Every event receives the position where it starts. The defaults do nothing.
//
// A vcl::Exception thrown by a callback leaves the parser as an EReadError
// (an EWriteError stays an EWriteError) whose message is the event's position,
// ": " and the original message, so every error says where it happened.
class VCL_API FormHandler {
 public:
  virtual ~FormHandler() = default;

  virtual void begin_component(const ComponentHeader& header, SourcePosition where);
  virtual void property(std::string_view name, SourcePosition where);
  virtual void scalar(const Value& value, SourcePosition where);
  virtual void begin_list(SourcePosition where);
  virtual void end_list(SourcePosition where);
  virtual void begin_collection(SourcePosition where);
  // order: the item's optional order value (vaInt8, vaInt16 or vaInt32).
  virtual void begin_item(const std::optional<Value>& order, SourcePosition where);
  virtual void end_item(SourcePosition where);
  virtual void end_collection(SourcePosition where);
  virtual void end_properties(SourcePosition where);
  virtual void end_component(SourcePosition where);

  // Asked by the binary reader before a component's properties (first: where
  // the first one, or the end marker, starts): whether it may skip them
  // without an event for each, checking their bytes as it goes; end_properties
  // follows as usual. For a handler that keeps no more of them than their span.
  virtual bool skips_properties(SourcePosition first);
  // Asked by the binary reader after begin_list and begin_collection: whether
  // it may skip the values or items, checking their bytes as it goes, and
  // report only how many there were (counted) before end_list or end_collection.
  virtual bool skips_contents(SourcePosition where);
  virtual void counted(std::size_t count, SourcePosition where);

  // A run of properties already laid out as in a binary form (what
  // read_binary_properties reads: a stand-in's, as recorded), given by a
  // writer of components in the place of their events. By default they are
  // read and reported as those events; the binary writer takes the bytes as
  // they are.
  virtual void binary_properties(std::string_view bytes);
  // The same for a run of whole components (what read_binary_components reads).
  virtual void binary_components(std::string_view bytes);
};

// A form-file error with the position where it happened, when it has one.
class VCL_API EFormError : public vcl::Exception {
 public:
  // A message without position, for handlers: the parser adds the position.
  explicit EFormError(const std::string& message) : Exception(message), detail_(message) {}
  EFormError(SourcePosition where, const std::string& detail)
      : Exception(where.describe() + ": " + detail), where_(where), detail_(detail) {}

  // The position, when the error has one; the message after it.
  const std::optional<SourcePosition>& where() const { return where_; }
  const std::string& detail() const { return detail_; }

 private:
  std::optional<SourcePosition> where_;
  std::string detail_;
};

// A form file that cannot be read. The message starts with the position:
// "byte 17: Invalid property value type 21", "line 4: Expected '=' but found ':'".
class VCL_API EReadError : public EFormError {
 public:
  using EFormError::EFormError;
};

// Events that a writer cannot express in its form (a name that is no
// identifier in a text form, a name too long for a binary form, ...).
class VCL_API EWriteError : public EFormError {
 public:
  using EFormError::EFormError;
};

// Limits every parser applies to outside input.
inline constexpr std::size_t max_form_size = std::size_t{256} * 1024 * 1024;  // bytes
// Components, lists and collections nested in each other, the root component
// counting as the first level.
inline constexpr int max_nesting_depth = 256;

namespace detail {

// For parsers: call from inside a catch block of a handler callback. Rethrows
// the exception in flight as described at FormHandler, positioned at `where`;
// exceptions that are no vcl::Exception go on unchanged.
[[noreturn]] VCL_API void rethrow_at(SourcePosition where);

}  // namespace detail
}  // namespace vcl::form

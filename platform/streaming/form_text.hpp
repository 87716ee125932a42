// The text form, as people read, diff and edit it:
//
//   object Form1: TForm1
//     Caption = 'It'#39's '#13#10'two lines'
//     Items.Strings = (
//       'one'
//       'two')
//     object Button1: TButton [2]
//     end
//   end
//
// Keywords (object, inherited, inline, end, item) and True, False and nil
// are case-insensitive; lines end in CRLF or LF; indentation carries no
// meaning. Identifiers are ASCII: a letter or '_' and then letters, digits or
// '_', in dot-separated parts ("Font.Name", "DataModule1.Table1").
//
// Values and how reading chooses their binary type:
//   integers   decimal or '$' hexadecimal (at most 16 digits, the bit pattern
//              of a 64-bit integer), an optional '-' in front; the smallest
//              of int8, int16, int32, int64 that holds the value.
//   strings    quoted pieces ('' inside stands for one quote) and #n codes
//              (decimal or #$hex, at most 65535), continued after ' +' on the
//              next line; up to 255 characters a string, beyond a long
//              string, a wide string as soon as a code above 255 occurs (a
//              quoted byte is the character of that code).
//   floats     digits with a decimal point or an exponent: extended, rounded
//              to nearest (ties to even). A suffix letter chooses another
//              float type, as the platform's tools do: 1.5s single,
//              45000.25d date (a double), 12.34c currency (rounded to
//              1/10000, ties to even); the suffix also makes "3s" a float.
//   special    floats that no decimal can give, written with a sign so that
//              they can never be taken for an identifier:
//                +Inf  -Inf      the infinities
//                +NaN  -NaN      the default quiet NaN (extended significand
//                                $C000000000000000, the double and single
//                                quiet NaN for the d and s suffixes)
//                +NaN($hex)      any other NaN: $hex is the significand bits
//                                below the exponent (all 64 bits of an
//                                extended, 52 of a double, 23 of a single)
//                +Raw($e,$hex)   an extended with exponent field $e (up to
//                                $7FFF) and significand $hex taken as they
//                                are: the writer uses it for the encodings
//                                whose integer bit does not match the
//                                exponent (unnormals, pseudo-denormals), so
//                                that they keep their exact bytes.
//              The d and s suffixes follow these too: -Infd, +NaN($1)s.
//   True False nil, any other identifier: an ident value.
//   [a, b]     a set; elements are identifiers or decimal digit runs.
//   (...)      a list of values; <item [n] ... end ...> a collection with
//              optional int8/int16/int32 order values; {hex} binary data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/vcl_api.hpp"
#include "platform/streaming/byte_sink.hpp"
#include "platform/streaming/form_values.hpp"

namespace vcl::form {

// Reads a whole text form and reports it to `handler`; a UTF-8 byte-order
// mark at its start is skipped. Positions are line numbers from 1; an
// event's also gives the byte offset where its token starts
// (SourcePosition::offset). Bounds: at most max_form_size bytes, nesting at
// most max_nesting_depth deep, number tokens at most 1000 characters;
// anything after the root component's end is an error.
//
// Throws EReadError "line N: ..." naming the line where the input went wrong.
VCL_API void read_text_form(std::string_view text, FormHandler& handler);

enum class LineEnding : std::uint8_t { crlf, lf };

// Writes the events it receives as a text form into `out`, laid out as the
// platform's tools write it:
//   - two spaces of indentation per level; a property's nested lines (list
//     values, collection items, binary data, string pieces) one level deeper;
//   - in a string of bytes (string, long string) every byte from 32 up as it
//     is, those of 128 to 255 too (the form's 8-bit code page), and bytes
//     below 32 and the quote as #n codes; in a wide or UTF-8 string the
//     characters below 32 and above 126, and the quote, as #n codes;
//   - a string of more than 64 characters starts on a new line, one level
//     deeper, and is split with " +" after every 64 characters (a #n code
//     counts as one character);
//   - binary data shorter than a line (32 bytes) on the property's line
//     ("{0102FF}", "{}" when empty); longer data from the line after its '{'
//     on, one level deeper, in lines of 64 hex digits, with the '}' right
//     after the last digit;
//   - integers in decimal; floats as the shortest decimal that reads back to
//     the same bits, with '.', in fixed notation from 1.0E-5 up to below
//     1.0E+18 and with an exponent outside that range (see the notations in
//     the comment at the top of this file);
//   - a wide or UTF-8 string as its UTF-16 code units.
//
// Every value reads back to the same bits, but not always to the same type:
// reading chooses the types again (the smallest integer type; a string, long
// string or wide string by length and codes). What the text form cannot
// express raises EWriteError: names that are no identifiers (or are a
// keyword where a keyword would be read), an ident value True, False or nil,
// set elements that are neither identifiers nor digits, both ffInherited and
// ffInline, a UTF-8 string that is not valid UTF-8. `out` has then taken a
// partial form. Whoever made `out` flushes it.
class VCL_API TextFormWriter : public FormHandler {
 public:
  explicit TextFormWriter(ByteSink& out, LineEnding line_ending = LineEnding::crlf);

  void begin_component(const ComponentHeader& header, SourcePosition where) override;
  void property(std::string_view name, SourcePosition where) override;
  void scalar(const Value& value, SourcePosition where) override;
  void begin_list(SourcePosition where) override;
  void end_list(SourcePosition where) override;
  void begin_collection(SourcePosition where) override;
  void begin_item(const std::optional<Value>& order, SourcePosition where) override;
  void end_item(SourcePosition where) override;
  void end_collection(SourcePosition where) override;
  void end_properties(SourcePosition where) override;
  void end_component(SourcePosition where) override;

 private:
  enum class FrameKind : std::uint8_t { component, list, collection, item };
  struct Frame {
    FrameKind kind;
    int level;  // components and items: their own line's level; lists and collections: their values' level
  };

  int start_value();
  void finish_value();
  void write_indent(int level);
  void write_newline();
  void write_indented(std::string_view before, int level, std::string_view text, std::string_view after);
  // Where a string being written stands: it may come in parts (a UTF-8
  // string decoded a part at a time).
  struct StringLayout {
    std::size_t written = 0;     // characters written so far
    std::size_t line_start = 0;  // the character the current line starts with
    bool quoted = false;         // whether a quoted run is open
    int level = 0;               // of the property's line
  };
  template <typename Unit>
  void write_string(const Unit* units, std::size_t count, int level);
  void begin_string(std::size_t count, StringLayout& layout);
  template <typename Unit>
  void write_string_part(const Unit* units, std::size_t count, StringLayout& layout);
  void end_string(StringLayout& layout);
  void write_binary(std::string_view data, int level);
  void write_set(const SetElements& elements);
  void write_utf8_string(std::string_view bytes, int level);
  void write_scalar(const Value& value, int level);
  const Frame& top(std::string_view event) const;

  ByteSink& out_;
  std::string_view newline_;
  std::vector<Frame> frames_;
  int property_level_ = 0;
  bool property_pending_ = false;
};

}  // namespace vcl::form

/*
 * Runs the conversions between binary and text forms in two styles and holds them against each
 * other: the functions that return the whole result as one string, and the ones that write into a
 * sink piece by piece. as_text and as_binary run the second style into a recording sink; its
 * joined bytes are compared with the whole result, and its piece count and largest piece with
 * vcl::sink_buffer_size. root_with_value turns a single value into a binary form to feed them.
 * Tests over the real samples pair a .bin with the .dfm of the same name.
 */
#include "platform/streaming/form_convert.hpp"

#include <gtest/gtest.h>

#include "tests/shared_samples.hpp"

#include <algorithm>
#include <memory>
#include <string>

#include "form_test_support.hpp"
#include "platform/streaming/form_binary.hpp"
#include "tests/memory/stand_in_forms.hpp"
#include "tests/recording_sink.hpp"

namespace {

using form_test::bytes;
using form_test::root_with_properties;
using form_test::short_string;
using vcl::form::LineEnding;

using Pieces = test_support::RecordingSink;

// What a converter wrote into a sink, once flushed.
std::unique_ptr<Pieces> as_text(std::string_view data, LineEnding line_ending = LineEnding::crlf) {
  auto pieces = std::make_unique<Pieces>();
  vcl::form::write_form_as_text(data, *pieces, line_ending);
  // Flushed before the sink is handed back, so that callers compare the complete output and not
  // just what had left the buffer.
  pieces->flush();
  return pieces;
}

std::unique_ptr<Pieces> as_binary(std::string_view data) {
  auto pieces = std::make_unique<Pieces>();
  vcl::form::write_form_as_binary(data, *pieces);
  pieces->flush();
  return pieces;
}

TEST(IsBinaryForm, TellsTheFormsApartByTheSignature) {
  KESTRANE_REQUIRE_SHARED_SAMPLES();
  // The first four bytes decide, and both case and place count: "TPF0" passes with no component
  // behind it, while three of its characters, lower case letters or a leading space do not.
  const struct {
    std::string data;
    bool binary;
  } cases[] = {
      {"TPF0", true},   {root_with_properties(""), true},       {"TPF", false},
      {"tpf0", false},  {"object Form1: TForm1\nend\n", false}, {"", false},
      {" TPF0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(vcl::form::is_binary_form(c.data), c.binary) << c.data;
  for (const auto& path : form_test::files_with_extension(form_test::forms_dir() / "real", ".bin")) {
    EXPECT_TRUE(vcl::form::is_binary_form(form_test::read_file(path))) << path;
  }
  for (const auto& path : form_test::files_with_extension(form_test::forms_dir() / "real", ".dfm")) {
    EXPECT_FALSE(vcl::form::is_binary_form(form_test::read_file(path))) << path;
  }
}

TEST(FormConversion, ReportsWhereTheInputWentWrongInEitherDirection) {
  try {
    // The header takes bytes 0 to 16: 4 for the signature, 1 + 6 for "TForm1" and 1 + 5 for
    // "Form1". "Left" with its length byte takes 17 to 21, so the bad type byte stands at offset
    // 22.
    vcl::form::form_binary_to_text(root_with_properties(short_string("Left") + bytes({21})));
    FAIL() << "no error";
  } catch (const vcl::form::EReadError& error) {
    EXPECT_STREQ(error.what(), "byte 22: Invalid property value type 21");
  }
  try {
    vcl::form::form_text_to_binary("object Form1: TForm1\n  Left = 1\n  Top 2\nend\n");
    FAIL() << "no error";
  } catch (const vcl::form::EReadError& error) {
    EXPECT_STREQ(error.what(), "line 3: Expected '=' but found '2'");
  }
  // What the reader accepts but the other form cannot hold is a write error, also positioned.
  try {
    // A short string has one length byte, so 255 is the longest name it can carry and 256 the
    // first length refused.
    vcl::form::form_text_to_binary("object Form1: TForm1\n  " + std::string(256, 'P') + " = 1\nend\n");
    FAIL() << "no error";
  } catch (const vcl::form::EWriteError& error) {
    EXPECT_STREQ(error.what(), "line 2: Property name of 256 bytes is too long for a binary form (at most 255)");
  }
}

TEST(FormConversion, ConvertsTheRealSamplesBothWaysWithoutChange) {
  KESTRANE_REQUIRE_SHARED_SAMPLES();
  for (const auto& binary_path : form_test::files_with_extension(form_test::forms_dir() / "real", ".bin")) {
    auto text_path = binary_path;
    text_path.replace_extension(".dfm");
    const std::string binary = form_test::read_file(binary_path);
    const std::string text = form_test::read_file(text_path);
    // These two checks compare a file with its own round trip and not with its partner in the
    // other form.
    EXPECT_EQ(vcl::form::form_text_to_binary(vcl::form::form_binary_to_text(binary)), binary) << binary_path;
    EXPECT_EQ(vcl::form::form_binary_to_text(vcl::form::form_text_to_binary(text)), text) << text_path;
  }
}

TEST(FormConversion, PiecewiseConversionGivesTheSameBytesAsTheWholeOne) {
  KESTRANE_REQUIRE_SHARED_SAMPLES();
  for (const auto& binary_path : form_test::files_with_extension(form_test::forms_dir() / "real", ".bin")) {
    auto text_path = binary_path;
    text_path.replace_extension(".dfm");
    const std::string binary = form_test::read_file(binary_path);
    const std::string text = form_test::read_file(text_path);
    // Each input to either form, a form to its own form included.
    for (const std::string* input : {&binary, &text}) {
      EXPECT_EQ(as_text(*input)->joined, text) << binary_path;
      // The .dfm ends its lines in CRLF, so the LF output is held against the whole conversion
      // instead of the file.
      EXPECT_EQ(as_text(*input, LineEnding::lf)->joined, vcl::form::form_binary_to_text(binary, LineEnding::lf))
          << binary_path;
      EXPECT_EQ(as_binary(*input)->joined, binary) << binary_path;
    }
  }
}

TEST(FormConversion, PiecewiseConversionOfADeepTreeComesInBoundedPieces) {
  // Indented 200 levels deep, its text is about 28 times the binary.
  const std::string tree = stand_in_forms::deep_tree_form(20, 200);
  const std::string whole = vcl::form::form_binary_to_text(tree);
  const auto text = as_text(tree);
  EXPECT_EQ(text->joined, whole);
  // Pieces of at most sink_buffer_size bytes cannot cover the text in fewer than this many.
  EXPECT_GE(text->pieces, whole.size() / vcl::sink_buffer_size);
  EXPECT_LE(text->largest, vcl::sink_buffer_size);
  const auto binary = as_binary(whole);
  EXPECT_EQ(binary->joined, tree);
  EXPECT_LE(binary->largest, vcl::sink_buffer_size);
}

// A form whose root holds one value.
std::string root_with_value(const vcl::form::Value& value) {
  std::string binary;
  vcl::StringSink binary_sink(binary);
  vcl::form::BinaryFormWriter out(binary_sink);
  out.begin_component({0, {}, "TForm1", "Form1"}, {});
  out.property("Data", {});
  out.scalar(value, {});
  // The root has no children, so the end of its properties is followed directly by the end of the
  // component.
  out.end_properties({});
  out.end_component({});
  return binary;
}

TEST(FormConversion, PiecewiseConversionOfLongValuesComesInBoundedPieces) {
  // About 1 MB each: their text comes in pieces of the sink's buffer, not as
  // one piece of the whole value; a string or binary value's bytes in a binary
  // form come straight from the value, as one piece.
  constexpr std::size_t size = 1 << 20;
  std::string mixed(size, 'a');  // quoted runs and #n codes in turn
  // Puts a control character at 0, 7, 14 and so on, which leaves runs of six letters to be quoted
  // between the codes.
  for (std::size_t i = 0; i < size; i += 7) mixed[i] = '\x01';
  std::string binary_data(size, '\0');
  // 31 is odd, so the products modulo 256 run through all byte values before they repeat.
  for (std::size_t i = 0; i < size; ++i) binary_data[i] = static_cast<char>(i * 31);
  std::u16string wide(size / 2, u'a');
  // Units from 0x400 to 0x529 lie beyond 255, so the text reads back as a wide string and not as a
  // string of bytes.
  for (std::size_t i = 0; i < wide.size(); i += 3) wide[i] = static_cast<char16_t>(0x400 + i % 300);
  // Characters of one to four bytes, which the parts a long UTF-8 string is
  // decoded in must not split; it is written as the UTF-16 string it holds.
  std::string utf8;
  std::u16string utf16;
  while (utf8.size() < size) {
    // One round adds 12 bytes of UTF-8 and 7 UTF-16 units, the emoji being a surrogate pair. The
    // loop stops at 1048584 bytes, 8 past size, and so never cuts a character.
    utf8 += "ab\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80'";
    utf16 += u"ab\u00E9\u20AC\U0001F600'";
  }
  const struct {
    const char* what;
    vcl::form::Value value;
    std::size_t largest_binary_piece;
  } cases[] = {
      {"long string", vcl::form::Value::make_string(mixed), size},
      {"binary data", vcl::form::Value::make_binary(binary_data), size},
      {"wide string", vcl::form::Value::make_wide_string(wide), vcl::sink_buffer_size},
      {"UTF-8 string", vcl::form::Value::make_utf8_string(utf8), vcl::sink_buffer_size},
  };
  for (const auto& c : cases) {
    const std::string form = root_with_value(c.value);
    const std::string whole = vcl::form::form_binary_to_text(form);
    const auto text = as_text(form);
    EXPECT_EQ(text->joined, whole) << c.what;
    EXPECT_LE(text->largest, vcl::sink_buffer_size) << c.what;
    EXPECT_GE(text->pieces, whole.size() / vcl::sink_buffer_size) << c.what;
    const auto binary = as_binary(whole);
    if (c.value.type != vcl::form::ValueType::vaUTF8String) {  // which reads back as a wide string
      EXPECT_EQ(binary->joined, form) << c.what;
    }
    EXPECT_LE(binary->largest, c.largest_binary_piece) << c.what;
    // With no text in between even the UTF-8 string keeps its type, so this holds for all four
    // values.
    EXPECT_EQ(as_binary(form)->joined, form) << c.what;
  }
  EXPECT_EQ(vcl::form::form_binary_to_text(root_with_value(vcl::form::Value::make_utf8_string(utf8))),
            vcl::form::form_binary_to_text(root_with_value(vcl::form::Value::make_wide_string(utf16))));
}

TEST(FormConversion, PiecewiseConversionFailsAsTheWholeOneDoes) {
  // Wrong only at its end, after many pieces were written.
  std::string tree = stand_in_forms::deep_tree_form(20, 200);
  tree.pop_back();
  std::string whole_error;
  try {
    vcl::form::form_binary_to_text(tree);
  } catch (const vcl::form::EReadError& error) {
    whole_error = error.what();
  }
  // Stops here if the whole conversion accepted the cut form, since there would be no message to
  // compare with.
  ASSERT_FALSE(whole_error.empty());
  Pieces pieces;
  try {
    vcl::form::write_form_as_text(tree, pieces);
    FAIL() << "no error";
  } catch (const vcl::form::EReadError& error) {
    EXPECT_EQ(error.what(), whole_error);
  }
  // Output had already left in several pieces when the error came, so after an exception a sink
  // can hold the beginning of a form.
  EXPECT_GT(pieces.pieces, 1u);
}

}  // namespace

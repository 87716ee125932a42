/*
 * Checks how text forms are read and written, and how they convert to binary and back. The reader
 * turns text into a stream of handler events, and the tests attach different handlers to it: a
 * TextFormWriter to see the layout, a RecordingHandler to see the value types chosen, and small
 * local handlers for errors and token offsets. The writer is also fed from hand-made events and
 * from binary forms. The conversion functions end lines in CRLF by default, so a comparison with
 * LF text has to pass LineEnding::lf or strip the carriage returns first. Some tests need the
 * shared samples, others just the files in KESTRANE_TEST_DATA_DIR or no file at all.
 */
#include "platform/streaming/form_text.hpp"

#include <gtest/gtest.h>

#include "tests/shared_samples.hpp"

#include <bit>
#include <string>
#include <vector>

#include "form_test_support.hpp"
#include "platform/streaming/form_binary.hpp"
#include "platform/streaming/form_convert.hpp"

namespace {

using form_test::bytes;
using form_test::little_endian;
using form_test::root_with_properties;
using form_test::short_string;
using vcl::form::EReadError;
using vcl::form::EWriteError;
using vcl::form::Extended80;
using vcl::form::LineEnding;
using vcl::form::Value;

// The text writer's output for a text, with LF line ends.
std::string rewritten_text(std::string_view text) {
  // The reader's events go straight into the writer with no binary form between them, so what
  // comes out shows the reader's choice of types and the writer's layout together.
  std::string out;
  vcl::StringSink out_sink(out);
  vcl::form::TextFormWriter writer(out_sink, LineEnding::lf);
  vcl::form::read_text_form(text, writer);
  return out;
}

std::string form_with_property(std::string_view value_text) {
  return "object F: T\n  P = " + std::string(value_text) + "\nend\n";
}

// The value events of one property "P = value_text", without their positions.
std::string events_of_value(std::string_view value_text) {
  form_test::RecordingHandler recorder;
  vcl::form::read_text_form(form_with_property(value_text), recorder);
  std::string result;
  // Skips begin_component and property at the front and end_properties and end_component at the
  // back, so a form with "P = 0" leaves just the event at index 2. The bound is written as i + 2 <
  // size() because size() - 2 would wrap round to a huge number if fewer than two events had been
  // recorded.
  for (std::size_t i = 2; i + 2 < recorder.events.size(); ++i) {
    const std::string& event = recorder.events[i];
    if (!result.empty()) result += "; ";
    // Cuts at the first ": ", which ends the position, so a ": " further on inside a string value
    // stays in the result.
    result += event.substr(event.find(": ") + 2);
  }
  return result;
}

// The events of a one-property form with the given value.
void write_single_value(vcl::form::FormHandler& handler, const Value& value) {
  // The order is the one in which a reader reports a form without children, and a writer depends
  // on it: header, property name, value, end of the properties, end of the component. The empty
  // braces in last place are source positions, which hand-made events do not have.
  handler.begin_component({0, {}, "TF", "F"}, {});
  handler.property("P", {});
  handler.scalar(value, {});
  handler.end_properties({});
  handler.end_component({});
}

std::string binary_of_value(const Value& value) {
  std::string out;
  vcl::StringSink out_sink(out);
  vcl::form::BinaryFormWriter writer(out_sink);
  write_single_value(writer, value);
  return out;
}

// The notation the text writer gives a value.
std::string notation_of(const Value& value) {
  std::string out;
  vcl::StringSink out_sink(out);
  vcl::form::TextFormWriter writer(out_sink, LineEnding::lf);
  write_single_value(writer, value);
  const std::string head = "object F: TF\n  P = ";
  const std::string tail = "\nend\n";
  // The notation is cut out by length. For 2.5 the output has 27 characters: 19 of head, 3 of
  // notation and 5 of tail. Checking the head first makes a changed header line show up as such
  // and not as a shifted notation.
  EXPECT_EQ(out.substr(0, head.size()), head);
  return out.substr(head.size(), out.size() - head.size() - tail.size());
}

// --- the fixtures -----------------------------------------------------------

TEST(FormFixtures, EveryTextSampleConvertsToItsBinaryByteForByte) {
  KESTRANE_REQUIRE_SHARED_SAMPLES();
  int samples = 0;
  // The two directories name their text files differently, .txt and .dfm, but both keep the
  // expected binary beside the text under the same name with .bin.
  for (const auto& [dir, extension] :
       {std::pair{form_test::forms_dir(), ".txt"}, std::pair{form_test::forms_dir() / "real", ".dfm"}}) {
    for (const auto& text_path : form_test::files_with_extension(dir, extension)) {
      auto binary_path = text_path;
      binary_path.replace_extension(".bin");
      EXPECT_EQ(vcl::form::form_text_to_binary(form_test::read_file(text_path)), form_test::read_file(binary_path))
          << text_path;
      ++samples;
    }
  }
  // Guards against a run in which the directories yield no files and the loops pass without
  // comparing anything. Adding or removing a sample means changing this number.
  EXPECT_EQ(samples, 8);
}

TEST(FormFixtures, EveryRealBinaryConvertsToThePlatformsText) {
  KESTRANE_REQUIRE_SHARED_SAMPLES();
  for (const auto& binary_path : form_test::files_with_extension(form_test::forms_dir() / "real", ".bin")) {
    auto text_path = binary_path;
    text_path.replace_extension(".dfm");
    const std::string binary = form_test::read_file(binary_path);
    const std::string platform_text = form_test::read_file(text_path);
    // The platform's files end lines in CRLF, as the writer does by default.
    EXPECT_EQ(vcl::form::form_binary_to_text(binary), platform_text) << binary_path;
    // Dropping all carriage returns from the file touches nothing but its line ends, because the
    // writer gives a carriage return inside a string as the code #13.
    EXPECT_EQ(vcl::form::form_binary_to_text(binary, LineEnding::lf),
              form_test::without_carriage_returns(platform_text))
        << binary_path;
  }
}

TEST(FormFixtures, EveryBinaryComesBackFromItsText) {
  KESTRANE_REQUIRE_SHARED_SAMPLES();
  // The directory listing does not descend into subdirectories, so "real" has to be listed
  // separately.
  for (const auto& dir : {form_test::forms_dir(), form_test::forms_dir() / "real"}) {
    for (const auto& binary_path : form_test::files_with_extension(dir, ".bin")) {
      const std::string binary = form_test::read_file(binary_path);
      const std::string text = vcl::form::form_binary_to_text(binary);
      EXPECT_EQ(vcl::form::form_text_to_binary(text), binary) << binary_path;
      // The kind of line end must leave no trace in the binary. It cannot slip in through a string
      // either, since a quoted string may not run over the end of a line.
      EXPECT_EQ(vcl::form::form_text_to_binary(form_test::without_carriage_returns(text)), binary) << binary_path;
    }
  }
}

TEST(FormFixtures, TextSamplesReachAFixedPointAfterOneRoundTrip) {
  KESTRANE_REQUIRE_SHARED_SAMPLES();
  for (const auto& path : form_test::files_with_extension(form_test::forms_dir(), ".txt")) {
    // A .txt sample need not be in the writer's own layout, so the first result is not compared
    // with the file. It must, however, convert to binary and back into exactly itself.
    const std::string first =
        vcl::form::form_binary_to_text(vcl::form::form_text_to_binary(form_test::read_file(path)));
    EXPECT_EQ(vcl::form::form_binary_to_text(vcl::form::form_text_to_binary(first)), first) << path;
    // The direct way from reader to writer has to agree with the detour through binary.
    EXPECT_EQ(rewritten_text(form_test::read_file(path)), form_test::without_carriage_returns(first)) << path;
  }
}

TEST(FormSamples, TheSampleOfEveryValueKeepsItsBinaryAndItsLayout) {
  const std::filesystem::path data = KESTRANE_TEST_DATA_DIR;
  const std::string text = form_test::read_file(data / "all_values.txt");
  const std::string binary = form_test::read_file(data / "all_values.bin");
  EXPECT_EQ(vcl::form::form_text_to_binary(text), binary);
  // all_values.txt is stored with LF and in the writer's layout, which is why equality can be
  // asked for in this direction too. A change of layout needs a new file.
  EXPECT_EQ(vcl::form::form_binary_to_text(binary, LineEnding::lf), text);
}

TEST(FormSamples, TheIdeLayoutOfHighBytesAndShortBinaryDataIsKept) {
  // Bytes 128 to 255 raw in the quotes, short binary data on the property's
  // line, as the platform's IDE wrote them (CRLF).
  const std::filesystem::path data = KESTRANE_TEST_DATA_DIR;
  const std::string text = form_test::read_file(data / "ide_layout.dfm");
  const std::string binary = vcl::form::form_text_to_binary(text);
  EXPECT_EQ(vcl::form::form_binary_to_text(binary), text);
  // The high bytes must arrive in the binary as the single bytes they were in the text, and not as
  // two-byte UTF-8 sequences.
  EXPECT_NE(binary.find("Configura\xE7\xE3o"), std::string::npos);
  // Later IDEs' codes and a byte-order mark read the same.
  std::string as_codes = text;
  // The word is 12 bytes long, one for each character. The replacement closes the quote before the
  // two high bytes, gives 0xE7 and 0xE3 as the decimal codes 231 and 227, and opens a new quote
  // for the last letter, so the value is the same string.
  as_codes.replace(as_codes.find("Configura\xE7\xE3o"), 12, "Configura'#231#227'o");
  EXPECT_EQ(vcl::form::form_text_to_binary(as_codes), binary);
  EXPECT_EQ(vcl::form::form_text_to_binary("\xEF\xBB\xBF" + text), binary);
  // Only at the start: elsewhere those bytes are no space.
  EXPECT_THROW(vcl::form::form_text_to_binary("\xEF\xBB\xBF\xEF\xBB\xBF" + text), vcl::form::EReadError);
}

// --- the writer's layout ----------------------------------------------------

struct Layout {
  const char* what;
  std::string input;     // a text form
  std::string expected;  // what the writer makes of it (LF)
};

TEST(TextFormWriter, LaysOutValuesAsThePlatformDoes) {
  // 64 is the limit for a string on one line. At 64 characters the value stays beside the property
  // name; at 65 it starts on the next line, two spaces deeper, with 64 characters, a " +" and then
  // the one left over. A code such as #13 counts as one character, so 63 letters and #13 fill a
  // line. Binary data breaks one step earlier: 62 digits stay on the property's line, but 64
  // already move to a line of their own.
  const std::string a64(64, 'a');
  const std::string b64(64, 'b');
  // The string's type decides how a high character is written. In a string of bytes #200 comes out
  // as the raw byte, whereas #231 next to #8364 belongs to a wide string and stays a code. The
  // inputs deliberately stray from the layout, with odd spacing, other letter case or "$FF" for
  // 255, so that the expected text comes from the writer and is not merely copied through.
  const Layout cases[] = {
      {"64 characters stay on the property line", form_with_property("'" + a64 + "'"),
       "object F: T\n  P = '" + a64 + "'\nend\n"},
      {"65 characters start on the next line and split after 64", form_with_property("'" + a64 + "x'"),
       "object F: T\n  P = \n    '" + a64 + "' +\n    'x'\nend\n"},
      {"exactly 128 characters make two full lines", form_with_property("'" + a64 + b64 + "'"),
       "object F: T\n  P = \n    '" + a64 + "' +\n    '" + b64 + "'\nend\n"},
      {"codes count as one character each", form_with_property("'" + a64.substr(0, 63) + "'#13'b'"),
       "object F: T\n  P = \n    '" + a64.substr(0, 63) + "'#13 +\n    'b'\nend\n"},
      {"control characters and the quote as codes, bytes from 127 up as they are",
       form_with_property("'It''s'#13#10'x'#127#200'~'#9"), "object F: T\n  P = 'It'#39's'#13#10'x\x7F\xC8~'#9\nend\n"},
      {"a wide string's characters above 126 as codes", form_with_property("#8364'uro'#231"),
       "object F: T\n  P = #8364'uro'#231\nend\n"},
      {"empty string", form_with_property("''"), "object F: T\n  P = ''\nend\n"},
      {"wide string codes", form_with_property("#8364'uro'#$263A"), "object F: T\n  P = #8364'uro'#9786\nend\n"},
      {"list values one level deeper, a long one on a line of its own", form_with_property("('one' '" + a64 + "x' 3)"),
       "object F: T\n  P = (\n    'one'\n    \n      '" + a64 + "' +\n      'x'\n    3)\nend\n"},
      {"empty list, set and collection", "object F: T\n L = ()\n S = []\n C = <>\nend",
       "object F: T\n  L = ()\n  S = []\n  C = <>\nend\n"},
      {"set elements separated by comma and space", form_with_property("[fsBold,fsItalic ,  fsUnderline]"),
       "object F: T\n  P = [fsBold, fsItalic, fsUnderline]\nend\n"},
      {"collection items with and without order",
       form_with_property("<item [3] Width = 40 Title.Caption = 'a' end item end>"),
       "object F: T\n  P = <\n    item [3]\n      Width = 40\n      Title.Caption = 'a'\n    end\n    item\n    "
       "end>\nend\n"},
      {"collection nested in a list nested in an item", form_with_property("<item L = (<item X = 1 end>) end>"),
       "object F: T\n  P = <\n    item\n      L = (\n        <\n          item\n            X = 1\n          end>)\n   "
       " end>\n"
       "end\n"},
      {"binary data in lines of 64 hex digits", form_with_property("{" + std::string(64, 'A') + "0 b}"),
       "object F: T\n  P = {\n    " + std::string(64, 'A') + "\n    0B}\nend\n"},
      {"empty binary data", form_with_property("{}"), "object F: T\n  P = {}\nend\n"},
      {"binary data shorter than a line on the property's line", form_with_property("{" + std::string(62, '7') + "}"),
       "object F: T\n  P = {" + std::string(62, '7') + "}\nend\n"},
      {"a full line of binary data on a line of its own", form_with_property("{" + std::string(64, '7') + "}"),
       "object F: T\n  P = {\n    " + std::string(64, '7') + "}\nend\n"},
      {"headers: inherited, inline, child positions, nameless",
       "inherited F: TF [2]\n inline G: TG\n end\n object TH [-1]\n end\nend",
       "inherited F: TF [2]\n  inline G: TG\n  end\n  object TH [-1]\n  end\nend\n"},
      {"booleans, nil, identifiers, integers",
       "object F: T\n A = TRUE\n B = false\n C = NIL\n D = Form2.Button1Click\n E = $FF\n G = -0\nend",
       "object F: T\n  A = True\n  B = False\n  C = nil\n  D = Form2.Button1Click\n  E = 255\n  G = 0\nend\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(rewritten_text(c.input), c.expected) << c.what;
}

// --- reading values -----------------------------------------------------------

struct ValueReading {
  std::string text;
  std::string events;
};

// An integer takes the smallest signed type that holds it, so -128 is an int8 and 128 an int16.
// Hexadecimal digits give a 64-bit pattern: $ffffffff is 4294967295 and needs an int64, while
// sixteen F digits are -1 and fit an int8. A string is measured after its parts are joined, so 200
// + 56 characters make a vaLString although neither part is longer than 255. One code above 255
// makes the whole string wide, and the raw byte E9 in it then becomes the unit 233.
TEST(ReadTextForm, ReadsEachValueIntoTheTypeTheConverterChooses) {
  // Extended values appear as sign and exponent, then significand. The exponent is biased by $3FFF
  // and the leading 1 bit is stored, so 1.5, binary 1.1, is $3FFF with $C000000000000000. A
  // currency counts ten-thousandths, so 12.34 is 123400. 0.00005 and 0.00015 lie halfway between
  // two units and go to the even one, 0 and 2. The sign of -0.0 survives as the top bit of $8000.
  const ValueReading cases[] = {
      // Integers: the smallest type.
      {"0", "scalar vaInt8 0"},
      {"-128", "scalar vaInt8 -128"},
      {"128", "scalar vaInt16 128"},
      {"-32769", "scalar vaInt32 -32769"},
      {"2147483648", "scalar vaInt64 2147483648"},
      {"9223372036854775807", "scalar vaInt64 9223372036854775807"},
      {"-9223372036854775808", "scalar vaInt64 -9223372036854775808"},
      {"$FF", "scalar vaInt16 255"},
      {"$ffffffff", "scalar vaInt64 4294967295"},
      {"$FFFFFFFFFFFFFFFF", "scalar vaInt8 -1"},
      {"-$10", "scalar vaInt8 -16"},
      // Strings: string, long string, wide string.
      {"'It''s'", "scalar vaString 'It's'"},
      {"'a'#$42#67", "scalar vaString 'aBC'"},
      {"'ab' +\n    'cd' + #69", "scalar vaString 'abcdE'"},
      {"''", "scalar vaString ''"},
      {"'" + std::string(255, 'x') + "'", "scalar vaString '" + std::string(255, 'x') + "'"},
      {"'" + std::string(200, 'x') + "' +\n '" + std::string(56, 'x') + "'",
       "scalar vaLString '" + std::string(256, 'x') + "'"},
      {"#255", "scalar vaString '\xFF'"},
      {"#256", "scalar vaWString #256"},
      {"'\xE9'#8364", "scalar vaWString #233#8364"},
      {"#0'x'", std::string("scalar vaString '") + '\0' + "x'"},
      // Floats and their suffixes.
      {"1.5", "scalar vaExtended $3FFF:$C000000000000000"},
      {"2.0E5", "scalar vaExtended $4010:$C350000000000000"},
      {"1e3", "scalar vaExtended $4008:$FA00000000000000"},
      {"3.", "scalar vaExtended $4000:$C000000000000000"},
      {"-0.0", "scalar vaExtended $8000:$0"},
      {"0.1", "scalar vaExtended $3FFB:$CCCCCCCCCCCCCCCD"},
      {"1.5s", "scalar vaSingle $3FC00000"},
      {"3S", "scalar vaSingle $40400000"},
      {"0.1s", "scalar vaSingle $3DCCCCCD"},
      {"1.5d", "scalar vaDate $3FF8000000000000"},
      {"0.1D", "scalar vaDate $3FB999999999999A"},
      {"12.34c", "scalar vaCurrency 123400"},
      {"-0.0001c", "scalar vaCurrency -1"},
      {"0.00005c", "scalar vaCurrency 0"},  // half a unit ties to even: 0
      {"0.00015c", "scalar vaCurrency 2"},  // ties to even: 2
      {"0.000051c", "scalar vaCurrency 1"},
      {"922337203685477.5807c", "scalar vaCurrency 9223372036854775807"},
      {"-922337203685477.5808c", "scalar vaCurrency -9223372036854775808"},
      // The special notations.
      {"+Inf", "scalar vaExtended $7FFF:$8000000000000000"},
      {"-inf", "scalar vaExtended $FFFF:$8000000000000000"},
      {"+NaN", "scalar vaExtended $7FFF:$C000000000000000"},
      {"-NaN($8000000000000001)", "scalar vaExtended $FFFF:$8000000000000001"},
      {"+Raw($1,$123)", "scalar vaExtended $1:$123"},
      {"-Raw($0,$8000000000000000)", "scalar vaExtended $8000:$8000000000000000"},
      {"+Infs", "scalar vaSingle $7F800000"},
      {"-NaNd", "scalar vaDate $FFF8000000000000"},
      {"+NaN($1)s", "scalar vaSingle $7F800001"},
      {"+NaN($FFFFFFFFFFFFF)d", "scalar vaDate $7FFFFFFFFFFFFFFF"},
      // Identifiers and the words that are values.
      {"clBtnFace", "scalar vaIdent 'clBtnFace'"},
      {"Form2.Button1Click", "scalar vaIdent 'Form2.Button1Click'"},
      {"object", "scalar vaIdent 'object'"},
      {"TRUE", "scalar vaTrue"},
      {"False", "scalar vaFalse"},
      {"nIL", "scalar vaNil"},
      // Sets, binary data, lists and collections.
      {"[]", "scalar vaSet []"},
      {"[ fsBold , fsItalic ]", "scalar vaSet [fsBold,fsItalic]"},
      {"[0, 12]", "scalar vaSet [0,12]"},
      {"{41 42\n  43}", "scalar vaBinary 'ABC'"},
      {"('a' +Inf -1 ())",
       "begin_list; scalar vaString 'a'; scalar vaExtended $7FFF:$8000000000000000; scalar vaInt8 -1; "
       "begin_list; end_list; end_list"},
      {"<item [70000] end ITEM End>",
       "begin_collection; begin_item vaInt32 70000; end_item; begin_item; end_item; "
       "end_collection"},
  };
  for (const auto& c : cases) EXPECT_EQ(events_of_value(c.text), c.events) << c.text;
}

struct DecimalRounding {
  std::string text;
  std::string events;
};

// Expected bits computed independently with exact rational arithmetic.
TEST(ReadTextForm, RoundsDecimalsCorrectlyAtTheEdgesOfEachFormat) {
  // Neighbouring cases sit on both sides of a rounding boundary. The smallest single is about
  // 1.4E-45, so 7e-46 is just under half of it and gives 0, while 7.1e-46 is over half and gives
  // 1. Likewise 2.2250738585072011e-308 is the largest subnormal double and the next case the
  // smallest normal one. Exponents such as 99999999999 do not fit 32 bits, and still have to end
  // in infinity or in a zero that keeps its sign.
  const DecimalRounding cases[] = {
      {"1.18973149535723176502E+4932", "scalar vaExtended $7FFE:$FFFFFFFFFFFFFFFF"},  // largest extended
      {"1.18973149535723176505E+4932", "scalar vaExtended $7FFE:$FFFFFFFFFFFFFFFF"},
      {"1.18973149535723176509E+4932", "scalar vaExtended $7FFF:$8000000000000000"},  // past half an ulp: infinity
      {"3.6451995318824746025E-4951", "scalar vaExtended $0:$1"},                     // smallest subnormal
      {"1.8225997659412373012E-4951", "scalar vaExtended $0:$0"},                     // below half of it
      {"1.8225997659412373013E-4951", "scalar vaExtended $0:$1"},                     // above half of it
      {"1e99999999999", "scalar vaExtended $7FFF:$8000000000000000"},
      {"-1e-99999999999", "scalar vaExtended $8000:$0"},
      {"0.00001", "scalar vaExtended $3FEE:$A7C5AC471B478423"},
      {"2.2250738585072011e-308d", "scalar vaDate $FFFFFFFFFFFFF"},
      {"2.2250738585072012e-308d", "scalar vaDate $10000000000000"},
      {"4.9406564584124654e-324d", "scalar vaDate $1"},
      {"2.4703282292062327e-324d", "scalar vaDate $0"},
      {"2.4703282292062328e-324d", "scalar vaDate $1"},
      {"1.7976931348623158e308d", "scalar vaDate $7FEFFFFFFFFFFFFF"},
      {"1.7976931348623159e308d", "scalar vaDate $7FF0000000000000"},
      {"3.4028235e38s", "scalar vaSingle $7F7FFFFF"},
      {"3.4028236e38s", "scalar vaSingle $7F800000"},
      {"1e-45s", "scalar vaSingle $1"},
      {"7e-46s", "scalar vaSingle $0"},
      {"7.1e-46s", "scalar vaSingle $1"},
      // A thousand-character number is still read exactly: 1 followed by
      // 998 zeros and a 1, times 10^-999, is just above 1.
      {"1." + std::string(997, '0') + "1", "scalar vaExtended $3FFF:$8000000000000000"},
  };
  // The text is cut to 40 characters so that a failure of the thousand-character case stays
  // readable.
  for (const auto& c : cases) EXPECT_EQ(events_of_value(c.text), c.events) << c.text.substr(0, 40);
}

// --- the float notations ----------------------------------------------------

struct Notation {
  Value value;
  std::string text;
};

// Takes the arguments in the order the expected notations show them, exponent first; Extended80
// itself has the significand first.
Value extended(std::uint16_t sign_exponent, std::uint64_t significand) {
  return Value::make_extended(Extended80{significand, sign_exponent});
}

// The suffix carries the type: s for a single, d for a date, c for a currency and none for an
// extended. Without it the value would read back as an extended. A plain +NaN or -NaN stands for
// the one quiet pattern with no further payload bits, so other NaNs spell theirs out. Raw is for
// extended patterns whose leading significand bit does not match the exponent, such as exponent 1
// with that bit clear or exponent 0 with it set.
TEST(TextFormWriter, WritesFloatsInNotationsThatReadBackToTheSameBits) {
  // The writer looks for the shortest digits that read back to the same bits, judged in the
  // value's own format. The double 0.1 widened to extended is not the extended nearest to 0.1, so
  // it needs 0.10000000000000000555, while the pattern ending in CCCD is the nearest and is
  // written 0.1. The cases also fix where the exponent notation starts: 1e17 is written out and
  // 1e18 is not, and 0.00001 is written out while 2^-20 becomes 9.5367431640625E-7.
  const Notation cases[] = {
      {Value::make_extended(2.5), "2.5"},
      {Value::make_extended(45000.25), "45000.25"},
      {Value::make_extended(35796.0), "35796.0"},
      {Value::make_extended(1e17), "100000000000000000.0"},
      {Value::make_extended(1e18), "1.0E+18"},
      {Value::make_extended(1e20), "1.0E+20"},
      {Value::make_extended(1e23), "9.999999999999999161E+22"},     // the double nearest 1e23, exactly
      {Value::make_extended(0.1), "0.10000000000000000555"},        // the double 0.1 carries more digits
      {Value::make_extended(1.0 / 3.0), "0.33333333333333331483"},  // nearest of the shortest
      {extended(0x3FFB, 0xCCCCCCCCCCCCCCCD), "0.1"},                // the extended nearest 0.1
      {extended(0x3FEE, 0xA7C5AC471B478423), "0.00001"},
      {Value::make_extended(0x1p-20), "9.5367431640625E-7"},
      {Value::make_extended(-0.0), "-0.0"},
      {Value::make_extended(0.0), "0.0"},
      {extended(0x7FFE, 0xFFFFFFFFFFFFFFFF), "1.189731495357231765E+4932"},
      {extended(0x0000, 0x0000000000000001), "4.0E-4951"},  // 3.645E-4951: one digit suffices
      {extended(0x7FFF, 0x8000000000000000), "+Inf"},
      {extended(0xFFFF, 0x8000000000000000), "-Inf"},
      {extended(0xFFFF, 0xC000000000000000), "-NaN"},
      {extended(0x7FFF, 0x8000000000000001), "+NaN($8000000000000001)"},
      {extended(0x7FFF, 0x0000000000000000), "+NaN($0)"},                    // pseudo-infinity
      {extended(0x0001, 0x0000000000000123), "+Raw($1,$123)"},               // unnormal
      {extended(0x8000, 0x8000000000000000), "-Raw($0,$8000000000000000)"},  // pseudo-denormal
      {Value::make_single(1.5f), "1.5s"},
      {Value::make_single(0.1f), "0.1s"},
      {Value::make_single(-0.0f), "-0.0s"},
      {Value::make_single_bits(0x00000001), "1.0E-45s"},
      {Value::make_single_bits(0x7F7FFFFF), "3.4028235E+38s"},
      {Value::make_single_bits(0xFF800000), "-Infs"},
      {Value::make_single_bits(0x7FC00000), "+NaNs"},
      {Value::make_single_bits(0x7F800001), "+NaN($1)s"},
      {Value::make_date(45000.25), "45000.25d"},
      {Value::make_date(0.1), "0.1d"},
      {Value::make_date(5e-324), "5.0E-324d"},
      {Value::make_date(1.7976931348623157e308), "1.7976931348623157E+308d"},
      {Value::make_date(std::bit_cast<double>(0xFFF8000000000000u)), "-NaNd"},
      {Value::make_date_bits(0x7FF0000000000001u), "+NaN($1)d"},  // as bits: an i686 double argument arrives quiet
      {Value::make_currency(123400), "12.34c"},
      {Value::make_currency(50000), "5.0c"},
      {Value::make_currency(-1), "-0.0001c"},
      {Value::make_currency(0), "0.0c"},
      {Value::make_currency(INT64_MIN), "-922337203685477.5808c"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(notation_of(c.value), c.text) << form_test::describe(c.value);
    const std::string binary = binary_of_value(c.value);
    // Compares encoded bytes and not floating-point values, because a NaN never equals itself and
    // -0.0 equals 0.0, so a comparison of values would fail on the first and miss a lost sign on
    // the second.
    EXPECT_EQ(vcl::form::form_text_to_binary(vcl::form::form_binary_to_text(binary)), binary) << c.text;
  }
}

TEST(FormDoubles, EveryInterestingDoubleSurvivesAsExtendedInBothForms) {
  for (std::uint64_t bits : form_test::interesting_double_bits()) {
    SCOPED_TRACE(form_test::hex(bits));
    // binary -> text -> binary
    const std::string binary = binary_of_value(Value::make_extended(vcl::form::extended_from_double_bits(bits)));
    const std::string text = vcl::form::form_binary_to_text(binary);
    const std::string binary_again = vcl::form::form_text_to_binary(text);
    EXPECT_EQ(binary_again, binary);
    // text -> binary -> text
    EXPECT_EQ(vcl::form::form_binary_to_text(binary_again), text);
    // and the value read from the text is the double again
    struct Catch : vcl::form::FormHandler {
      Extended80 seen;
      // The form holds a single scalar, so seen is set once. The other events go to FormHandler's
      // own implementations.
      void scalar(const Value& v, vcl::form::SourcePosition) override { seen = v.extended; }
    } catcher;
    vcl::form::read_text_form(text, catcher);
    EXPECT_EQ(vcl::form::extended_to_double_bits(catcher.seen), bits);
    // the same double as a date value
    const std::string date_binary = binary_of_value(Value::make_date_bits(bits));
    // A date value keeps the 64 bits of the double as they are, so this covers the d notation
    // without the step through extended.
    EXPECT_EQ(vcl::form::form_text_to_binary(vcl::form::form_binary_to_text(date_binary)), date_binary);
  }
}

// --- what reading chooses anew ------------------------------------------------

struct Normalisation {
  const char* what;
  std::string property_bytes;   // name and value in the binary form
  std::string canonical_bytes;  // the same after binary -> text -> binary
};

TEST(FormRoundTrip, ChoosesTypesAnewWhereTheTextCarriesNoType) {
  const std::string p = short_string("P");
  // The byte after the name is the value type, and the text does not record it. So 300 stored as
  // an int64 comes back as type 3 with two bytes, the smallest that holds it. A long string of two
  // characters loses its four-byte length for a one-byte one. The UTF-8 bytes E2 82 AC are the
  // single character U+20AC, which is beyond 255 and returns as a wide string of one unit, AC 20
  // in little-endian order. C3 A9 is U+00E9 and fits one byte, so it returns as an ordinary
  // string.
  const Normalisation cases[] = {
      {"int32 holding a small value", p + bytes({4, 5, 0, 0, 0}), p + bytes({2, 5})},
      {"int64 holding an int16 value", p + bytes({19}) + little_endian(300, 8), p + bytes({3}) + little_endian(300, 2)},
      {"short long string", p + bytes({12, 2, 0, 0, 0, 'h', 'i'}), p + bytes({6, 2, 'h', 'i'})},
      {"wide string of codes up to 255", p + bytes({18, 2, 0, 0, 0, 'A', 0, 0xE9, 0}), p + bytes({6, 2, 'A', 0xE9})},
      {"UTF-8 string beyond 255", p + bytes({20, 3, 0, 0, 0, 0xE2, 0x82, 0xAC}),
       p + bytes({18, 1, 0, 0, 0, 0xAC, 0x20})},
      {"UTF-8 string within 255", p + bytes({20, 2, 0, 0, 0, 0xC3, 0xA9}), p + bytes({6, 1, 0xE9})},
      {"int32 item order", p + bytes({14, 4, 3, 0, 0, 0, 1, 0, 0}), p + bytes({14, 2, 3, 1, 0, 0})},
  };
  for (const auto& c : cases) {
    const std::string text = vcl::form::form_binary_to_text(root_with_properties(c.property_bytes));
    EXPECT_EQ(vcl::form::form_text_to_binary(text), root_with_properties(c.canonical_bytes)) << c.what;
  }
  // A child position of type int16 holding 2 comes back as int8.
  const std::string wide_position =
      "TPF0" + bytes({0xF2, 3, 2, 0}) + short_string("TF") + short_string("") + bytes({0, 0});
  // The first byte, 0xF2, announces a child position, which is stored like a property value: type
  // 3 with two bytes before, type 2 with one byte here. The empty short string is the name of a
  // nameless component, which the text form can express too.
  const std::string narrow_position =
      "TPF0" + bytes({0xF2, 2, 2}) + short_string("TF") + short_string("") + bytes({0, 0});
  EXPECT_EQ(vcl::form::form_text_to_binary(vcl::form::form_binary_to_text(wide_position)), narrow_position);
}

struct Inexpressible {
  const char* what;
  std::string binary;
  std::string message;
};

TEST(TextFormWriter, RefusesWhatTheTextFormCannotExpressNamingTheByte) {
  // Puts the signature before the header and two zero bytes after it for the empty properties and
  // children. The header therefore starts at byte 4, the position the component errors name.
  auto component = [](const std::string& header) { return "TPF0" + header + bytes({0, 0}); };
  // The position is that of the event being written. With the 17 header bytes of
  // root_with_properties a property name starts at byte 17. A value after the one-letter name "P"
  // starts at byte 19 with its type, and that is also the position given for a bad set element,
  // although the element itself begins at byte 20.
  const Inexpressible cases[] = {
      {"identifier with a space", root_with_properties(short_string("P") + bytes({7}) + short_string("a b")),
       "byte 19: Identifier 'a b' cannot be written as text"},
      {"identifier that reads as a boolean",
       root_with_properties(short_string("P") + bytes({7}) + short_string("True")),
       "byte 19: Identifier 'True' cannot be written as text"},
      {"property named like a keyword", root_with_properties(short_string("Object") + bytes({2, 1})),
       "byte 17: Property name 'Object' cannot be written as text"},
      {"property name with a control character", root_with_properties(short_string("a\tb") + bytes({2, 1})),
       "byte 17: Property name 'a'#9'b' cannot be written as text"},
      {"set element with a dash",
       root_with_properties(short_string("P") + bytes({11}) + short_string("a-b") + bytes({0})),
       "byte 19: Set element 'a-b' cannot be written as text"},
      {"invalid UTF-8", root_with_properties(short_string("P") + bytes({20, 1, 0, 0, 0, 0xC3})),
       "byte 19: String #195 is not valid UTF-8"},
      {"inherited and inline at once", component(bytes({0xF5}) + short_string("TF") + short_string("F")),
       "byte 4: A component both inherited and inline cannot be written as text"},
      {"class name starting with a digit", component(short_string("1T") + short_string("F")),
       "byte 4: Class name '1T' cannot be written as text"},
      {"component name with a quote", component(short_string("TF") + short_string("F'")),
       "byte 4: Component name 'F'#39 cannot be written as text"},
  };
  for (const auto& c : cases) {
    try {
      // Only an EWriteError is caught: an error of reading would leave the test as an unexpected
      // exception, since these bytes are well formed and fail for want of a notation.
      vcl::form::form_binary_to_text(c.binary);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const EWriteError& error) {
      EXPECT_EQ(std::string(error.what()), c.message) << c.what;
    }
  }
  // A property named "Object" is fine inside a collection item, where only "end" ends the properties.
  const std::string in_item =
      root_with_properties(short_string("C") + bytes({14, 1}) + short_string("Object") + bytes({2, 1, 0, 0}));
  // In these bytes the two zeros after the value close the item and the collection;
  // root_with_properties adds the two that close the root.
  EXPECT_EQ(vcl::form::form_text_to_binary(vcl::form::form_binary_to_text(in_item)), in_item);
}

// --- errors -------------------------------------------------------------------

struct BadText {
  const char* what;
  std::string text;
  std::string message;
};

TEST(ReadTextForm, RefusesBadTextNamingTheLine) {
  // Several cases lie just past a limit. 9223372036854775808 is one more than the largest 64-bit
  // integer, the hexadecimal number has 17 digits where 16 fill 64 bits, and 1 followed by 1000
  // zeros is 1001 characters. A payload of 0 is refused for a NaN because that pattern is
  // infinity. In "Left =" followed by "end" the line end counts as mere space, so "end" becomes
  // the value and the form then lacks its own.
  const BadText cases[] = {
      {"empty text", "", "line 1: Expected 'object', 'inherited' or 'inline' but found end of text"},
      {"misspelt keyword", "\n\nobjekt F: T\nend",
       "line 3: Expected 'object', 'inherited' or 'inline' but found 'objekt'"},
      {"missing class name", "object F: 5\nend", "line 1: Expected a class name but found '5'"},
      {"missing '='", "object F: T\n  Left 5\nend", "line 2: Expected '=' but found '5'"},
      {"missing '=' with CRLF lines", "object F: T\r\n  Top = 1\r\n  Left 5\r\nend",
       "line 3: Expected '=' but found '5'"},
      {"missing value swallows 'end' as an identifier", "object F: T\n  Left =\nend",
       "line 3: Expected a property name, 'object' or 'end' but found end of text"},
      {"unterminated string", "object F: T\n  Caption = 'abc\nend", "line 2: Unterminated string"},
      {"continuation without a string", "object F: T\n  S = 'a' +\n\n  5\nend",
       "line 4: Expected a string after '+' but found '5'"},
      {"character code too large", "object F: T\n  S = #70000\nend",
       "line 2: Character code out of range (at most 65535)"},
      {"no digits after '#'", "object F: T\n  S = #x\nend",
       "line 2: Expected a character code after '#' but found 'x'"},
      {"integer out of range", "object F: T\n  Left = 9223372036854775808\nend",
       "line 2: Integer '9223372036854775808' out of range (a 64-bit integer expected)"},
      {"bad number", "object F: T\n  X = 1.5x\nend", "line 2: Invalid number '1.5x'"},
      {"exponent without digits", "object F: T\n  X = 1e+\nend", "line 2: Invalid number '1e+'"},
      {"plus before a number", "object F: T\n  X = +5\nend", "line 2: Invalid number '+5'"},
      {"hex number too long", "object F: T\n  X = $12345678901234567\nend",
       "line 2: Invalid hexadecimal number '$12345678901234567'"},
      {"number too long", "object F: T\n  X = 1" + std::string(1000, '0') + "\nend",
       "line 2: Number too long (more than 1000 characters)"},
      {"unknown special value", "object F: T\n  X = +Infinity\nend",
       "line 2: Invalid value '+Infinity' (expected a number, +Inf, -Inf, +NaN or -NaN)"},
      {"currency NaN", "object F: T\n  X = +NaNc\nend",
       "line 2: Invalid currency value '+NaNc' (a currency has no infinity or NaN)"},
      {"zero NaN payload for a single", "object F: T\n  X = +NaN($0)s\nend",
       "line 2: Invalid NaN payload in '+NaN($0)s' (1 to $7FFFFF expected)"},
      {"raw exponent too large", "object F: T\n  X = +Raw($8000,$1)\nend",
       "line 2: Invalid exponent in '+Raw($8000,$1)' ($0 to $7FFF expected)"},
      {"currency out of range", "object F: T\n  X = 1e20c\nend", "line 2: Currency value '1e20c' out of range"},
      {"odd hex digits", "object F: T\n  Data = {\n    0102F}\nend", "line 3: Odd number of hex digits in binary data"},
      {"bad character in binary data", "object F: T\n  Data = {01GZ}\nend",
       "line 2: Invalid character 'GZ' in binary data"},
      {"unterminated binary data", "object F: T\n  Data = {0102\n", "line 3: Unterminated binary data (expected '}')"},
      {"set without separator", "object F: T\n  S = [a b]\nend", "line 2: Expected ',' or ']' but found 'b'"},
      {"set element that is no name", "object F: T\n  S = [a, 'b']\nend",
       "line 2: Expected a set element but found '''"},
      {"misspelt item", "object F: T\n  Items = <\n    itm\n  >\nend",
       "line 3: Expected 'item' or '>' but found 'itm'"},
      {"item order out of range", "object F: T\n  Items = <\n    item [3000000000]\n    end>\nend",
       "line 3: Item order 3000000000 out of range (a 32-bit integer expected)"},
      {"child position that is no integer", "object F: T [x]\nend", "line 1: Expected a child position but found 'x'"},
      {"child position that is a float", "object F: T [1.5]\nend", "line 1: Expected a child position but found '1.5'"},
      {"unclosed child position", "object F: T [1\nend", "line 2: Expected ']' but found 'end'"},
      {"no value", "object F: T\n  X = ?\nend", "line 2: Expected a value but found '?'"},
      {"property after a child", "object F: T\n  object C: T\n  end\n  Left = 1\nend",
       "line 4: Expected 'object', 'inherited', 'inline' or 'end' but found 'Left'"},
      {"second root", "object F: T\nend\nobject G: T\nend",
       "line 3: Expected end of text after the root component but found 'object'"},
      {"missing end", "object F: T\n  Left = 1\n",
       "line 3: Expected a property name, 'object' or 'end' but found end of text"},
      {"unclosed list", "object F: T\n  L = (1\n", "line 3: Expected a value but found end of text"},
  };
  for (const auto& c : cases) {
    try {
      // The recorder stands in for a handler that accepts whatever it is given, so the error can
      // come only from the reader; its events are not looked at.
      form_test::RecordingHandler recorder;
      vcl::form::read_text_form(c.text, recorder);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const EReadError& error) {
      EXPECT_EQ(std::string(error.what()), c.message) << c.what;
    }
  }
}

TEST(ReadTextForm, LimitsNestingTo256Levels) {
  // The root component is level 1, so n levels take n - 1 lists: 255 nested lists are accepted and
  // the 256th is refused.
  auto lists = [](int levels) {
    const auto count = static_cast<std::size_t>(levels - 1);
    return "object F: T\n  L = " + std::string(count, '(') + std::string(count, ')') + "\nend";
  };
  auto components = [](int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += "object T\n";
    for (int i = 0; i < levels; ++i) text += "end\n";
    return text;
  };
  // The loop starts at 1 because the root is the first level. One turn opens a collection and an
  // item in it, and the two together count as one level: 255 turns pass and 256 do not.
  auto collections = [](int levels) {
    std::string text = "object F: T\n  C = ";
    for (int i = 1; i < levels; ++i) text += "<item C = ";
    text += "1";
    for (int i = 1; i < levels; ++i) text += " end>";
    return text + "\nend";
  };
  const struct {
    const char* what;
    std::string ok;
    std::string too_deep;
    std::string message;
  } cases[] = {
      {"lists", lists(256), lists(257), "line 2: Nesting deeper than 256 levels"},
      {"components", components(256), components(257), "line 257: Nesting deeper than 256 levels"},
      {"collections", collections(256), collections(257), "line 2: Nesting deeper than 256 levels"},
  };
  for (const auto& c : cases) {
    // One recorder serves both texts, so its events pile up over the two reads; what counts is
    // whether the read throws.
    form_test::RecordingHandler recorder;
    EXPECT_NO_THROW(vcl::form::read_text_form(c.ok, recorder)) << c.what;
    try {
      vcl::form::read_text_form(c.too_deep, recorder);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const EReadError& error) {
      EXPECT_EQ(std::string(error.what()), c.message) << c.what;
    }
  }
}

TEST(ReadTextForm, PrefixesHandlerErrorsWithTheEventLine) {
  struct Refusing : vcl::form::FormHandler {
    // Names the one event at which this handler throws, so a single form can produce a failure at
    // different places.
    std::string refused_event;
    void begin_component(const vcl::form::ComponentHeader& header, vcl::form::SourcePosition) override {
      if (refused_event == "begin_component") throw vcl::Exception("Class " + header.class_name + " not found");
    }
    void scalar(const Value&, vcl::form::SourcePosition) override {
      // This is a different exception type from the two others. All of them have to reach the
      // caller as EReadError, with the original message kept behind the line.
      if (refused_event == "scalar") throw vcl::EConvertError("'x' is not a valid integer value");
    }
    void end_item(vcl::form::SourcePosition) override {
      if (refused_event == "end_item") throw vcl::Exception("item refused");
    }
  };
  const std::string text =
      "object F: T\n  object C: TFoo\n    Left = 5\n    Items = <\n      item\n      end>\n  end\nend\n";
  const struct {
    std::string event;
    std::string message;
  } cases[] = {
      {"begin_component", "line 1: Class T not found"},
      {"scalar", "line 3: 'x' is not a valid integer value"},
      {"end_item", "line 6: item refused"},
  };
  for (const auto& c : cases) {
    Refusing handler;
    handler.refused_event = c.event;
    try {
      vcl::form::read_text_form(text, handler);
      ADD_FAILURE() << c.event << ": no error";
    } catch (const EReadError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

TEST(ReadTextForm, TakesKeywordsInAnyCaseAndEitherLineEnd) {
  // The forms are compared through their binary because it holds no trace of keyword case or line
  // ends. The other text also has no line end after its last "End", which must make no difference
  // either.
  const std::string lower = "object F: T\n  A = True\n  I = <\n    item\n    end>\n  inherited C: T\n  end\nend\n";
  const std::string mixed =
      "OBJECT F: T\r\n  A = tRUE\r\n  I = <\r\n    ITEM\r\n    End>\r\n  INHERITED C: T\r\n  END\r\nEnd";
  EXPECT_EQ(vcl::form::form_text_to_binary(mixed), vcl::form::form_text_to_binary(lower));
}

}  // namespace

namespace {

// Each event of a text form gives the byte offset where its token starts,
// beside its line, whatever shares a line with what: what a handler keeping
// spans of the file cuts them by.
TEST(ReadTextForm, GivesEachEventTheOffsetOfItsToken) {
  const std::string text =
      "\xEF\xBB\xBF"
      "object F: T Tag = 3 L = ( 1\n  'a' +\n 'b' ) I = <item [2] A = [x]\n end item end> object\n"
      "C: T [1] end\r\n END";
  struct Tokens : vcl::form::FormHandler {
    std::string seen;
    // Must point to the text being read before the first event arrives, since add looks the offset
    // up in it.
    const std::string* text = nullptr;
    void add(const char* event, vcl::form::SourcePosition where) {
      // Notes the event, its line and up to four bytes from its offset. At the very end fewer are
      // left, as with the final "END".
      seen += std::string(event) + "@" + std::to_string(where.number) + ":" + text->substr(where.offset, 4) + "|";
    }
    void begin_component(const vcl::form::ComponentHeader&, vcl::form::SourcePosition where) override {
      add("begin", where);
    }
    void property(std::string_view, vcl::form::SourcePosition where) override { add("property", where); }
    void scalar(const vcl::form::Value&, vcl::form::SourcePosition where) override { add("scalar", where); }
    void begin_list(vcl::form::SourcePosition where) override { add("list", where); }
    void end_list(vcl::form::SourcePosition where) override { add("/list", where); }
    void begin_collection(vcl::form::SourcePosition where) override { add("collection", where); }
    void begin_item(const std::optional<vcl::form::Value>&, vcl::form::SourcePosition where) override {
      add("item", where);
    }
    void end_item(vcl::form::SourcePosition where) override { add("/item", where); }
    void end_collection(vcl::form::SourcePosition where) override { add("/collection", where); }
    void end_properties(vcl::form::SourcePosition where) override { add("/properties", where); }
    void end_component(vcl::form::SourcePosition where) override { add("end", where); }
  } tokens;
  tokens.text = &text;
  vcl::form::read_text_form(text, tokens);
  EXPECT_EQ(tokens.seen,
            "begin@1:obje|property@1:Tag |scalar@1:3 L |property@1:L = |list@1:( 1\n|scalar@1:1\n  |scalar@2:'a' |"
            "/list@3:) I |property@3:I = |collection@3:<ite|item@3:item|property@3:A = |scalar@3:[x]\n|"
            "/item@4:end |item@4:item|/item@4:end>|/collection@4:> ob|/properties@4:obje|begin@4:obje|"
            "/properties@5:end\r|end@5:end\r|end@6:END|");
}

}  // namespace

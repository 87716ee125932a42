/*
 * Tests the binary form reader and writer against forms assembled byte by byte. The reader turns
 * bytes into events for a handler, each with its byte offset; a recording handler lets the tests
 * compare those events, and a BinaryFormWriter used as the handler must reproduce the input.
 * Malformed, oversized and too deeply nested forms must be refused with the exact message and
 * offset. Exceptions thrown by a handler are followed back through the reader, and the writer is
 * also driven directly with values its format cannot hold.
 */
#include "platform/streaming/form_binary.hpp"

#include <gtest/gtest.h>

#include "tests/shared_samples.hpp"

#include <map>
#include <string>
#include <vector>

#include "form_test_support.hpp"

namespace {

using form_test::bytes;
using form_test::little_endian;
using form_test::root_with_properties;
using form_test::short_string;
using vcl::form::BinaryFormWriter;
using vcl::form::EReadError;
using vcl::form::EWriteError;

// Builds a binary form piece by piece, noting the offset of each expected event.
struct FormBuilder {
  // The signature takes bytes 0 to 3, so the first event is at byte 4.
  std::string data = "TPF0";
  std::vector<std::string> expected;

  // Takes the current size of data as the offset, so it must be called before the add() that
  // appends the bytes of that event.
  FormBuilder& event(const std::string& text) {
    expected.push_back("byte " + std::to_string(data.size()) + ": " + text);
    return *this;
  }
  FormBuilder& add(const std::string& piece) {
    data += piece;
    return *this;
  }
};

std::vector<std::string> events_of(std::string_view binary) {
  form_test::RecordingHandler recorder;
  vcl::form::read_binary_form(binary, recorder);
  return recorder.events;
}

// Needs no flush before returning: a StringSink made without a buffer size appends to its string
// at once.
std::string rewritten(std::string_view binary) {
  std::string out;
  vcl::StringSink out_sink(out);
  BinaryFormWriter writer(out_sink);
  vcl::form::read_binary_form(binary, writer);
  return out;
}

// A form with every value type, structure and header variant, and the events
// with the offsets where each starts.
FormBuilder every_kind_of_event() {
  FormBuilder form;
  // The prefix byte 0xF3 is 0xF0 plus flags 3. Flag 2 announces a child position, here the int8
  // value 7, ahead of the names. The class name comes first in the bytes, though the event text
  // puts the object name first.
  form.event("begin_component flags=3 Form1:TForm1 [vaInt8 7]")
      .add(bytes({0xF3, 2, 7}) + short_string("TForm1") + short_string("Form1"));
  // A property gives two events, one at its name and one at the type byte of its value, so an
  // offset is noted before each of the two pieces.
  auto property = [&](const std::string& name, const std::string& value_event, const std::string& value_bytes) {
    form.event("property " + name).add(short_string(name)).event(value_event).add(value_bytes);
  };
  property("I8", "scalar vaInt8 -5", bytes({2, 0xFB}));
  property("I16", "scalar vaInt16 300", bytes({3}) + little_endian(300, 2));
  // The conversion to 64 bits keeps the two's complement pattern, of which the low four bytes are
  // written.
  property("I32", "scalar vaInt32 -70000", bytes({4}) + little_endian(static_cast<std::uint64_t>(-70000), 4));
  property("I64", "scalar vaInt64 1099511627776", bytes({19}) + little_endian(1ull << 40, 8));
  // The 8-byte mantissa is stored before the 2-byte sign and exponent, the reverse of the order in
  // the event text. This one is 1.5.
  property("Ext", "scalar vaExtended $3FFF:$C000000000000000",
           bytes({5}) + little_endian(0xC000000000000000u, 8) + little_endian(0x3FFF, 2));
  property("Str", "scalar vaString 'abc'", bytes({6}) + short_string("abc"));
  property("Id", "scalar vaIdent 'alNone'", bytes({7}) + short_string("alNone"));
  property("F", "scalar vaFalse", bytes({8}));
  property("T", "scalar vaTrue", bytes({9}));
  property("Bin", "scalar vaBinary 'xyz'", bytes({10}) + little_endian(3, 4) + "xyz");
  // A set has no count: its element names follow one another until an empty one, which is the
  // single zero byte.
  property("Set", "scalar vaSet [fsBold,fsItalic]",
           bytes({11}) + short_string("fsBold") + short_string("fsItalic") + bytes({0}));
  property("LStr", "scalar vaLString 'hi'", bytes({12}) + little_endian(2, 4) + "hi");
  property("Nil", "scalar vaNil", bytes({13}));
  property("Sgl", "scalar vaSingle $3FC00000", bytes({15}) + little_endian(0x3FC00000, 4));
  property("Cur", "scalar vaCurrency 123400", bytes({16}) + little_endian(123400, 8));
  property("Date", "scalar vaDate $40E5F90800000000", bytes({17}) + little_endian(0x40E5F90800000000u, 8));
  // The length counts characters, not bytes: 2 stands before four bytes, and AC 20 is the
  // little-endian form of 0x20AC, or 8364.
  property("WStr", "scalar vaWString #65#8364", bytes({18}) + little_endian(2, 4) + bytes({65, 0, 0xAC, 0x20}));
  // Here the length counts bytes, so one character encoded in three bytes has length 3.
  property("U8", "scalar vaUTF8String '\xE2\x82\xAC'", bytes({20}) + little_endian(3, 4) + "\xE2\x82\xAC");
  form.event("property List").add(short_string("List"));
  // Type byte 1 opens a list and a zero byte closes it. The inner list is empty, so its closing
  // zero follows at once.
  form.event("begin_list").add(bytes({1}));
  form.event("scalar vaInt8 1").add(bytes({2, 1}));
  form.event("begin_list").add(bytes({1}));
  form.event("end_list").add(bytes({0}));
  form.event("end_list").add(bytes({0}));
  form.event("property Items").add(short_string("Items"));
  form.event("begin_collection").add(bytes({14}));
  // The optional order, an int16 of 3, precedes the list byte 1 that opens the item, and the
  // event's offset is that of the order. The next item has no order and starts at its list byte.
  form.event("begin_item vaInt16 3").add(bytes({3, 3, 0, 1}));
  form.event("property Width").add(short_string("Width")).event("scalar vaInt8 40").add(bytes({2, 40}));
  form.event("end_item").add(bytes({0}));
  form.event("begin_item").add(bytes({1}));
  form.event("end_item").add(bytes({0}));
  form.event("end_collection").add(bytes({0}));
  // The first zero ends the properties of the root, after which its children follow. The last zero
  // of the form ends the list of children, and with it the root.
  form.event("end_properties").add(bytes({0}));
  // Flags 4 without flag 2 means that no position follows the prefix. The empty object name still
  // takes its length byte.
  form.event("begin_component flags=4 :TFrame1").add(bytes({0xF4}) + short_string("TFrame1") + short_string(""));
  form.event("end_properties").add(bytes({0}));
  form.event("end_component").add(bytes({0}));
  form.event("end_component").add(bytes({0}));
  return form;
}

TEST(ReadBinaryForm, ReportsEveryValueTypeAndStructureWithItsOffset) {
  const FormBuilder form = every_kind_of_event();
  EXPECT_EQ(events_of(form.data), form.expected);
}

TEST(BinaryFormWriter, WritesBackExactlyTheBytesItWasGiven) {
  KESTRANE_REQUIRE_SHARED_SAMPLES();
  const FormBuilder form = every_kind_of_event();
  EXPECT_EQ(rewritten(form.data), form.data);
  for (const auto& dir : {form_test::forms_dir(), form_test::forms_dir() / "real"}) {
    for (const auto& path : form_test::files_with_extension(dir, ".bin")) {
      const std::string binary = form_test::read_file(path);
      EXPECT_EQ(rewritten(binary), binary) << path;
    }
  }
}

TEST(ReadBinaryForm, KeepsTheWidthOfIntegersAndOrders) {
  // An int32 holding 5, and an int32 item order: the writer must not shrink them.
  const std::string form = root_with_properties(short_string("A") + bytes({4, 5, 0, 0, 0}) + short_string("C") +
                                                bytes({14, 4, 1, 0, 0, 0, 1, 0, 0}));
  // Both numbers would fit one byte, so a writer that chose the smallest type would give a shorter
  // form here.
  EXPECT_EQ(rewritten(form), form);
}

struct BadBinary {
  const char* what;
  std::string bytes;
  std::string message;
};

// root_with_properties closes the form with two zero bytes, one for the properties and one for the
// children, and they count in the "left" figures: a string claiming 200 bytes with just 'a' behind
// it has 3 left. Cases that must end sooner are put together by hand, since those zeros would
// complete a truncated int32. The wide string count 0x80000000 doubles to 0 in 32 bits, so a
// length check done in that width would let it pass.
TEST(ReadBinaryForm, RefusesBadInputNamingTheByteOffset) {
  // Properties start at byte 17 in root_with_properties; the value type of a
  // one-letter property sits at byte 19.
  const BadBinary cases[] = {
      {"empty input", "", "byte 0: Invalid binary form signature (expected TPF0)"},
      {"wrong signature", "TPF1" + short_string("TForm1"), "byte 0: Invalid binary form signature (expected TPF0)"},
      {"signature only", "TPF0", "byte 4: Unexpected end of data reading component (needs 1 byte, 0 left)"},
      {"class name runs past the end", "TPF0" + bytes({16}) + "TFo",
       "byte 4: Unexpected end of data: class name of 16 bytes runs past the end (3 bytes left)"},
      {"empty class name", "TPF0" + bytes({0, 0, 0, 0}), "byte 4: Empty class name"},
      {"prefix without flags", "TPF0" + bytes({0xF0}) + short_string("TForm1"),
       "byte 4: Invalid component prefix byte 240"},
      {"prefix with an unknown flag", "TPF0" + bytes({0xF8}) + short_string("TForm1"),
       "byte 4: Invalid component prefix byte 248"},
      {"child position not an integer", "TPF0" + bytes({0xF2, 6, 1, 'x'}),
       "byte 5: Invalid child position type 6 (an integer expected)"},
      {"missing end of properties", "TPF0" + short_string("TForm1") + short_string("Form1"),
       "byte 17: Unexpected end of data reading property name (needs 1 byte, 0 left)"},
      {"missing end of children", "TPF0" + short_string("TForm1") + short_string("Form1") + bytes({0}),
       "byte 18: Unexpected end of data reading child component (needs 1 byte, 0 left)"},
      {"type byte 21", root_with_properties(short_string("X") + bytes({21})),
       "byte 19: Invalid property value type 21"},
      {"type byte 200", root_with_properties(short_string("X") + bytes({200})),
       "byte 19: Invalid property value type 200"},
      {"end-of-list marker as a value", root_with_properties(short_string("X") + bytes({0})),
       "byte 19: Invalid property value type 0"},
      {"truncated int32",
       "TPF0" + short_string("TForm1") + short_string("Form1") + short_string("X") + bytes({4, 1, 2}),
       "byte 20: Unexpected end of data reading int32 value (needs 4 bytes, 2 left)"},
      {"truncated extended",
       "TPF0" + short_string("TForm1") + short_string("Form1") + short_string("X") + bytes({5, 0, 0}),
       "byte 20: Unexpected end of data reading extended value (needs 8 bytes, 2 left)"},
      {"string runs past the end", root_with_properties(short_string("X") + bytes({6, 200, 'a'})),
       "byte 20: Unexpected end of data: string of 200 bytes runs past the end (3 bytes left)"},
      {"long string length near 4 GiB", root_with_properties(short_string("X") + bytes({12, 0xFF, 0xFF, 0xFF, 0xFF})),
       "byte 20: Unexpected end of data: long string of 4294967295 bytes runs past the end (2 bytes left)"},
      {"wide string count that overflows when doubled",
       root_with_properties(short_string("X") + bytes({18, 0, 0, 0, 0x80, 'a', 0})),
       "byte 20: Unexpected end of data: wide string of 2147483648 characters runs past the end (4 bytes left)"},
      {"wide string one byte short", root_with_properties(short_string("X") + bytes({18, 3, 0, 0, 0, 'a', 0, 'b'})),
       "byte 20: Unexpected end of data: wide string of 3 characters runs past the end (5 bytes left)"},
      {"binary runs past the end", root_with_properties(short_string("X") + bytes({10, 9, 0, 0, 0, 1})),
       "byte 20: Unexpected end of data: binary data of 9 bytes runs past the end (3 bytes left)"},
      {"set without its empty terminator",
       "TPF0" + short_string("TForm1") + short_string("Form1") + short_string("X") + bytes({11}) + short_string("a"),
       "byte 22: Unexpected end of data reading set element (needs 1 byte, 0 left)"},
      {"collection item without its list byte", root_with_properties(short_string("X") + bytes({14, 5, 0})),
       "byte 20: Invalid collection item: expected type 1 (vaList) but found type 5"},
      {"item order of type int64", root_with_properties(short_string("X") + bytes({14, 19, 0})),
       "byte 20: Invalid collection item: expected type 1 (vaList) but found type 19"},
      {"bytes after the root", root_with_properties("") + "x",
       "byte 19: Unexpected data after the root component (1 byte)"},
  };
  for (const auto& c : cases) {
    try {
      events_of(c.bytes);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const EReadError& error) {
      // Compares the whole message, so a right refusal at a wrong offset fails as well.
      EXPECT_EQ(std::string(error.what()), c.message) << c.what;
    }
  }
}

TEST(ReadBinaryForm, RefusesAFormLargerThanTheLimitBeforeReadingIt) {
  // The size is checked before any byte is read, so a view longer than its
  // buffer is never dereferenced past the signature.
  const std::string small = "TPF0";
  // One byte over the limit, the smallest size that exceeds it.
  const std::string_view huge(small.data(), vcl::form::max_form_size + 1);
  try {
    events_of(huge);
    FAIL() << "no error";
  } catch (const EReadError& error) {
    EXPECT_EQ(std::string(error.what()), "byte 0: Form of 268435457 bytes exceeds the limit of 268435456 bytes");
  }
}

// Pairs a builder with the offset its deepest structure should have, so that one loop can test
// each kind of nesting at the limit and one past it.
struct Nesting {
  const char* what;
  std::string (*build)(int levels);           // a form nested `levels` deep, the root counting as one
  std::size_t (*offset_of_level)(int level);  // where the structure of that level starts
};

std::string nested_lists(int levels) {
  // The root is level 1, so 256 levels take 255 lists.
  const auto lists = static_cast<std::size_t>(levels - 1);
  return root_with_properties(short_string("L") + std::string(lists, '\x01') + std::string(lists, '\0'));
}
// Level 2 is the value of property L, whose name takes bytes 17 and 18. Each deeper list is one
// byte further on: level 257 starts at 19 + 255 = 274.
std::size_t nested_list_offset(int level) { return 19 + static_cast<std::size_t>(level - 2); }

std::string nested_components(int levels) {
  std::string form = "TPF0";
  // Each component takes 5 bytes: 3 for "TC", 1 for the empty name and 1 to end its properties.
  // The next one then starts as its child, and the zeros that end the lists of children come
  // together at the end.
  for (int i = 0; i < levels; ++i) form += short_string("TC") + short_string("") + bytes({0});
  return form + std::string(static_cast<std::size_t>(levels), '\0');
}
// The first component follows the signature, so level 257 starts at 4 + 5 * 256 = 1284.
std::size_t nested_component_offset(int level) { return 4 + 5 * static_cast<std::size_t>(level - 1); }

std::string nested_collections(int levels) {
  std::string form;
  // Each collection holds one item, whose property C is the next collection. The item itself does
  // not count as a level.
  for (int i = 1; i < levels; ++i) form += short_string("C") + bytes({14, 1});
  // Closes from the inside out, the first zero ending the item and the second its collection.
  for (int i = 1; i < levels; ++i) form += bytes({0, 0});
  return root_with_properties(form);
}
// Points at type byte 14 of the collection, after the 2-byte name. A level takes 4 bytes, so level
// 257 starts at 19 + 4 * 255 = 1039.
std::size_t nested_collection_offset(int level) { return 19 + 4 * static_cast<std::size_t>(level - 2); }

TEST(ReadBinaryForm, LimitsNestingTo256Levels) {
  const Nesting cases[] = {
      {"lists", nested_lists, nested_list_offset},
      {"components", nested_components, nested_component_offset},
      {"collections", nested_collections, nested_collection_offset},
  };
  for (const auto& c : cases) {
    // Accepting 256 levels and refusing 257 pins the limit from both sides.
    EXPECT_NO_THROW(events_of(c.build(256))) << c.what;
    try {
      events_of(c.build(257));
      ADD_FAILURE() << c.what << ": no error";
    } catch (const EReadError& error) {
      EXPECT_EQ(std::string(error.what()),
                "byte " + std::to_string(c.offset_of_level(257)) + ": Nesting deeper than 256 levels")
          << c.what;
    }
  }
}

// Throws from one chosen event.
class ThrowingHandler : public vcl::form::FormHandler {
 public:
  // Selects the exception: platform throws EConvertError, write throws EWriteError and other
  // throws std::logic_error, which the reader treats in three different ways.
  enum class Kind { platform, write, other };
  ThrowingHandler(std::string event, Kind kind) : event_(std::move(event)), kind_(kind) {}

  void begin_component(const vcl::form::ComponentHeader&, vcl::form::SourcePosition) override {
    maybe("begin_component");
  }
  void property(std::string_view, vcl::form::SourcePosition) override { maybe("property"); }
  void scalar(const vcl::form::Value&, vcl::form::SourcePosition) override { maybe("scalar"); }
  void begin_list(vcl::form::SourcePosition) override { maybe("begin_list"); }
  void end_list(vcl::form::SourcePosition) override { maybe("end_list"); }
  void begin_collection(vcl::form::SourcePosition) override { maybe("begin_collection"); }
  void begin_item(const std::optional<vcl::form::Value>&, vcl::form::SourcePosition) override { maybe("begin_item"); }
  void end_item(vcl::form::SourcePosition) override { maybe("end_item"); }
  void end_collection(vcl::form::SourcePosition) override { maybe("end_collection"); }
  void end_properties(vcl::form::SourcePosition) override { maybe("end_properties"); }
  void end_component(vcl::form::SourcePosition) override { maybe("end_component"); }

 private:
  // The event names must be spelled as the recorded event texts spell them, because the test below
  // takes the names from those texts. A name that matches no event would never throw.
  void maybe(const std::string& event) {
    if (event != event_) return;
    switch (kind_) {
      case Kind::platform:
        throw vcl::EConvertError("Class TFoo not found");
      case Kind::write:
        throw EWriteError("cannot write this");
      case Kind::other:
        throw std::logic_error("not a platform error");
    }
  }
  std::string event_;
  Kind kind_;
};

TEST(ReadBinaryForm, PrefixesHandlerErrorsWithTheEventOffset) {
  const FormBuilder form = every_kind_of_event();
  // Each kind of event, and the offset of its first occurrence: "byte N: event ...".
  std::map<std::string, std::string> first_offsets;
  for (const std::string& line : form.expected) {
    // "byte 4: begin_component flags=3 ..." splits into the offset "byte 4" and the rest. The kind
    // of event is the rest up to its first space, or all of it when there is none, as in
    // "end_list".
    const std::string rest = line.substr(line.find(": ") + 2);
    // emplace leaves an existing entry alone, so the first offset of each kind stays. That is
    // where the handler throws.
    first_offsets.emplace(rest.substr(0, rest.find(' ')), line.substr(0, line.find(':')));
  }
  // One for each event that ThrowingHandler overrides. Without this check, a kind dropped from the
  // sample form would go untested unnoticed.
  ASSERT_EQ(first_offsets.size(), 11u);
  for (const auto& [event, offset] : first_offsets) {
    ThrowingHandler handler(event, ThrowingHandler::Kind::platform);
    try {
      vcl::form::read_binary_form(form.data, handler);
      ADD_FAILURE() << event << ": no error";
    } catch (const EReadError& error) {
      // An EConvertError from the handler arrives as an EReadError: what() has the offset in
      // front, while detail() keeps the bare message.
      EXPECT_EQ(std::string(error.what()), offset + ": Class TFoo not found") << event;
      EXPECT_EQ(error.detail(), "Class TFoo not found");
    }
  }
}

TEST(ReadBinaryForm, KeepsWriteErrorsAndLetsOtherExceptionsThrough) {
  const FormBuilder form = every_kind_of_event();
  ThrowingHandler writer_failure("property", ThrowingHandler::Kind::write);
  try {
    vcl::form::read_binary_form(form.data, writer_failure);
    FAIL() << "no error";
  } catch (const EWriteError& error) {
    // The type stays EWriteError and just the offset is added. Byte 20 is 4 for the signature, 3
    // for the prefix and position, 7 for the class name and 6 for the object name.
    EXPECT_STREQ(error.what(), "byte 20: cannot write this");  // after the 3-byte prefix
  }
  ThrowingHandler other_failure("property", ThrowingHandler::Kind::other);
  EXPECT_THROW(vcl::form::read_binary_form(form.data, other_failure), std::logic_error);
}

// The events go straight to the writer with no reader between, so these messages have no byte
// offset in front. Each case makes its calls in form order, and the last call is the one to be
// refused.
TEST(BinaryFormWriter, RefusesWhatTheBinaryFormCannotHold) {
  using vcl::form::Value;
  struct Case {
    const char* what;
    void (*events)(BinaryFormWriter&);
    const char* message;
  };
  static const Case cases[] = {
      {"property name of 256 bytes",
       [](BinaryFormWriter& w) {
         w.begin_component({0, {}, "TForm1", "Form1"}, {});
         w.property(std::string(256, 'P'), {});
       },
       "Property name of 256 bytes is too long for a binary form (at most 255)"},
      {"class name of 240 bytes without flags",
       [](BinaryFormWriter& w) {
         // A length byte of 240 is 0xF0, the start of the prefix range, so a reader would take the
         // name's length for flags.
         w.begin_component({0, {}, std::string(240, 'T'), "Form1"}, {});
       },
       "Class name of 240 bytes without flags would read as a prefix byte (at most 239)"},
      {"int8 value out of range",
       [](BinaryFormWriter& w) {
         w.begin_component({0, {}, "TForm1", "Form1"}, {});
         w.property("Left", {});
         Value value;
         value.type = vcl::form::ValueType::vaInt8;
         // An int8 holds -128 to 127. The writer must refuse 300 rather than cut it to its low
         // byte, 44.
         value.integer = 300;
         w.scalar(value, {});
       },
       "Value 300 does not fit vaInt8"},
      {"string of 256 bytes",
       [](BinaryFormWriter& w) {
         w.begin_component({0, {}, "TForm1", "Form1"}, {});
         w.property("Caption", {});
         Value value;
         value.type = vcl::form::ValueType::vaString;
         value.bytes.assign(256, 'x');
         w.scalar(value, {});
       },
       "String of 256 bytes is too long for a binary form (at most 255)"},
  };
  for (const auto& c : cases) {
    std::string out;
    vcl::StringSink out_sink(out);
    BinaryFormWriter writer(out_sink);
    try {
      c.events(writer);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const EWriteError& error) {
      EXPECT_STREQ(error.what(), c.message) << c.what;
    }
  }
}

TEST(BinaryFormWriter, WritesALongClassNameBehindAPrefix) {
  std::string out;
  vcl::StringSink out_sink(out);
  BinaryFormWriter writer(out_sink);
  // With a flag set, a prefix byte stands before the class name, so the length byte 250 comes
  // second and cannot be mistaken for a prefix.
  writer.begin_component({vcl::form::ffInherited, {}, std::string(250, 'T'), "Form1"}, {});
  // Both closing calls are needed, because the reader refuses a form that stops before its
  // properties or children are ended.
  writer.end_properties({});
  writer.end_component({});
  EXPECT_EQ(events_of(out).front(), "byte 4: begin_component flags=1 Form1:" + std::string(250, 'T'));
}

}  // namespace

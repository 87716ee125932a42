/*
 * Checks how a ByteSink gathers small writes into pieces, and at which write or flush each piece
 * leaves. PieceSink plays the destination and records the hand-ons that succeed, so a test can
 * compare the exact pieces before and after a flush instead of just their sum. StringSink is
 * checked through the string it appends to, with and without a buffer. The last test sends whole
 * forms, as text and as binary, through sinks of several buffer sizes and expects the same bytes
 * from each.
 */
#include "platform/streaming/byte_sink.hpp"

#include <gtest/gtest.h>

#include "tests/shared_samples.hpp"

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "form_test_support.hpp"
#include "platform/streaming/form_convert.hpp"
#include "tests/memory/stand_in_forms.hpp"

namespace {

// Keeps each piece handed on, where it came from, and fails the hand-on
// numbered fail_at (from 1) when told to.
class PieceSink final : public vcl::ByteSink {
 public:
  // The default fail_at of 0 never matches, because hand_on compares it with pieces.size() + 1,
  // which is at least 1.
  explicit PieceSink(std::size_t buffer_size, std::size_t fail_at = 0) : ByteSink(buffer_size), fail_at_(fail_at) {}

  std::vector<std::string> pieces;
  // For comparing addresses only: a piece taken from the sink's own buffer may since have been
  // overwritten, so nothing should be read through these.
  std::vector<const char*> sources;
  int flushes = 0;

 private:
  void hand_on(std::string_view bytes) override {
    // Throws before recording, so a failed piece is not counted: the next hand-on carries the same
    // number and fails too.
    if (pieces.size() + 1 == fail_at_) throw std::runtime_error("disk full");
    pieces.emplace_back(bytes);
    sources.push_back(bytes.data());
  }
  void flush_destination() override { ++flushes; }

  std::size_t fail_at_;
};

std::string joined(const std::vector<std::string>& pieces) {
  std::string all;
  for (const std::string& piece : pieces) all += piece;
  return all;
}

// One write: bytes, or a single byte when `byte` is set.
struct Write {
  std::string_view bytes;
  char byte = 0;
};

void write_each(vcl::ByteSink& sink, const std::vector<Write>& writes) {
  for (const Write& w : writes) {
    // {""} leaves byte at 0 and goes out as an empty string write. A single zero byte therefore
    // cannot be expressed in these tables.
    if (w.bytes.empty() && w.byte != 0) {
      sink.write(w.byte);
    } else {
      sink.write(w.bytes);
    }
  }
}

TEST(ByteSink, HandsOnAFullBufferOrALongRunAndTheRestAtFlush) {
  const struct {
    const char* what;
    std::size_t buffer;
    std::vector<Write> writes;
    std::vector<std::string> before_flush;
    std::vector<std::string> after_flush;
  } cases[] = {
      {"fits exactly", 4, {{"ab"}, {"cd"}}, {}, {"abcd"}},
      {"fills the buffer, keeps the rest", 4, {{"abc"}, {"de"}}, {"abcd"}, {"abcd", "e"}},
      {"a run as long as the buffer goes straight on",
       4,
       {{"ab"}, {"wxyz"}, {"q"}},
       {"ab", "wxyz"},
       {"ab", "wxyz", "q"}},
      {"a long run into an empty buffer", 4, {{"123456789"}}, {"123456789"}, {"123456789"}},
      {"single bytes past a full buffer", 2, {{{}, 'a'}, {{}, 'b'}, {{}, 'c'}}, {"ab"}, {"ab", "c"}},
      {"empty writes hand nothing on", 4, {{""}, {""}}, {}, {}},
      {"no buffer: every write at once", 0, {{"ab"}, {{}, 'c'}, {""}}, {"ab", "c"}, {"ab", "c"}},
  };
  for (const auto& c : cases) {
    PieceSink sink(c.buffer);
    write_each(sink, c.writes);
    // With a buffer of 4, "abc" then "de" hands on "abcd" and keeps "e", while "ab" then "cd"
    // hands on nothing yet, since a full buffer waits for the next byte. A run of 4 or more is not
    // split to top up the buffer: "ab" leaves first, to keep the order, then "wxyz" whole.
    EXPECT_EQ(sink.pieces, c.before_flush) << c.what;
    sink.flush();
    EXPECT_EQ(sink.pieces, c.after_flush) << c.what;
    EXPECT_EQ(sink.flushes, 1) << c.what;
    sink.flush();  // nothing buffered: the destination is flushed again, given nothing
    EXPECT_EQ(sink.pieces, c.after_flush) << c.what;
    EXPECT_EQ(sink.flushes, 2) << c.what;
  }
}

TEST(ByteSink, FillsRunsOfAByteIntoEveryKindOfSink) {
  // Into the buffer, across it and longer than it, without one, and into a string.
  for (const std::size_t buffer_size : {std::size_t{0}, std::size_t{8}, std::size_t{1024}}) {
    SCOPED_TRACE(buffer_size);
    PieceSink sink(buffer_size);
    sink.write("ab");
    sink.write_fill(' ', 0);
    sink.write_fill(' ', 5);
    sink.write('c');
    sink.write_fill('-', 3000);
    sink.write("d");
    sink.flush();
    EXPECT_EQ(joined(sink.pieces), "ab     c" + std::string(3000, '-') + "d");
    // Without a buffer a piece may be as long as its write, so the bound holds just for the
    // buffered sizes.
    if (buffer_size != 0) {
      for (const std::string& piece : sink.pieces) EXPECT_LE(piece.size(), buffer_size);
    }
  }
  std::string out = "x";
  vcl::StringSink into_string(out);
  into_string.write_fill('.', 300);
  EXPECT_EQ(out, "x" + std::string(300, '.'));
}

TEST(ByteSink, PassesALongValueOnWithoutCopyingIt) {
  const std::string value(100'000, 'v');
  PieceSink sink(vcl::sink_buffer_size);
  sink.write("head");
  sink.write(value);
  ASSERT_EQ(sink.pieces.size(), 2u);
  EXPECT_EQ(sink.pieces[0], "head");
  // The same address shows that the destination was given the caller's own storage, not a buffered
  // copy.
  EXPECT_EQ(sink.sources[1], value.data());
}

TEST(ByteSink, AFailedDestinationRaisesFromTheWriteAndDropsWhatWasBuffered) {
  PieceSink sink(4, 2);  // the second hand-on fails
  sink.write("abcd");
  sink.write("e");  // hands on "abcd"
  EXPECT_EQ(sink.pieces, std::vector<std::string>{"abcd"});
  sink.write("fgh");
  try {
    sink.write("ijk");  // hands on "efgh": fails
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "disk full");
  }
  // What failed is not handed on again: a later flush gives nothing twice.
  sink.flush();
  // One piece is recorded, so any further hand-on would be number 2 again and throw. The flush
  // above getting through shows that the buffer was empty.
  EXPECT_EQ(sink.pieces, std::vector<std::string>{"abcd"});
}

TEST(StringSink, HoldsWhatWasWrittenAtOnceOrWithABufferOnceFlushed) {
  std::string out = "kept ";
  vcl::StringSink sink(out);
  sink.write("ab");
  EXPECT_EQ(out, "kept ab");
  sink.write('c');
  sink.write(std::string(100'000, 'd'));
  EXPECT_EQ(out, "kept abc" + std::string(100'000, 'd'));
  sink.flush();
  EXPECT_EQ(out, "kept abc" + std::string(100'000, 'd'));

  std::string later;
  vcl::StringSink buffered(later, 8);
  buffered.write("ab");
  EXPECT_EQ(later, "");
  buffered.write("cdefgh");
  // "ab" and "cdefgh" fill the 8 bytes exactly, and the string stays empty until "ij" needs room.
  EXPECT_EQ(later, "");
  buffered.write("ij");
  EXPECT_EQ(later, "abcdefgh");
  buffered.flush();
  EXPECT_EQ(later, "abcdefghij");
}

TEST(ByteSink, FormWritersGiveTheSameBytesThroughEveryBufferSize) {
  // Buffers that end inside names, values and line ends of the forms.
  KESTRANE_REQUIRE_SHARED_SAMPLES();
  std::vector<std::string> forms = {stand_in_forms::deep_tree_form(3, 20)};
  for (const auto& path : form_test::files_with_extension(form_test::forms_dir() / "real", ".bin")) {
    forms.push_back(form_test::read_file(path));
  }
  for (const std::string& form : forms) {
    const std::string text = vcl::form::form_binary_to_text(form);
    for (const std::size_t buffer :
         {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{61}, std::size_t{4096}, vcl::sink_buffer_size}) {
      PieceSink as_text(buffer);
      vcl::form::write_form_as_text(form, as_text);
      as_text.flush();
      // Compared inside EXPECT_TRUE, so a mismatch reports the buffer size and not two whole
      // forms.
      EXPECT_TRUE(joined(as_text.pieces) == text) << buffer;
      PieceSink as_binary(buffer);
      // Starts from the text, so the conversion has to restore the original binary byte for byte.
      vcl::form::write_form_as_binary(text, as_binary);
      as_binary.flush();
      EXPECT_TRUE(joined(as_binary.pieces) == form) << buffer;
    }
  }
}

}  // namespace

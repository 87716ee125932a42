/*
 * Checks the exact bits of conversions between double and the 80-bit extended format, and the
 * rules by which form values pick a type, hold set names and report read errors. Tables of bit
 * patterns first fix single answers, such as ties and NaN payloads. Round trips and a comparison
 * with the processor's own conversion then cover the exponent range. The later tests feed boundary
 * values to the Value factories, SetElements, value_type_name and EReadError. The tests share no
 * state, so they can run in any order.
 */
#include "platform/streaming/form_values.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "form_test_support.hpp"

namespace {

using vcl::form::Extended80;
using vcl::form::Value;
using vcl::form::ValueType;

// Holds the double as raw bits, because comparing doubles would treat -0 as equal to +0 and a NaN
// as unequal to itself.
struct DoubleToExtended {
  std::uint64_t double_bits;
  // Written as the 64-bit significand, whose top bit is the explicit integer bit, then a 16-bit
  // word with the sign in its top bit and the exponent below it.
  Extended80 extended;
};

// Widening never rounds: 53 significant bits fit in 64, and the exponent bias grows from 1023 to
// 16383, a difference of 0x3C00.
TEST(ExtendedFromDouble, GivesTheExactEncoding) {
  // For 1/3, the fraction with its implied leading 1 is 0x15555555555555; shifted left by 11 it
  // gives 0xAAAAAAAAAAAAA800, and exponent 0x3FD + 0x3C00 gives 0x3FFD. A subnormal double has no
  // implied 1, so its significand is shifted until the top bit is set: 2^-1074 gets exponent 16383
  // - 1074 = 0x3BCD.
  const DoubleToExtended cases[] = {
      {0x3FF0000000000000u, {0x8000000000000000u, 0x3FFF}},  // 1
      {0xC000000000000000u, {0x8000000000000000u, 0xC000}},  // -2
      {0x3FD5555555555555u, {0xAAAAAAAAAAAAA800u, 0x3FFD}},  // 1/3
      {0x0000000000000000u, {0, 0x0000}},                    // +0
      {0x8000000000000000u, {0, 0x8000}},                    // -0
      {0x0000000000000001u, {0x8000000000000000u, 0x3BCD}},  // 2^-1074, normalised
      {0x000FFFFFFFFFFFFFu, {0xFFFFFFFFFFFFF000u, 0x3C00}},  // largest subnormal
      {0x7FEFFFFFFFFFFFFFu, {0xFFFFFFFFFFFFF800u, 0x43FE}},  // largest finite
      {0x7FF0000000000000u, {0x8000000000000000u, 0x7FFF}},  // +inf
      {0xFFF0000000000000u, {0x8000000000000000u, 0xFFFF}},  // -inf
      {0x7FF8000000000000u, {0xC000000000000000u, 0x7FFF}},  // quiet NaN
      {0x7FF0000000000001u, {0x8000000000000800u, 0x7FFF}},  // signalling NaN keeps its payload
      {0xFFFFFFFFFFFFFFFFu, {0xFFFFFFFFFFFFF800u, 0xFFFF}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vcl::form::extended_from_double_bits(c.double_bits), c.extended)
        << "double bits " << std::hex << c.double_bits;
  }
}

struct ExtendedToDouble {
  // Printed on failure, since the hex patterns alone don't show which rule was broken.
  const char* what;
  Extended80 extended;
  std::uint64_t double_bits;
};

// Narrowing to a normal double drops the low 11 significand bits, so 0x400 there is exactly half a
// unit. Below exponent 0x3C01 the result is subnormal and more bits are dropped.
TEST(ExtendedToDouble, RoundsToNearestEvenAndKeepsSpecialValues) {
  // In 0x8000000000000C00 the dropped part is 0x400, a tie, and the last kept bit (0x800) is set,
  // so the result rounds up to the even fraction 2. When rounding carries out of the fraction it
  // raises the exponent, which turns the largest finite value into infinity and the largest
  // subnormal into the smallest normal. A NaN whose payload lies wholly in the dropped bits needs
  // the quiet bit set, as a zero fraction would mean infinity.
  const ExtendedToDouble cases[] = {
      {"one", {0x8000000000000000u, 0x3FFF}, 0x3FF0000000000000u},
      {"1 + 2^-53 ties to even (down)", {0x8000000000000400u, 0x3FFF}, 0x3FF0000000000000u},
      {"1 + 2^-52 + 2^-53 ties to even (up)", {0x8000000000000C00u, 0x3FFF}, 0x3FF0000000000002u},
      {"just above half rounds up", {0x8000000000000401u, 0x3FFF}, 0x3FF0000000000001u},
      {"just below half rounds down", {0x80000000000003FFu, 0x3FFF}, 0x3FF0000000000000u},
      {"largest finite plus half an ulp overflows", {0xFFFFFFFFFFFFFC00u, 0x43FE}, 0x7FF0000000000000u},
      {"just below that stays the largest finite", {0xFFFFFFFFFFFFFBFFu, 0x43FE}, 0x7FEFFFFFFFFFFFFFu},
      {"far too large", {0x8000000000000000u, 0x7FFE}, 0x7FF0000000000000u},
      {"far too large, negative", {0x8000000000000000u, 0xFFFE}, 0xFFF0000000000000u},
      {"smallest subnormal", {0x8000000000000000u, 0x3BCD}, 0x0000000000000001u},
      {"half the smallest subnormal ties to zero", {0x8000000000000000u, 0x3BCC}, 0x0000000000000000u},
      {"a hair above half rounds to the smallest subnormal", {0x8000000000000001u, 0x3BCC}, 0x0000000000000001u},
      {"1.5 subnormal ulps tie to 2", {0xC000000000000000u, 0x3BCD}, 0x0000000000000002u},
      {"largest subnormal plus half rounds to the smallest normal", {0xFFFFFFFFFFFFF800u, 0x3C00}, 0x0010000000000000u},
      {"negative underflow keeps the sign", {0x8000000000000000u, 0xBBC0}, 0x8000000000000000u},
      {"extended subnormal underflows to zero", {0x0000000000000001u, 0x0000}, 0x0000000000000000u},
      {"pseudo-denormal taken by value", {0x8000000000000000u, 0x0000}, 0x0000000000000000u},
      {"unnormal taken by value (0.5)", {0x4000000000000000u, 0x3FFF}, 0x3FE0000000000000u},
      {"unnormal zero", {0x0000000000000000u, 0xBFFF}, 0x8000000000000000u},
      {"pseudo-infinity is a NaN", {0x0000000000000000u, 0x7FFF}, 0x7FF8000000000000u},
      {"negative pseudo-infinity", {0x0000000000000000u, 0xFFFF}, 0xFFF8000000000000u},
      {"pseudo-NaN keeps its payload", {0x4000000000000000u, 0x7FFF}, 0x7FF8000000000000u},
      {"payload only in the dropped bits: quiet NaN", {0x8000000000000001u, 0x7FFF}, 0x7FF8000000000000u},
      {"negative NaN with payload", {0xC000000000000800u, 0xFFFF}, 0xFFF8000000000001u},
      {"signalling NaN stays signalling", {0x8000000000000800u, 0x7FFF}, 0x7FF0000000000001u},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vcl::form::extended_to_double_bits(c.extended), c.double_bits) << c.what;
  }
}

// The round trip can be exact for NaNs and subnormals too, because widening loses no bits;
// comparing bits rather than doubles lets NaNs be checked.
TEST(ExtendedToDouble, InvertsExtendedFromDoubleForEveryInterestingDouble) {
  for (std::uint64_t bits : form_test::interesting_double_bits()) {
    EXPECT_EQ(vcl::form::extended_to_double_bits(vcl::form::extended_from_double_bits(bits)), bits) << std::hex << bits;
  }
}

TEST(ExtendedToDouble, InvertsExtendedFromDoubleAcrossTheExponentRange) {
  // Every exponent of a double with a few significand patterns.
  for (std::uint64_t exponent = 0; exponent < 2048; ++exponent) {
    // With exponent 0 these fractions give zero and subnormals, and with exponent 2047 infinity
    // and both quiet and signalling NaNs.
    for (std::uint64_t fraction : {0x0ull, 0x1ull, 0x8000000000000ull, 0xFFFFFFFFFFFFFull, 0x123456789ABCDull}) {
      for (std::uint64_t sign : {0ull, 1ull}) {
        const std::uint64_t bits = sign << 63 | exponent << 52 | fraction;
        ASSERT_EQ(vcl::form::extended_to_double_bits(vcl::form::extended_from_double_bits(bits)), bits)
            << std::hex << bits;
      }
    }
  }
}

// Where long double is the x87 extended format, the processor's own
// conversion rounds to nearest even as the reader must: both agree on
// canonical finite extendeds across the exponent range, the exact ones (low
// 11 significand bits clear, within a double's normal range, taken without
// rounding) and those that round, overflow or become subnormal.
TEST(ExtendedToDouble, AgreesWithTheProcessorsConversion) {
  // This is not a template, so the other branch must still compile where long double has another
  // size, even though it isn't run there.
  if constexpr (std::numeric_limits<long double>::digits != 64) {
    GTEST_SKIP() << "long double is not the 80-bit extended format here";
  } else {
    const auto processor_bits = [](Extended80 value) {
      // The value fills only 10 bytes, while long double is usually padded to 12 or 16, so the
      // rest starts as zero.
      unsigned char bytes[sizeof(long double)] = {};
      std::memcpy(bytes, &value.significand, 8);
      std::memcpy(bytes + 8, &value.sign_exponent, 2);
      long double extended = 0;
      std::memcpy(&extended, bytes, sizeof bytes);
      // The cast does the rounding under test, in the processor's current mode, which is nearest
      // even by default.
      return std::bit_cast<std::uint64_t>(static_cast<double>(extended));
    };
    // A fixed seed repeats the same significands on each run, so a failure can be reproduced.
    std::mt19937_64 random(20270104);
    // Around the edges of a double's exponent range, and a spread of the rest.
    std::vector<int> exponents;
    // The centres are half the smallest subnormal, the top subnormal exponent, the smallest
    // normal, 1.0, the largest finite exponent and the first that overflows.
    for (int around : {0x3BCC, 0x3C00, 0x3C01, 0x3FFF, 0x43FE, 0x43FF}) {
      for (int e = around - 3; e <= around + 3; ++e) exponents.push_back(e);
    }
    // Stops short of 0x7FFF, which encodes infinities and NaNs rather than finite values.
    for (int e = 1; e < 0x7FFF; e += 97) exponents.push_back(e);
    for (const int exponent : exponents) {
      for (std::uint16_t sign : {std::uint16_t{0}, std::uint16_t{0x8000}}) {
        for (int i = 0; i < 40; ++i) {
          // Setting the top bit keeps the value canonical; without it the random pattern could be
          // an unnormal.
          std::uint64_t significand = random() | std::uint64_t{1} << 63;
          if (i % 2 == 0) significand &= ~std::uint64_t{0x7FF};  // exact in a double's precision
          if (i == 1) significand = ~std::uint64_t{0};           // the largest significand
          // Indexes 1 and 3 are odd, so the clearing above does not touch them. The tie is exact
          // only where 11 bits are dropped, that is for normal results.
          if (i == 3) significand = 0x8000000000000400u;         // a tie
          const Extended80 value{significand, static_cast<std::uint16_t>(sign | exponent)};
          ASSERT_EQ(vcl::form::extended_to_double_bits(value), processor_bits(value))
              << std::hex << value.significand << " exponent " << value.sign_exponent;
        }
      }
    }
  }
}

// The double forms are the bit forms through std::bit_cast (compared on a
// quiet value: an i686 return register would quieten a signalling NaN).
TEST(ExtendedToDouble, DoubleFormsAgreeWithTheBitForms) {
  // The bits of 1.0 / 3.0 as a double, so both pairs of functions start from the same value.
  const Extended80 third = vcl::form::extended_from_double_bits(0x3FD5555555555555u);
  EXPECT_EQ(vcl::form::extended_from_double(1.0 / 3.0), third);
  EXPECT_EQ(vcl::form::extended_to_double(third), 1.0 / 3.0);
}

// The cases sit on both sides of each signed limit: 127 still fits vaInt8 while 128 moves to
// vaInt16, and on the negative side the step comes between -128 and -129.
TEST(ValueMakeInteger, ChoosesTheSmallestType) {
  const struct {
    std::int64_t value;
    ValueType type;
  } cases[] = {
      {0, ValueType::vaInt8},
      {127, ValueType::vaInt8},
      {-128, ValueType::vaInt8},
      {128, ValueType::vaInt16},
      {-129, ValueType::vaInt16},
      {32767, ValueType::vaInt16},
      {-32768, ValueType::vaInt16},
      {32768, ValueType::vaInt32},
      {-32769, ValueType::vaInt32},
      {2147483647, ValueType::vaInt32},
      {-2147483648LL, ValueType::vaInt32},
      {2147483648LL, ValueType::vaInt64},
      {-2147483649LL, ValueType::vaInt64},
      {std::numeric_limits<std::int64_t>::min(), ValueType::vaInt64},
  };
  for (const auto& c : cases) {
    const Value value = Value::make_integer(c.value);
    EXPECT_EQ(value.type, c.type) << c.value;
    EXPECT_EQ(value.integer, c.value);
  }
}

// With an explicit type the value must fit it and the type must be an integer one. A type wider
// than needed is kept: 5 stays vaInt32 rather than shrinking to vaInt8.
TEST(ValueMakeInteger, RefusesAValueTooWideForTheType) {
  EXPECT_THROW(Value::make_integer(ValueType::vaInt8, 128), std::invalid_argument);
  EXPECT_THROW(Value::make_integer(ValueType::vaInt16, -32769), std::invalid_argument);
  EXPECT_THROW(Value::make_integer(ValueType::vaString, 1), std::invalid_argument);
  EXPECT_EQ(Value::make_integer(ValueType::vaInt32, 5).type, ValueType::vaInt32);
}

// 255 is the largest length one byte can count, and the type changes just past it.
TEST(ValueMakeString, ChoosesStringOrLongStringByLength) {
  EXPECT_EQ(Value::make_string(std::string(255, 'x')).type, ValueType::vaString);
  EXPECT_EQ(Value::make_string(std::string(256, 'x')).type, ValueType::vaLString);
}

// The empty name must survive as an element, so iteration can't take an empty string as the end.
// The 70,000-character name has a length too large for 16 bits.
TEST(SetElements, KeepsEveryNameInOrderWhateverItsLength) {
  // Lengths on either side of where the length takes more than one byte.
  const std::vector<std::string> names = {
      "akLeft", "", std::string(254, 'a'), std::string(255, 'b'), std::string(70'000, 'c'), "akTop"};
  const vcl::form::SetElements elements(names);
  EXPECT_EQ(elements.size(), names.size());
  EXPECT_EQ(elements.names(), names);
  // Walks the iterators to the end, which checks them separately from the stored size.
  EXPECT_EQ(std::distance(elements.begin(), elements.end()), static_cast<std::ptrdiff_t>(names.size()));
  // Each name after one byte of length below 255, as a binary form holds it.
  EXPECT_EQ(vcl::form::SetElements({"akLeft", "akTop"}).packed_size(), 2 + 6 + 5u);
  // Built separately from the same names, so equality must depend on the content and not on the
  // object.
  EXPECT_EQ(elements, vcl::form::SetElements(names));
  EXPECT_NE(elements, vcl::form::SetElements({"akLeft"}));
  EXPECT_TRUE(vcl::form::SetElements().empty());
}

// 20 is the last named type; a number beyond it yields text instead of an error, so a message can
// still quote it.
TEST(ValueTypeName, NamesEveryTypeAndNumbersTheRest) {
  EXPECT_EQ(vcl::form::value_type_name(0), "vaNull");
  EXPECT_EQ(vcl::form::value_type_name(14), "vaCollection");
  EXPECT_EQ(vcl::form::value_type_name(20), "vaUTF8String");
  EXPECT_EQ(vcl::form::value_type_name(21), "type 21");
}

// what() carries the position prefix while detail() keeps the bare message. Without a position,
// where() is empty and what() is the message alone.
TEST(EReadError, PutsThePositionBeforeTheMessage) {
  const vcl::form::EReadError from_binary(vcl::form::SourcePosition::at_byte(17), "Invalid property value type 21");
  EXPECT_STREQ(from_binary.what(), "byte 17: Invalid property value type 21");
  EXPECT_EQ(from_binary.detail(), "Invalid property value type 21");
  const vcl::form::EReadError from_text(vcl::form::SourcePosition::at_line(4), "Expected '='");
  EXPECT_STREQ(from_text.what(), "line 4: Expected '='");
  // An ASSERT, since the next check dereferences the optional and must not run when it is empty.
  ASSERT_TRUE(from_text.where().has_value());
  EXPECT_EQ(*from_text.where(), vcl::form::SourcePosition::at_line(4));
  const vcl::form::EReadError plain("Class TFoo not found");
  EXPECT_FALSE(plain.where().has_value());
  EXPECT_STREQ(plain.what(), "Class TFoo not found");
}

}  // namespace

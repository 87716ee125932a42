#include "component/code_derivation.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

namespace {

using kestrane::derive_code;

// Worked through the thirteen steps by hand. For the defaults (1 January
// 1998, key 1795203846): day number 729390, date text "7293909876", key text
// "1795203846"; pieces 17952, 20384 and 39098, 72987; factors 123 (the sum
// -124 complemented) and 5; first text "8976010192", second "4809089774";
// mixed "1171099616"; start position 2.
TEST(DeriveCode, HandWorkedResults) {
  const struct {
    double date;
    std::int32_t key;
    std::int32_t length;
    const char* code;
  } cases[] = {
      {35796.0, 1795203846, 10, "1710996161"},  // the defaults
      {35796.0, 1795203846, 4, "1710"},
      {35796.0, 1795203846, 1, "1"},
      {0.0, 0, 10, "3106532511"},          // key text "0123456789", date text "6935949876"
      {-693594.0, 0, 10, "1151117111"},    // day number 0 is still derived: "0987654321"
      {35796.5, 1, 1, "5"},                // one-digit key filled with all nine digits
      {100000.0, 2147483647, 7, "1741471"},  // ten-digit key used unchanged
      {-1.0, 12345, 10, "1110011846"},
      // Keys and day numbers at every change of digit count.
      {35796.0, 9, 10, "5195315801"},
      {35796.0, 10, 10, "1610640682"},
      {35796.0, 99999, 10, "0919120715"},
      {35796.0, 100000, 10, "1116251290"},
      {35796.0, 999999999, 10, "1111109116"},
      {35796.0, 1000000000, 10, "0897747029"},
      {-683594.0, 1, 10, "9710111319"},   // day number 10000, five digits: "98765" follows
      {-693593.0, 0, 10, "0916408028"},   // 1 January of year 1, day number 1
      {2958465.0, 77, 10, "1565074158"},  // 31 December 9999, seven digits: "987" follows
      {1e6, 123, 10, "1151306531"},
  };
  for (const auto& c : cases) EXPECT_EQ(derive_code(c.date, c.key, c.length), c.code) << c.date << " " << c.key;
}

TEST(DeriveCode, UnconvertibleDatesGiveZeros) {
  const double cases[] = {std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          4294967296.0,     // 2^32 days
                          -4294967296.0,
                          1e18,
                          // Converts, but the day number does not fit 32 bits.
                          3000000000.0,
                          -3000000000.0};
  for (const double date : cases) {
    EXPECT_EQ(derive_code(date, 5, 10), "0000000000") << date;
    EXPECT_EQ(derive_code(date, 5, 3), "000") << date;
  }
}

TEST(DeriveCode, NegativeDayNumberRaisesTheConversionError) {
  for (const double date : {-693595.0, -693594.5 - 1.0, -700000.0, -2000000000.0}) {
    try {
      derive_code(date, 1795203846, 10);
      ADD_FAILURE() << date;
    } catch (const vcl::EConvertError& e) {
      EXPECT_STREQ(e.what(), "'-' is not a valid integer value");
    }
  }
}

TEST(DeriveCode, TimeOfDayMattersOnlyWithinHalfAMillisecondOfMidnight) {
  const double ms = 1.0 / 86400000.0;
  EXPECT_EQ(derive_code(35796.0, 42, 10), derive_code(35796.999, 42, 10));
  EXPECT_EQ(derive_code(35797.0, 42, 10), derive_code(35797.0 - 0.25 * ms, 42, 10));
  EXPECT_NE(derive_code(35796.0, 42, 10), derive_code(35797.0, 42, 10));
  // A negative value names the day of its whole part toward zero (-8.75 is
  // in day -8); within half a millisecond of that day's end it counts as the
  // preceding day, -9.
  EXPECT_NE(derive_code(-8.5, 42, 10), derive_code(-9.0, 42, 10));
  EXPECT_EQ(derive_code(-8.5, 42, 10), derive_code(-9.0 + 2 * ms, 42, 10));
  EXPECT_EQ(derive_code(-9.0, 42, 10), derive_code(-9.0 + 0.25 * ms, 42, 10));
}

// Over many inputs: exact length, digits only, shorter codes are prefixes.
TEST(DeriveCode, CodesAreDigitPrefixesOfTheLongestCode) {
  std::mt19937 random(7);
  std::uniform_int_distribution<std::int32_t> keys(0, INT32_MAX);
  std::uniform_real_distribution<double> dates(-693593.0, 2958465.0);
  for (int i = 0; i < 2000; ++i) {
    const double date = dates(random);
    const std::int32_t key = keys(random);
    const std::string longest = derive_code(date, key, 10);
    ASSERT_EQ(longest.size(), 10u);
    for (const char c : longest) ASSERT_TRUE(c >= '0' && c <= '9') << longest;
    for (std::int32_t length = 1; length < 10; ++length) {
      ASSERT_EQ(derive_code(date, key, length), longest.substr(0, static_cast<std::size_t>(length)));
    }
  }
}

}  // namespace

namespace {

// The two ways to the rotated text agree wherever the faster one applies.
TEST(DeriveCodeDetail, DigitValuesAgreeWithTheStepwiseTexts) {
  std::mt19937 random(11);
  std::uniform_int_distribution<std::int32_t> any(0, INT32_MAX);
  std::uniform_int_distribution<int> digits(1, 10);
  for (int i = 0; i < 200000; ++i) {
    // Values of every digit count, for both inputs.
    const auto shorten = [&](std::int32_t v) {
      const int keep = digits(random);
      std::int64_t limit = 1;
      for (int d = 0; d < keep; ++d) limit *= 10;
      return static_cast<std::int32_t>(v % limit);
    };
    const std::int32_t day = shorten(any(random));
    const std::int32_t key = shorten(any(random));
    char stepwise[10], fast[10];
    kestrane::detail::rotated_text_stepwise(day, key, stepwise);
    kestrane::detail::rotated_text_of_digits(static_cast<std::uint32_t>(day), static_cast<std::uint32_t>(key), fast);
    ASSERT_EQ(std::string(stepwise, 10), std::string(fast, 10)) << day << " " << key;
  }
}

TEST(DeriveCodeDetail, DayNumberShortWayAgreesWithTheTimeStamp) {
  std::mt19937_64 random(3);
  std::uniform_real_distribution<double> dates(-3e9, 3e9);
  const auto check = [](double date) {
    std::int32_t day = 0;
    vcl::TTimeStamp stamp{};
    const bool expected = vcl::DateTimeToTimeStamp(date, stamp) && stamp.Date >= INT32_MIN && stamp.Date <= INT32_MAX;
    ASSERT_EQ(kestrane::detail::day_number_of(date, day), expected) << date;
    if (expected) {
      ASSERT_EQ(day, stamp.Date) << date;
    }
  };
  for (int i = 0; i < 200000; ++i) {
    const double date = dates(random);
    check(date);
    // Near the end of the day, where the short way must step aside.
    const double end = std::trunc(date) + (date < 0 ? -1.0 : 1.0);
    double near = end;
    for (int s = 0; s < 40; ++s) {
      near = std::nextafter(near, 0.0);
      check(near);
    }
  }
  for (const double edge : {2147483648.0, -2147483648.0, 2147483647.5, -2147483647.5, 1.0 - 1.0 / 1048576.0, 0.0}) {
    check(edge);
  }
}

}  // namespace

#include "platform/rtl/sysutils.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>

namespace {

using vcl::EConvertError;

TEST(IntToStr, WritesShortestDecimal) {
  const struct {
    std::int64_t value;
    const char* text;
  } cases[] = {{0, "0"},
               {7, "7"},
               {-7, "-7"},
               {729390, "729390"},
               {2147483647, "2147483647"},
               {-2147483648LL, "-2147483648"},
               {INT64_MIN, "-9223372036854775808"}};
  for (const auto& c : cases) EXPECT_EQ(vcl::IntToStr(c.value), c.text);
}

TEST(StrToInt, AcceptsDigitsWithOptionalMinus) {
  const struct {
    const char* text;
    std::int32_t value;
  } cases[] = {{"0", 0},
               {"00042", 42},
               {"-0", 0},
               {"-17", -17},
               {"2147483647", 2147483647},
               {"-2147483648", INT32_MIN},
               {"0000000000000000000001", 1}};
  for (const auto& c : cases) EXPECT_EQ(vcl::StrToInt(c.text), c.value) << c.text;
}

TEST(StrToInt, RejectsEverythingElseWithThePlatformMessage) {
  const char* cases[] = {"", "-", "+1", " 1", "1 ", "$1F", "1-", "--1", "12a", "2147483648", "-2147483649", "abc"};
  for (const char* text : cases) {
    try {
      vcl::StrToInt(text);
      ADD_FAILURE() << "accepted '" << text << "'";
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("'") + text + "' is not a valid integer value");
    }
  }
}

// Eight bytes at a time or one at a time, SameText agrees with a byte-wise
// comparison: at every length, for a difference at every place, between
// the characters next to the letters ('@' 'A', 'Z' '[', '`' 'a', 'z' '{')
// and bytes above 127 whose low seven bits are a letter's.
TEST(AsciiCase, SameTextComparesEveryByteAtEveryLength) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  const auto bytewise = [&](const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
  };
  const std::pair<char, char> swaps[] = {{'a', 'A'},    {'z', 'Z'},    {'@', '`'},    {'[', '{'},
                                         {'A', '@'},    {'Z', '['},    {'a', '`'},    {'z', '{'},
                                         {'a', '\xC1'}, {'A', '\xE1'}, {'m', '\xCD'}, {'\xC1', '\xE1'}};
  for (std::size_t size = 1; size <= 24; ++size) {
    std::string base;
    for (std::size_t i = 0; i < size; ++i) base.push_back(static_cast<char>('a' + i % 26));
    for (std::size_t at = 0; at < size; ++at) {
      for (const auto& [from, to] : swaps) {
        std::string a = base;
        std::string b = base;
        a[at] = from;
        b[at] = to;
        EXPECT_EQ(vcl::SameText(a, b), bytewise(a, b)) << "size " << size << " at " << at << " " << from << to;
        EXPECT_EQ(vcl::SameText(b, a), bytewise(a, b));
      }
    }
    std::string upper = base;
    for (char& c : upper) c = static_cast<char>(c - 32);
    EXPECT_TRUE(vcl::SameText(base, upper)) << size;
    EXPECT_FALSE(vcl::SameText(base, upper.substr(1))) << size;
  }
}

// The case of ASCII letters only: bytes above 127 (a UTF-8 'Ä' here) stay as
// they are and compare by their value, whatever the locale.
TEST(AsciiCase, ComparesAndConvertsAsciiLettersOnly) {
  EXPECT_TRUE(vcl::SameText("TKestrane", "tkESTRANE"));
  EXPECT_FALSE(vcl::SameText("\xC3\x84", "\xC3\xA4"));
  EXPECT_EQ(vcl::UpperCase("tKestrane1_\xC3\xA4"), "TKESTRANE1_\xC3\xA4");
  EXPECT_EQ(vcl::LowerCase("TKestrane1_\xC3\x84"), "tkestrane1_\xC3\x84");
  const struct {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {{"abc", "ABC", 0}, {"abc", "ABD", -1}, {"B", "a", 1},   {"ab", "ABC", -1},
               {"", "", 0},       {"_", "a", -1},     {"\xC3", "z", 1}};
  for (const auto& c : cases) {
    const int result = vcl::CompareText(c.a, c.b);
    EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
    EXPECT_EQ(vcl::CompareText(c.b, c.a) == 0, c.sign == 0);
  }
}

TEST(Copy, CountsFromOneAndClampsStartAndCount) {
  const struct {
    long long index, count;
    const char* result;
  } cases[] = {{1, 5, "abcde"}, {0, 2, "ab"}, {-5, 2, "ab"}, {4, 10, "defghij"},   {10, 1, "j"},
               {11, 1, ""},     {3, 0, ""},   {3, -1, ""},   {1, 10, "abcdefghij"}};
  for (const auto& c : cases)
    EXPECT_EQ(vcl::Copy("abcdefghij", c.index, c.count), c.result) << c.index << "," << c.count;
}

TEST(FloatText, ShortestRoundTripInPlainNotationWhenShort) {
  const struct {
    double value;
    const char* text;
  } cases[] = {{35796.5, "35796.5"}, {-700000.0, "-700000"},         {0.1, "0.1"}, {-0.0, "-0"}, {1e300, "1e+300"},
               {5e-324, "5e-324"},   {1e20, "100000000000000000000"}};
  for (const auto& c : cases) {
    EXPECT_EQ(vcl::FloatToStr(c.value), c.text);
    double back = 0;
    ASSERT_TRUE(vcl::TryStrToFloat(c.text, back)) << c.text;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(c.value)) << c.text;
  }
  EXPECT_EQ(vcl::FloatToStr(std::nan("")), "nan");
  EXPECT_EQ(vcl::FloatToStr(-INFINITY), "-inf");
  double value = 0;
  for (const char* bad : {"", "+1", "1,5", " 1", "1 ", "0x10", "infinity", "NaN", "e5", "1e"}) {
    EXPECT_FALSE(vcl::TryStrToFloat(bad, value)) << bad;
  }
}

// --- DateTimeToTimeStamp ----------------------------------------------------

double from_bits(std::uint64_t bits) { return std::bit_cast<double>(bits); }

TEST(DateTimeToTimeStamp, DayNumbersAcrossMidnightAndLimits) {
  const double half_ms = 0.5 / 86400000.0;
  const double day_limit = 4294967296.0;  // 2^32 days
  const struct {
    double value;
    bool ok;
    std::int64_t date;
    std::int32_t time;
  } cases[] = {
      {0.0, true, 693594, 0},
      {-0.0, true, 693594, 0},
      {35796.0, true, 729390, 0},  // 1 January 1998
      {35796.5, true, 729390, 43200000},
      {-693593.0, true, 1, 0},  // 1 January of year 1
      {-693594.0, true, 0, 0},
      {-693595.0, true, -1, 0},
      {-1.25, true, 693593, 21600000},  // fraction counts forward from 29 Dec 1899 00:00
      // Within half a millisecond of midnight: forward for values of 0 or more...
      {1.0 - half_ms / 2, true, 693595, 0},
      {std::nextafter(1.0, 0.0), true, 693595, 0},
      {1.0 - 3 * half_ms, true, 693594, 86399999},
      // ...and backward (further from zero) for negative values.
      {-1.0 + half_ms / 2, true, 693593, 0},
      {std::nextafter(-1.0, 0.0), true, 693593, 0},
      {-1.0 + 3 * half_ms, true, 693594, 86399999},
      // Tiny values and subnormals round to zero milliseconds.
      {from_bits(1), true, 693594, 0},
      {-from_bits(1), true, 693594, 0},
      {DBL_MIN, true, 693594, 0},
      // Near 2^32 days either side.
      {day_limit - 1.0, true, 4294967295LL + 693594, 0},
      {std::nextafter(day_limit, 0.0), true, 4294967295LL + 693594, 86399959},  // one ulp is 41.2 ms
      {day_limit, false, 0, 0},
      {-(day_limit - 1.0), true, -4294967295LL + 693594, 0},
      {-day_limit, false, 0, 0},
      // Beyond 2^32 days, within the 64-bit millisecond range.
      {1e10, false, 0, 0},
      // The 64-bit millisecond limit: 2^63 ms is about 1.0675e11 days.
      {9223372036854775807.0 / 86400000.0, false, 0, 0},
      {-9223372036854775808.0 / 86400000.0, false, 0, 0},
      {1e300, false, 0, 0},
      {-1e300, false, 0, 0},
      {DBL_MAX, false, 0, 0},
      {std::numeric_limits<double>::infinity(), false, 0, 0},
      {-std::numeric_limits<double>::infinity(), false, 0, 0},
      {std::numeric_limits<double>::quiet_NaN(), false, 0, 0},
      {-std::numeric_limits<double>::quiet_NaN(), false, 0, 0},
      {from_bits(0x7FF0000000000001ULL), false, 0, 0},  // signalling NaN
  };
  for (const auto& c : cases) {
    vcl::TTimeStamp stamp{-1, -1};
    const bool ok = vcl::DateTimeToTimeStamp(c.value, stamp);
    EXPECT_EQ(ok, c.ok) << c.value;
    if (ok && c.ok) {
      EXPECT_EQ(stamp.Date, c.date) << c.value;
      EXPECT_EQ(stamp.Time, c.time) << c.value;
    }
  }
}

TEST(DateTimeToMilliseconds, RoundsThroughA64BitSignificand) {
  // Rounding to 64 significant bits first and to a whole millisecond second
  // can differ from rounding the exact product once: the platform does both.
  const struct {
    double value;
    bool ok;
    std::int64_t ms;
  } cases[] = {
      {0.5, true, 43200000},
      {1e-9, true, 0},  // 0.0864 ms
      {6e-9, true, 1},  // 0.5184 ms
      {106751991167.30064, true, 9223372036854775635LL},
      {-106751991167.30064, true, -9223372036854775635LL},
      {29849737063.82655, true, 2579017282314613880LL},     // rounding once would give ...879
      {-30332241477.261658, true, -2620705663635407226LL},  // rounding once would give ...227
      {106751991167.30066, false, 0},                       // rounds past 2^63 - 1
      {-106751991167.30066, false, 0},
  };
  for (const auto& c : cases) {
    std::int64_t ms = -1;
    const bool ok = vcl::DateTimeToMilliseconds(c.value, ms);
    EXPECT_EQ(ok, c.ok) << c.value;
    if (ok && c.ok) {
      EXPECT_EQ(ms, c.ms) << c.value;
    }
  }
}

#if LDBL_MANT_DIG == 64
// Where long double is the x87 80-bit type, the hardware does the same two
// roundings; the integer implementation must agree with it everywhere.
bool x87_milliseconds(double value, std::int64_t& ms) {
  if (std::isnan(value)) return false;
  const long double product = static_cast<long double>(value) * 86400000.0L;
  const long double rounded = std::nearbyintl(product);  // default mode: ties to even
  if (!(rounded >= -9223372036854775808.0L && rounded < 9223372036854775808.0L)) return false;
  ms = static_cast<std::int64_t>(rounded);
  return true;
}

void expect_agrees_with_x87(double value) {
  std::int64_t exact = 0, hardware = 0;
  const bool exact_ok = vcl::DateTimeToMilliseconds(value, exact);
  const bool hardware_ok = x87_milliseconds(value, hardware);
  ASSERT_EQ(exact_ok, hardware_ok) << std::hexfloat << value;
  if (exact_ok) {
    ASSERT_EQ(exact, hardware) << std::hexfloat << value;
  }
}

TEST(DateTimeToMilliseconds, AgreesWithX87ExtendedPrecision) {
  std::mt19937_64 random(20261218);
  // Any bit pattern at all: NaNs, infinities, subnormals, huge and tiny values.
  for (int i = 0; i < 1000000; ++i) expect_agrees_with_x87(from_bits(random()));
  // Near midnight of both signs, at ms boundaries and half-ms ties.
  std::uniform_int_distribution<std::int64_t> days(-3000000, 3000000);
  std::uniform_int_distribution<int> ulps(-4096, 4096);
  for (int i = 0; i < 1000000; ++i) {
    double base = static_cast<double>(days(random));
    if (i % 3 == 1) base += (static_cast<double>(random() % 86400000) + 0.5) / 86400000.0;
    if (i % 3 == 2) base += static_cast<double>(random() % 86400000) / 86400000.0;
    double value = base;
    const int steps = ulps(random);
    for (int s = 0; s < std::abs(steps) % 64; ++s) value = std::nextafter(value, steps < 0 ? -INFINITY : INFINITY);
    expect_agrees_with_x87(value);
  }
  // Near 2^32 days and near the int64 millisecond limit, both signs.
  const double anchors[] = {4294967296.0,
                            4294967295.0,
                            9223372036854775808.0 / 86400000.0,
                            9223372036854775807.0 / 86400000.0,
                            2147483648.0,
                            1.0,
                            0.0,
                            DBL_MIN};
  for (const double anchor : anchors) {
    for (const double sign : {1.0, -1.0}) {
      double up = sign * anchor, down = sign * anchor;
      for (int i = 0; i < 100000; ++i) {
        expect_agrees_with_x87(up);
        expect_agrees_with_x87(down);
        up = std::nextafter(up, INFINITY);
        down = std::nextafter(down, -INFINITY);
      }
    }
  }
  for (std::uint64_t bits = 0; bits < 200000; ++bits) {  // subnormals of both signs
    expect_agrees_with_x87(from_bits(bits));
    expect_agrees_with_x87(from_bits(bits | 0x8000000000000000ULL));
  }
}
#endif

// --- Calendar ---------------------------------------------------------------

TEST(EncodeDateTime, ProlepticGregorianBothSignsOfTheValue) {
  const struct {
    int y, mo, d, h, mi, s, ms;
    double value;
  } cases[] = {
      {1899, 12, 30, 0, 0, 0, 0, 0.0},    {1998, 1, 1, 0, 0, 0, 0, 35796.0}, {1998, 1, 1, 12, 0, 0, 0, 35796.5},
      {1899, 12, 29, 6, 0, 0, 0, -1.25},  {1, 1, 1, 0, 0, 0, 0, -693593.0},  {9999, 12, 31, 0, 0, 0, 0, 2958465.0},
      {2000, 2, 29, 0, 0, 0, 0, 36585.0}, {1900, 3, 1, 0, 0, 0, 0, 61.0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(vcl::EncodeDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms), c.value);
    vcl::TCalendarDateTime back{};
    ASSERT_TRUE(vcl::DecodeDateTime(c.value, back)) << c.value;
    EXPECT_EQ(back.Year, c.y);
    EXPECT_EQ(back.Month, c.mo);
    EXPECT_EQ(back.Day, c.d);
    EXPECT_EQ(back.Hour, c.h);
    EXPECT_EQ(back.Minute, c.mi);
  }
}

TEST(EncodeDate, RejectsInvalidDates) {
  const int cases[][3] = {{0, 1, 1},     {10000, 1, 1}, {1900, 2, 29}, {2001, 2, 29},
                          {2000, 13, 1}, {2000, 4, 31}, {2000, 1, 0}};
  for (const auto& c : cases) EXPECT_THROW(vcl::EncodeDate(c[0], c[1], c[2]), EConvertError);
}

TEST(IsoDates, ParseAndFormat) {
  const struct {
    const char* text;
    bool ok;
    double value;
  } cases[] = {
      {"1998-01-01", true, 35796.0},
      {"1998-01-01T12:00", true, 35796.5},
      {"1998-01-01T06:00:00", true, 35796.25},
      {"1899-12-29T06:00:00.000", true, -1.25},
      {"0001-01-01", true, -693593.0},
      {"1998-1-01", false, 0},
      {"1998-01-01T", false, 0},
      {"1998-01-01T24:00", false, 0},
      {"1998-02-30", false, 0},
      {"0000-01-01", false, 0},
      {"1998-01-01T12:00:00.5", false, 0},
      {"1998-01-01x", false, 0},
  };
  for (const auto& c : cases) {
    double value = 0;
    EXPECT_EQ(vcl::TryIsoToDateTime(c.text, value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(value, c.value) << c.text;
    }
  }
  EXPECT_EQ(vcl::DateTimeToIso(35796.5), "1998-01-01T12:00:00.000");
  EXPECT_EQ(vcl::DateTimeToIso(-1.25), "1899-12-29T06:00:00.000");
  EXPECT_EQ(vcl::DateTimeToIso(std::nan("")), "");
  EXPECT_EQ(vcl::DateTimeToIso(-700000.0), "");  // before year 1
}

}  // namespace

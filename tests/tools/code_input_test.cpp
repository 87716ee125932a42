#include "tools/code_input.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <sstream>

#include "component/kestrane.hpp"
#include "tools/batch.hpp"

namespace {

using kestrane::tools::parse_date_value;

TEST(ParseDateValue, EveryInputForm) {
  const struct {
    const char* text;
    bool ok;
    std::uint64_t bits;
  } cases[] = {
      {"1998-01-01", true, std::bit_cast<std::uint64_t>(35796.0)},
      {"1998-01-01T12:00", true, std::bit_cast<std::uint64_t>(35796.5)},
      {"1998-01-01T06:00:00.000", true, std::bit_cast<std::uint64_t>(35796.25)},
      {"35796.5", true, std::bit_cast<std::uint64_t>(35796.5)},
      {"-1.25e3", true, std::bit_cast<std::uint64_t>(-1250.0)},
      {"0", true, 0},
      {"1.2e-00001", true, std::bit_cast<std::uint64_t>(0.12)},
      {"-0", true, 0x8000000000000000ULL},
      {"inf", true, 0x7FF0000000000000ULL},
      {"-inf", true, 0xFFF0000000000000ULL},
      {"0x7FF8000000000001", true, 0x7FF8000000000001ULL},
      {"0x0000000000000001", true, 1},
      {"0xfff0000000000000", true, 0xFFF0000000000000ULL},
      {"0x7FF800000000001", false, 0},  // 15 digits
      {"0x7FF80000000000011", false, 0},
      {"0x7FF800000000000G", false, 0},
      {"+1", false, 0},
      {"1,5", false, 0},
      {"infinity", false, 0},
      {"NaN", false, 0},
      {"", false, 0},
      {"1998-13-01", false, 0},
      {"1998-01-01T25:00", false, 0},
      {"12abc", false, 0},
  };
  for (const auto& c : cases) {
    double value = 0;
    EXPECT_EQ(parse_date_value(c.text, value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(value), c.bits) << c.text;
    }
  }
  double value = 0;
  ASSERT_TRUE(parse_date_value("nan", value));
  EXPECT_TRUE(std::isnan(value));
}

TEST(ParseKeyAndLength, Ranges) {
  std::int32_t v = 0;
  EXPECT_TRUE(kestrane::tools::parse_key("0", v));
  EXPECT_TRUE(kestrane::tools::parse_key("2147483647", v));
  EXPECT_FALSE(kestrane::tools::parse_key("-1", v));
  EXPECT_FALSE(kestrane::tools::parse_key("2147483648", v));
  EXPECT_FALSE(kestrane::tools::parse_key("x", v));
  EXPECT_TRUE(kestrane::tools::parse_code_length("1", v));
  EXPECT_TRUE(kestrane::tools::parse_code_length("10", v));
  EXPECT_FALSE(kestrane::tools::parse_code_length("0", v));
  EXPECT_FALSE(kestrane::tools::parse_code_length("11", v));
}

std::string batch(const std::string& input) {
  std::istringstream in(input);
  std::ostringstream out;
  kestrane::tools::run_batch(in, out);
  return out.str();
}

TEST(Batch, OneLinePerInputLineAgreeingWithTheComponent) {
  const char* dates[] = {"1998-01-01", "35796.5", "-1.25e3", "nan", "inf", "-inf", "0x40E17A8000000000",
                         "2024-02-29T23:59:59.999", "-700000"};
  std::string input;
  std::string expected;
  for (const char* date : dates) {
    input += std::string(date) + " \t 42\t7\r\n\n";
    kestrane::TKestrane k(nullptr);
    double value = 0;
    ASSERT_TRUE(parse_date_value(date, value));
    k.SetKey(42);
    k.SetCodeLength(7);
    try {
      k.SetDate(value);
      expected += k.Code() + "\n";
    } catch (const vcl::EConvertError& e) {
      expected += std::string("error: ") + e.what() + "\n";
    }
  }
  EXPECT_EQ(batch(input + "   \n1998-01-01 1795203846 10"), expected + "1710996161\n");
  EXPECT_NE(expected.find("error: '-' is not a valid integer value"), std::string::npos);
}

TEST(Batch, MalformedLineStopsWithItsNumber) {
  const struct {
    const char* input;
    std::size_t line;
  } cases[] = {
      {"1998-01-01 1 10\n1998-01-01 1\n", 2},
      {"1998-01-01 1 10 4\n", 1},
      {"\n\n1998-01-01 -1 10\n", 3},
      {"1998-01-01 1 11\n", 1},
      {"1998-01-01 x 1\n", 1},
      {"1998-02-30 1 1\n", 1},
      {"1998-01-01 1 0", 1},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.input);
    std::ostringstream out;
    try {
      kestrane::tools::run_batch(in, out);
      ADD_FAILURE() << c.input;
    } catch (const kestrane::tools::BatchLineError& e) {
      EXPECT_EQ(e.line(), c.line) << c.input;
    }
  }
  // The answers before the malformed line are written.
  std::istringstream in("1998-01-01 1795203846 10\nbad\n");
  std::ostringstream out;
  EXPECT_THROW(kestrane::tools::run_batch(in, out), kestrane::tools::BatchLineError);
  EXPECT_EQ(out.str(), "1710996161\n");
}

TEST(Batch, OverlongLineIsRefused) {
  std::istringstream in(std::string(kestrane::tools::max_batch_line + 10, '1'));
  std::ostringstream out;
  EXPECT_THROW(kestrane::tools::run_batch(in, out), kestrane::tools::BatchLineError);
}

}  // namespace

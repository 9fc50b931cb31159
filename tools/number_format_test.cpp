/*
 * Checks number formatting and parsing against tables of texts and against random doubles. The
 * round-trip tests feed formatNumber's output to parseNumber and compare bit patterns, so a fault
 * in either one shows. The table tests cover refused texts as well as accepted ones, with the
 * exact messages of parseCount.
 */
#include "number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace kova_tool {
namespace {

TEST(NumberFormat, ShortestTextsReadBackExactly) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {3750.0, "3750"}, {39.1, "39.1"}, {-0.5, "-0.5"}, {0.1 + 0.2, "0.30000000000000004"},
      {1e20, "1e+20"},  {0.0, "0"},     {-0.0, "-0"},   {123456789012.0, "123456789012"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatNumber(c.value), c.text);
    double back = 0;
    ASSERT_TRUE(parseNumber(formatNumber(c.value), back)) << c.text;
    // Compares bytes because == takes -0 and 0 as equal.
    EXPECT_EQ(std::memcmp(&back, &c.value, sizeof back), 0) << c.text;
  }
}

TEST(NumberFormat, RandomDoublesRoundTrip) {
  // The fixed seed makes each run draw the same values, so a failure can be repeated.
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {
    // Random bits spread over all exponents, tiny and huge, which a uniform draw from a range
    // would hardly reach.
    std::uint64_t bits = rng();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    // Infinities and NaNs have text too, but parseNumber refuses it. They are one bit pattern in
    // 2048, so about 10 of the 20000 draws are skipped.
    if (!std::isfinite(v)) continue;
    double back = 0;
    ASSERT_TRUE(parseNumber(formatNumber(v), back)) << formatNumber(v);
    ASSERT_EQ(std::memcmp(&back, &v, sizeof v), 0) << formatNumber(v);
  }
}

TEST(NumberFormat, ParsesOnlyPlainNumbers) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  } cases[] = {
      {"12", true, 12},     {"-3.25", true, -3.25}, {"+7", true, 7},     {".5", true, 0.5},
      {"5.", true, 5},      {"1e3", true, 1000},    {"2.5E-1", true, 0.25}, {"0042", true, 42},
      {"", false, 0},       {" 1", false, 0},       {"1 ", false, 0},    {"1,5", false, 0},
      {"inf", false, 0},    {"nan", false, 0},      {"Infinity", false, 0}, {"0x10", false, 0},
      {"1e400", false, 0},  {"-", false, 0},        {"+-1", false, 0},   {"++1", false, 0},
      {"1e", false, 0},     {"e5", false, 0},       {".", false, 0},     {"1.2.3", false, 0},
      {"NA", false, 0},     {"00M", false, 0},
  };
  for (const Case& c : cases) {
    double v = -99;
    EXPECT_EQ(parseNumber(c.text, v), c.ok) << '"' << c.text << '"';
    // The value is compared only for accepted texts; the 0 in the refused rows is a filler.
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST(NumberFormat, CountsAreDecimalWithinTheirRange) {
  struct Case {
    const char* text;
    long min, max;
    const char* error;  // "" when accepted
    long value;
  } cases[] = {
      {"1", 1, 100, "", 1},
      {"100", 1, 100, "", 100},
      {"010", 1, 100, "", 10},  // no octal
      {"0008", 1, 100, "", 8},
      {"+3", 1, 100, "", 3},
      {"0", 0, 100, "", 0},
      {"-0", 0, 100, "", 0},
      {"2147483647", 1, 2147483647, "", 2147483647},
      {"0", 1, 100, "0 is out of range (1 to 100)", 0},
      {"101", 1, 100, "101 is out of range (1 to 100)", 0},
      {"-1", 0, 100, "-1 is out of range (0 to 100)", 0},
      {"2147483648", 1, 2147483647, "2147483648 is out of range (1 to 2147483647)", 0},
      {"99999999999999999999999", 1, 100, "99999999999999999999999 is out of range (1 to 100)", 0},
      {"-99999999999999999999999", 0, 100, "-99999999999999999999999 is out of range (0 to 100)", 0},
      {"0x10", 1, 100, "\"0x10\" is not a number", 0},
      {"abc", 1, 100, "\"abc\" is not a number", 0},
      {"", 1, 100, "\"\" is not a number", 0},
      {"+", 1, 100, "\"+\" is not a number", 0},
      {" 5", 1, 100, "\" 5\" is not a number", 0},
      {"5 ", 1, 100, "\"5 \" is not a number", 0},
      {"1.5", 1, 100, "\"1.5\" is not a whole number", 0},
      {"1e3", 1, 10000, "\"1e3\" is not a whole number", 0},
      {"5.", 1, 100, "\"5.\" is not a whole number", 0},
  };
  for (const Case& c : cases) {
    // No accepted row expects -7, so it shows whether v was written.
    long v = -7;
    EXPECT_EQ(parseCount(c.text, c.min, c.max, v), c.error) << '"' << c.text << '"';
    // *c.error is the null character when the message is empty, which selects the expected value;
    // a refused text must leave -7 in place.
    EXPECT_EQ(v, *c.error ? -7 : c.value) << '"' << c.text << '"';
  }
}

TEST(NumberFormat, ShapeCountsDigitsAroundThePoint) {
  NumberShape s = shapeOf("-123.456");
  // The minus counts as a character before the point: "-123" makes 4.
  EXPECT_EQ(s.integerChars, 4);
  EXPECT_EQ(s.decimals, 3);
  EXPECT_FALSE(s.exponent);
  s = shapeOf("+42");
  // A leading plus does not count, so "+42" makes 2.
  EXPECT_EQ(s.integerChars, 2);
  EXPECT_EQ(s.decimals, 0);
  s = shapeOf("1.5e10");
  EXPECT_TRUE(s.exponent);
}

}  // namespace
}  // namespace kova_tool

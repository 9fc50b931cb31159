/*
 * Runs the KOVACONVERT functions in both directions for dates and times, comparing doubles with
 * exact equality. Fixed tables pin known values and the edges of each range, and one exhaustive
 * walk covers the whole calendar from 14 October 1582 to 31 December 32767. Outputs are preloaded
 * with marker values, so a refused call shows whether it wrote anything.
 */
#include "info/date_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kovaio16.h"

namespace {

// A calendar day and its date value, used in both directions: the day must give the value and the
// value must give back the day.
struct DateCase {
  int day, month, year;
  double value;
};

TEST(ConvertDate, KnownDays) {
  const DateCase cases[] = {
      {14, 10, 1582, 0.0},           {15, 10, 1582, 86400.0},
      {1, 1, 1583, 6825600.0},       {1, 1, 1970, 12219379200.0},
      {1, 1, 2000, 13166064000.0},   {29, 2, 2000, 13171161600.0},
      {31, 12, 32767, 984110256000.0}, {16, 12, 2019, 13795833600.0},
  };
  for (const DateCase& c : cases) {
    double v = -1.0;
    ASSERT_EQ(KOVACONVERTDATE(c.day, c.month, c.year, &v), RC_OK) << c.day << "." << c.month << "." << c.year;
    // Exact comparison holds because date values are whole multiples of 86400, far below 2^53,
    // where doubles still represent every integer.
    EXPECT_EQ(v, c.value) << c.day << "." << c.month << "." << c.year;
    int16_t d = 0, m = 0, y = 0;
    ASSERT_EQ(KOVACONVERTKOVADATE(&d, &m, &y, c.value), RC_OK);
    EXPECT_EQ(d, c.day);
    EXPECT_EQ(m, c.month);
    EXPECT_EQ(y, c.year);
  }
}

TEST(ConvertDate, RefusedDaysGiveZero) {
  // Covers days missing from the calendar as well as real days before the epoch: 13 October 1582
  // is one day too early. Year -32768 also steps below 16 bits when January is counted in the
  // previous March-based year.
  const int bad[][3] = {
      {13, 10, 1582}, {1, 1, 1582}, {29, 2, 1900}, {31, 4, 2000}, {0, 1, 2000},
      {1, 13, 2000},  {32, 1, 2000}, {1, 0, 2000}, {30, 2, 2000}, {-1, 5, 2000},
      {1, 1, -32768}, {29, 2, 2023}, {1, 1, 0},    {31, 6, 2000}, {31, 9, 2000},
  };
  for (const auto& b : bad) {
    double v = 123.0;
    EXPECT_EQ(KOVACONVERTDATE(b[0], b[1], b[2], &v), RC_BAD_DATE) << b[0] << "." << b[1] << "." << b[2];
    // The 123.0 must be gone: a refused date resets the result, whereas a refused time keeps it.
    EXPECT_EQ(v, 0.0);
  }
  double v = 0.0;
  // The three leap rules: 2024 divides by 4, 1600 by 400, and 1700 by 100 but not by 400.
  EXPECT_EQ(KOVACONVERTDATE(29, 2, 2024, &v), RC_OK);
  EXPECT_EQ(KOVACONVERTDATE(29, 2, 1600, &v), RC_OK);
  EXPECT_EQ(KOVACONVERTDATE(29, 2, 1700, &v), RC_BAD_DATE);
}

// Every accepted day from the first to the last: consecutive days are 86400
// apart, and the inverse gives back the calendar day.
TEST(ConvertDate, RoundTripOfEveryDay) {
  double expected = 0.0;
  long days = 0;
  // The counter is an int because the loop ends by stepping to 32768, which 16 bits cannot hold.
  for (int y = 1582; y <= 32767; ++y) {
    for (int m = (y == 1582 ? 10 : 1); m <= 12; ++m) {
      static const int len[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
      int last = len[m - 1] + (m == 2 && kova::isLeapYear(y) ? 1 : 0);
      for (int d = (y == 1582 && m == 10 ? 14 : 1); d <= last; ++d) {
        double v = -1.0;
        // ASSERT stops at the first wrong day; later days would otherwise repeat the failure
        // millions of times.
        ASSERT_EQ(KOVACONVERTDATE(d, m, y, &v), RC_OK) << d << "." << m << "." << y;
        ASSERT_EQ(v, expected) << d << "." << m << "." << y;
        int16_t od = 0, om = 0, oy = 0;
        // Any part of the day is ignored.
        ASSERT_EQ(KOVACONVERTKOVADATE(&od, &om, &oy, v + 86399.5), RC_OK);
        ASSERT_TRUE(od == d && om == m && oy == y) << d << "." << m << "." << y << " -> " << od
                                                   << "." << om << "." << oy;
        expected += 86400.0;
        ++days;
      }
    }
  }
  // The walk includes both end days, so its count equals the offset of 1 January 32768, the first
  // refused day.
  EXPECT_EQ(days, kova::kDaysBeyondLastDate);
}

TEST(ConvertKovaDate, RefusedValuesLeaveOutputsUntouched) {
  const double inf = std::numeric_limits<double>::infinity();
  // -0.5 needs the sign check before truncation, which would turn it into day 0. The huge values
  // must be refused while still doubles, since converting them to 32 bits would be undefined.
  const double bad[] = {-1.0,
                        -0.5,
                        std::nan(""),
                        -std::nan(""),
                        inf,
                        -inf,
                        984110256000.0 + 86400.0,  // 1 January 32768
                        1e15,
                        2147483648.0 * 86400.0,
                        std::numeric_limits<double>::max()};
  for (double v : bad) {
    int16_t d = 7, m = 8, y = 9;
    EXPECT_EQ(KOVACONVERTKOVADATE(&d, &m, &y, v), RC_BAD_DATE) << v;
    EXPECT_EQ(d, 7);
    EXPECT_EQ(m, 8);
    EXPECT_EQ(y, 9);
  }
  int16_t d = 0, m = 0, y = 0;
  EXPECT_EQ(KOVACONVERTKOVADATE(&d, &m, &y, 86399.5), RC_OK);
  EXPECT_TRUE(d == 14 && m == 10 && y == 1582);
  // The last second of the last day is still that day.
  EXPECT_EQ(KOVACONVERTKOVADATE(&d, &m, &y, 984110256000.0 + 86399.0), RC_OK);
  EXPECT_TRUE(d == 31 && m == 12 && y == 32767);
}

TEST(ConvertTime, Values) {
  double v = -1.0;
  EXPECT_EQ(KOVACONVERTTIME(0, 12, 34, 56.25, &v), RC_OK);
  // 12 * 3600 + 34 * 60 + 56.25 = 45296.25.
  EXPECT_EQ(v, 45296.25);
  EXPECT_EQ(KOVACONVERTTIME(1, 0, 0, 0.0, &v), RC_OK);
  EXPECT_EQ(v, 86400.0);
  EXPECT_EQ(KOVACONVERTTIME(159674, 12, 34, 56.25, &v), RC_OK);
  EXPECT_EQ(v, 13795878896.25);
  EXPECT_EQ(KOVACONVERTTIME(0, 0, 0, 59.999, &v), RC_OK);
  EXPECT_EQ(v, 59.999);
  EXPECT_EQ(KOVACONVERTTIME(2147483647, 23, 59, 59.5, &v), RC_OK);
  // Starting with 24.0 keeps the product in floating point; the largest day count times an integer
  // 24 would overflow.
  EXPECT_EQ(v, ((2147483647 * 24.0 + 23) * 60.0 + 59) * 60.0 + 59.5);
}

TEST(ConvertTime, RefusedLeavesResultUntouched) {
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  struct Bad {
    int32_t days;
    int16_t h, m;
    double s;
  } bad[] = {{-1, 0, 0, 0.0}, {0, 24, 0, 0.0}, {0, -1, 0, 0.0}, {0, 0, 60, 0.0},
             {0, 0, -1, 0.0}, {0, 0, 0, 60.0}, {0, 0, 0, -0.001}, {0, 0, 0, nan},
             {0, 0, 0, inf},  {0, 0, 0, -inf}, {INT32_MIN, 0, 0, 0.0}};
  for (const Bad& b : bad) {
    double v = 42.0;
    EXPECT_EQ(KOVACONVERTTIME(b.days, b.h, b.m, b.s, &v), RC_BAD_TIME)
        << b.days << " " << b.h << " " << b.m << " " << b.s;
    EXPECT_EQ(v, 42.0);
  }
}

TEST(ConvertKovaTime, Parts) {
  // One value and its expected parts. For 86399.5 the remainder of the day holds 1439 whole
  // minutes, giving 23:59, and the seconds keep their half.
  struct Case {
    double value;
    int32_t days;
    int16_t h, m;
    double s;
  } cases[] = {
      {13795878896.25, 159674, 12, 34, 56.25},
      {86399.5, 0, 23, 59, 59.5},
      {0.0, 0, 0, 0, 0.0},
      {45296.25, 0, 12, 34, 56.25},
      {86400.0, 1, 0, 0, 0.0},
      // The largest day count of 32 bits.
      {2147483647.0 * 86400.0 + 3661.0, 2147483647, 1, 1, 1.0},
  };
  for (const Case& c : cases) {
    int32_t d = -1;
    int16_t h = -1, m = -1;
    double s = -1.0;
    ASSERT_EQ(KOVACONVERTKOVATIME(&d, &h, &m, &s, c.value), RC_OK) << c.value;
    EXPECT_EQ(d, c.days) << c.value;
    EXPECT_EQ(h, c.h) << c.value;
    EXPECT_EQ(m, c.m) << c.value;
    EXPECT_EQ(s, c.s) << c.value;
  }
  // The same value read as a date is the day it falls on.
  int16_t dd = 0, mm = 0, yy = 0;
  // 13795878896.25 is 159674 days plus 45296.25 seconds; the date conversion drops the second
  // part.
  ASSERT_EQ(KOVACONVERTKOVADATE(&dd, &mm, &yy, 13795878896.25), RC_OK);
  EXPECT_TRUE(dd == 16 && mm == 12 && yy == 2019) << dd << "." << mm << "." << yy;
}

TEST(ConvertKovaTime, RefusedValuesLeaveOutputsUntouched) {
  const double inf = std::numeric_limits<double>::infinity();
  // -1e-300 would truncate to day 0 if its sign were not tested first.
  const double bad[] = {-1.0, -1e-300, std::nan(""), inf, -inf,
                        2147483648.0 * 86400.0,  // day count 2^31
                        1e300, std::numeric_limits<double>::max()};
  for (double v : bad) {
    int32_t d = 1;
    int16_t h = 2, m = 3;
    double s = 4.0;
    EXPECT_EQ(KOVACONVERTKOVATIME(&d, &h, &m, &s, v), RC_BAD_TIME) << v;
    EXPECT_TRUE(d == 1 && h == 2 && m == 3 && s == 4.0) << v;
  }
}

}  // namespace

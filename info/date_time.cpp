#include "info/date_time.h"

#include <cmath>

#include "kovaio16.h"

namespace kova {
namespace {
// Days per month, January to December; February with its leap day, which is
// accepted only in leap years.
constexpr std::int16_t kDaysInMonth[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// 2^31: the first day count that does not fit 32 bits.
constexpr double kDayCountLimit = 2147483648.0;
}  // namespace

bool isLeapYear(std::int32_t year) noexcept {
  return (year & 3) == 0 && (year % 100 != 0 || year % 400 == 0);
}

std::int16_t dateToValue(std::int16_t day, std::int16_t month, std::int16_t year,
                         double* value) noexcept {
  *value = 0.0;
  if (day < 1 || day > 31 || month < 1 || month > 12) return RC_BAD_DATE;
  if (day > kDaysInMonth[month - 1]) return RC_BAD_DATE;
  if (month == 2 && day == 29 && !isLeapYear(year)) return RC_BAD_DATE;
  // Years start in March so that the leap day ends the year.
  std::int32_t m = month, y = year;
  if (m > 2) {
    m -= 3;
  } else {
    m += 9;
    y -= 1;
  }
  std::int32_t c = y / 100, r = y % 100;
  std::int32_t n = (153 * m + 2) / 5 + (1461 * r) / 4 + (146097 * c) / 4 + day + 1721119;
  if (n < kEpochDayNumber) return RC_BAD_DATE;
  *value = static_cast<double>(n - kEpochDayNumber) * kSecondsPerDay;
  return RC_OK;
}

std::int16_t timeToValue(std::int32_t days, std::int16_t hours, std::int16_t minutes,
                         double seconds, double* value) noexcept {
  if (days < 0 || hours < 0 || hours > 23 || minutes < 0 || minutes > 59) return RC_BAD_TIME;
  // Written so that NaN fails the test.
  if (!(seconds >= 0.0 && seconds < 60.0)) return RC_BAD_TIME;
  *value = ((days * 24.0 + hours) * 60.0 + minutes) * 60.0 + seconds;
  return RC_OK;
}

std::int16_t valueToDate(double value, std::int16_t* day, std::int16_t* month,
                         std::int16_t* year) noexcept {
  if (!(value >= 0.0)) return RC_BAD_DATE;  // negative or NaN
  double whole = std::trunc(value / kSecondsPerDay);
  if (!(whole < kDaysBeyondLastDate)) return RC_BAD_DATE;  // year beyond 16 bits, or inf
  std::int32_t n = static_cast<std::int32_t>(whole);
  std::int32_t a = 4 * n + 2312163;  // 4 * (n + 2299160 - 1721119) - 1
  std::int32_t b = 4 * ((a % 146097) / 4) + 3;
  std::int32_t e = ((b % 1461) + 4) / 4;
  std::int32_t c = 5 * e - 3;
  std::int32_t m = c / 153;
  std::int32_t d = ((c % 153) + 5) / 5;
  std::int32_t y = b / 1461 + 100 * (a / 146097);
  if (m < 10) {
    m += 3;
  } else {
    m -= 9;
    y += 1;
  }
  *day = static_cast<std::int16_t>(d);
  *month = static_cast<std::int16_t>(m);
  *year = static_cast<std::int16_t>(y);
  return RC_OK;
}

std::int16_t valueToTime(double value, std::int32_t* days, std::int16_t* hours,
                         std::int16_t* minutes, double* seconds) noexcept {
  if (!(value >= 0.0)) return RC_BAD_TIME;  // negative or NaN
  double whole = std::trunc(value / kSecondsPerDay);
  if (!(whole < kDayCountLimit)) return RC_BAD_TIME;  // beyond 32 bits, or inf
  std::int32_t t = static_cast<std::int32_t>(std::fmod(value, kSecondsPerDay) / 60.0);
  *days = static_cast<std::int32_t>(whole);
  *hours = static_cast<std::int16_t>(t / 60);
  *minutes = static_cast<std::int16_t>(t % 60);
  *seconds = std::fmod(value, 60.0);
  return RC_OK;
}

}  // namespace kova

// Calendar dates and clock times as the doubles stored in case data.
//
// A date value counts seconds from midnight at the start of 14 October 1582
// (Gregorian): that day is 0.0 and each further day adds 86400. A time value
// is days * 86400 + hours * 3600 + minutes * 60 + seconds, the seconds
// possibly fractional.
//
// The calendar arithmetic runs on 32-bit integers with division truncating
// toward zero, through day numbers (1721119 is the day number of 1 March of
// year 0 in the March-based year, 2299160 that of 14 October 1582).
//
// Dates reach from 14 October 1582 to 31 December 32767, the last day whose
// year fits the 16-bit interface; day counts of times fit 32 bits. Values
// outside those ranges (and NaN) are refused with the outputs untouched.
#ifndef KOVA_INFO_DATE_TIME_H
#define KOVA_INFO_DATE_TIME_H

#include <cstdint>

namespace kova {

constexpr double kSecondsPerDay = 86400.0;
// Day number of 14 October 1582, the day of date value 0.
constexpr std::int32_t kEpochDayNumber = 2299160;
// Days from 14 October 1582 to 1 January 32768, the first day whose year no
// longer fits 16 bits.
constexpr std::int32_t kDaysBeyondLastDate = 11390166;

// The date value of day/month/year into *value. *value is set to 0.0 before
// any check. RC_OK, or RC_BAD_DATE for a day that does not exist (29 February
// of a year that is not a leap year included) or lies before 14 October 1582.
std::int16_t dateToValue(std::int16_t day, std::int16_t month, std::int16_t year,
                         double* value) noexcept;

// The time value of days/hours/minutes/seconds into *value. RC_BAD_TIME, with
// *value untouched, for negative days, hours outside 0..23, minutes outside
// 0..59, or seconds outside [0, 60) or NaN.
std::int16_t timeToValue(std::int32_t days, std::int16_t hours, std::int16_t minutes,
                         double seconds, double* value) noexcept;

// The calendar day of a date value (any part of a day is ignored). RC_OK, or
// RC_BAD_DATE with the outputs untouched for a negative value, NaN, or a
// value past 31 December 32767 (infinity included).
std::int16_t valueToDate(double value, std::int16_t* day, std::int16_t* month,
                         std::int16_t* year) noexcept;

// The parts of a time value: whole days, hours 0..23, minutes 0..59 and the
// seconds with their fraction. RC_OK, or RC_BAD_TIME with the outputs
// untouched for a negative value, NaN, or a day count beyond 32 bits
// (infinity included).
std::int16_t valueToTime(double value, std::int32_t* days, std::int16_t* hours,
                         std::int16_t* minutes, double* seconds) noexcept;

// Whether year is a leap year of the Gregorian calendar.
bool isLeapYear(std::int32_t year) noexcept;

}  // namespace kova

#endif

// Date and time conversions: KOVACONVERTDATE, KOVACONVERTTIME,
// KOVACONVERTKOVADATE, KOVACONVERTKOVATIME.
#include "info/date_time.h"
#include "core/api_guard.h"

using namespace kova;

extern "C" {

// No file handle takes part, so the work runs under noHandle instead of withContext and needs no
// open file.
int16_t KOVACONVERTDATE(int16_t day, int16_t month, int16_t year, double* dateValue) {
  return noHandle([&] { return dateToValue(day, month, year, dateValue); });
}

int16_t KOVACONVERTTIME(int32_t days, int16_t hours, int16_t minutes, double seconds,
                        double* timeValue) {
  return noHandle([&] { return timeToValue(days, hours, minutes, seconds, timeValue); });
}

// The exported order puts the input value last while valueToDate takes it first, so the arguments
// change places here.
int16_t KOVACONVERTKOVADATE(int16_t* day, int16_t* month, int16_t* year, double dateValue) {
  return noHandle([&] { return valueToDate(dateValue, day, month, year); });
}

// Same swap as for dates: timeValue is passed on first.
int16_t KOVACONVERTKOVATIME(int32_t* days, int16_t* hours, int16_t* minutes, double* seconds,
                            double timeValue) {
  return noHandle([&] { return valueToTime(timeValue, days, hours, minutes, seconds); });
}

}  // extern "C"

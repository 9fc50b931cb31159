/*
 * Renders the local time as fixed-width text; with KOVA_FAULT_SEAMS defined, setClock stores a
 * time in an atomic that localTimeText reads in place of the system clock.
 */
#include "platform/clock.h"

#include <atomic>
#include <cstdio>

namespace kova {
namespace {
#ifdef KOVA_FAULT_SEAMS
std::atomic<std::time_t> gFixed{static_cast<std::time_t>(-1)};
inline std::time_t fixedClock() noexcept { return gFixed.load(std::memory_order_relaxed); }
#else
// Constantly -1, so localTimeText falls through to std::time.
constexpr std::time_t fixedClock() noexcept { return static_cast<std::time_t>(-1); }
#endif
const char* const kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
}  // namespace

bool localTimeText(char out[25]) noexcept {
  std::time_t now = fixedClock() != static_cast<std::time_t>(-1) ? fixedClock() : std::time(nullptr);
  if (now == static_cast<std::time_t>(-1)) return false;
  std::tm tm{};
  if (localtime_r(&now, &tm) == nullptr) return false;
  // Four digits keep the text at 24 characters: tm_year 8100 gives 10000, which is written as
  // 0000.
  int year = (tm.tm_year + 1900) % 10000;
  // The remainder keeps its sign, so year -5 becomes 9995.
  if (year < 0) year += 10000;
  char text[64];
  std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %04d", kDays[tm.tm_wday % 7],
                kMonths[tm.tm_mon % 12], tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, year);
  for (int i = 0; i < 24; ++i) out[i] = text[i];
  out[24] = '\0';
  return true;
}

#ifdef KOVA_FAULT_SEAMS
namespace seam {
void setClock(std::time_t t) noexcept { gFixed = t; }
}  // namespace seam
#endif

}  // namespace kova

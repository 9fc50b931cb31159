// The local clock.
#ifndef KOVA_PLATFORM_CLOCK_H
#define KOVA_PLATFORM_CLOCK_H

#include <ctime>

namespace kova {

// Writes the current local time as its standard 24-character text
// ("Www Mmm dd hh:mm:ss yyyy", day of month always two digits) and a NUL into
// out. Returns false when the time cannot be had.
bool localTimeText(char out[25]) noexcept;

#ifdef KOVA_FAULT_SEAMS
namespace seam {
// Fixes the clock at t (seconds since the epoch); t = -1 returns to the real
// clock.
void setClock(std::time_t t) noexcept;
}  // namespace seam
#endif

}  // namespace kova

#endif

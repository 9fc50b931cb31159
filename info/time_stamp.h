// The creation time stamp of a new file.
#ifndef KOVA_INFO_TIME_STAMP_H
#define KOVA_INFO_TIME_STAMP_H

#include "platform/clock.h"

namespace kova {

// Fills stamp with the local date and time of now: characters 0-8 the date
// "dd Mmm yy", 9-16 the time "hh:mm:ss", then a NUL. Blanks when the clock
// cannot be read.
void makeTimeStamp(char stamp[18]) noexcept;

}  // namespace kova

#endif

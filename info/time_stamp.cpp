#include "info/time_stamp.h"

#include <cstring>

namespace kova {

// The local time text is "Www Mmm dd hh:mm:ss yyyy"; the stamp takes the day
// (text 8-9), the month (4-6), the year's last two digits (22-23) and the
// time (11-18).
void makeTimeStamp(char stamp[18]) noexcept {
  std::memset(stamp, ' ', 17);
  stamp[17] = '\0';
  char text[25];
  if (!localTimeText(text)) return;
  std::memcpy(stamp + 0, text + 8, 2);
  std::memcpy(stamp + 3, text + 4, 3);
  std::memcpy(stamp + 7, text + 22, 2);
  std::memcpy(stamp + 9, text + 11, 8);
}

}  // namespace kova

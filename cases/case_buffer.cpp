/*
 * Copies NUL-terminated text into the slots of a string value and reports whether anything but
 * blanks was lost.
 */
#include "cases/case_buffer.h"

#include <cstring>

namespace kova {

bool storeString(unsigned char* dst, unsigned width, const char* text) noexcept {
  unsigned n = 0;
  while (n < width && text[n] != '\0') {
    dst[n] = static_cast<unsigned char>(text[n]);
    ++n;
  }
  bool cut = false;
  // A shorter text ended at its NUL, so nothing can lie beyond the width.
  if (n == width)
    for (const char* p = text + n; *p != '\0'; ++p)
      if (*p != ' ') {
        cut = true;
        break;
      }
  // Rounded up to whole slots: width 9 gives 16.
  const unsigned end = (width + 7) / 8 * 8;
  std::memset(dst + n, ' ', end - n);
  return cut;
}

}  // namespace kova

/*
 * Uppercases bytes by fixed ranges and single cases, independent of the locale.
 */
#include "platform/codepage.h"

namespace kova {

unsigned char upperByte(unsigned char b) noexcept {
  if (b >= 'a' && b <= 'z') return static_cast<unsigned char>(b - 0x20);
  // The two cases lie 0x20 apart here too: 0xE9 becomes 0xC9.
  if (b >= 0xE0 && b <= 0xFE && b != 0xF7) return static_cast<unsigned char>(b - 0x20);
  switch (b) {
    case 0x9A: return 0x8A;
    case 0x9C: return 0x8C;
    case 0x9E: return 0x8E;
    case 0xFF: return 0x9F;
    default: return b;
  }
}

// Only n ends the loop; NUL bytes pass through unchanged.
void upperBuffer(char* text, std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; ++i)
    text[i] = static_cast<char>(upperByte(static_cast<unsigned char>(text[i])));
}


}  // namespace kova

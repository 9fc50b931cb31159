// The 8-bit code page of names: Windows-1252.
//
// Uppercasing maps a-z to A-Z, the Latin-1 lowercase letters 0xE0-0xFE
// (except 0xF7, the division sign) to 0xC0-0xDE, and 0x9A, 0x9C, 0x9E, 0xFF
// (s, oe, z with caron, y with diaeresis) to 0x8A, 0x8C, 0x8E, 0x9F; every
// other byte stays. The code page has no double-byte characters.
#ifndef KOVA_PLATFORM_CODEPAGE_H
#define KOVA_PLATFORM_CODEPAGE_H

#include <cstddef>

namespace kova {

// The uppercase form of one byte.
unsigned char upperByte(unsigned char b) noexcept;
// Uppercases n bytes of text in place.
void upperBuffer(char* text, std::size_t n) noexcept;

}  // namespace kova

#endif

// UTF-8 sequences: decoding one character, encoding one, validating a text.
//
// Valid means the shortest form of a code point up to U+10FFFF that is not a
// surrogate (U+D800..U+DFFF); everything else is refused.
#ifndef KOVA_TEXT_UTF8_H
#define KOVA_TEXT_UTF8_H

#include <cstddef>

namespace kova {

// The number of bytes a valid character starting at text[0] takes (1 to 4),
// with its code point in *cp; 0 when the bytes there (at most n) are not a
// valid character or n is 0.
std::size_t decodeUtf8(const char* text, std::size_t n, char32_t* cp) noexcept;

// Writes cp into out (room for 4 bytes) and returns its length, or 0 for a
// surrogate or a value above U+10FFFF.
std::size_t encodeUtf8(char32_t cp, char* out) noexcept;

// The offset of the first byte that does not start a valid character, or n
// when the whole text is valid.
std::size_t firstInvalidUtf8(const char* text, std::size_t n) noexcept;

// The offset of the first byte of 0x80 or above, or n.
std::size_t firstNonAscii(const char* text, std::size_t n) noexcept;

}  // namespace kova

#endif

/*
 * Decodes, encodes and scans UTF-8 without any state or allocation. The validator alternates two
 * readers: the ASCII skip runs to the next byte of 0x80 or above, the decoder checks the one
 * character there, and the loop goes on behind it. A length of 0 from the decoder or the encoder
 * means refusal, so a caller must test it before moving on by it.
 */
#include "text/utf8.h"

#include <cstdint>
#include <cstring>

namespace kova {
namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// The offset of the first byte of 0x80 or above from i on, or n; eight
// bytes at a time.
std::size_t skipAscii(const char* text, std::size_t i, std::size_t n) noexcept {
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    // Copying the bytes keeps the load valid at any alignment; byte order does not matter, since
    // the mask tests the same bit in each byte.
    std::memcpy(&w, text + i, 8);
    if ((w & kHighBits) != 0) break;
  }
  while (i < n && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  return i;
}

}  // namespace

std::size_t decodeUtf8(const char* text, std::size_t n, char32_t* cp) noexcept {
  if (n == 0) return 0;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  unsigned char b = s[0];
  if (b < 0x80) {
    *cp = b;
    return 1;
  }
  std::size_t len;
  char32_t value;
  char32_t least;  // smallest code point this length may carry
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
    value = b & 0x1Fu;
    least = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    value = b & 0x0Fu;
    least = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    value = b & 0x07u;
    least = 0x10000;
  } else {
    return 0;  // a continuation byte, C0/C1 (overlong) or F5..FF
  }
  // Tested before the continuation bytes are read, so the loop stays within the n bytes given.
  if (n < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    if ((s[i] & 0xC0u) != 0x80u) return 0;
    value = (value << 6) | (s[i] & 0x3Fu);
  }
  // The bytes E0 9F BF pass the checks above and give 0x7FF, which is below the 0x800 three bytes
  // must reach, so they are refused here as overlong.
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *cp = value;
  return len;
}

std::size_t encodeUtf8(char32_t cp, char* out) noexcept {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  if (cp > 0x10FFFF) return 0;
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

std::size_t firstInvalidUtf8(const char* text, std::size_t n) noexcept {
  std::size_t i = 0;
  while ((i = skipAscii(text, i, n)) < n) {
    char32_t cp;
    std::size_t len = decodeUtf8(text + i, n - i, &cp);
    if (len == 0) return i;
    i += len;
  }
  return n;
}

std::size_t firstNonAscii(const char* text, std::size_t n) noexcept { return skipAscii(text, 0, n); }

}  // namespace kova

// Byte-order primitives and the fixed-width text copy of the file format.
//
// Files are written in this machine's byte order (least significant byte
// first). A file of the opposite order is read by reversing every 32-bit
// integer and every double, never text.
#ifndef KOVA_CORE_BYTE_ORDER_H
#define KOVA_CORE_BYTE_ORDER_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kova {

inline std::uint32_t reverse32(std::uint32_t v) noexcept { return __builtin_bswap32(v); }

// v with its 4 bytes reversed when swap is set, else v.
inline std::int32_t swap32(std::int32_t v, bool swap) noexcept {
  return swap ? static_cast<std::int32_t>(reverse32(static_cast<std::uint32_t>(v))) : v;
}

// Reverses the 4 bytes at p.
inline void swap32InPlace(void* p) noexcept {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  v = reverse32(v);
  std::memcpy(p, &v, 4);
}

// Reverses the 8 bytes at p.
inline void swap64InPlace(void* p) noexcept {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}

// Copies 8 bytes from src to dst, reversed when swap is set.
inline void copy64(void* dst, const void* src, bool swap) noexcept {
  std::memcpy(dst, src, 8);
  if (swap) swap64InPlace(dst);
}

// Copies src into dst as a field of width n (negative taken as 0): at most n
// characters, blank-padded to n, then a NUL at dst[n] (dst holds n + 1
// bytes). Returns 1 when src had characters other than blanks beyond the n
// copied, else 0.
inline int copyPadded(char* dst, const char* src, int n) noexcept {
  if (n < 0) n = 0;
  int i = 0;
  while (i < n && src[i] != '\0') {
    dst[i] = src[i];
    ++i;
  }
  int more = 0;
  if (i == n) {
    for (const char* p = src + i; *p != '\0'; ++p)
      if (*p != ' ') {
        more = 1;
        break;
      }
  }
  for (; i < n; ++i) dst[i] = ' ';
  dst[n] = '\0';
  return more;
}

}  // namespace kova

#endif

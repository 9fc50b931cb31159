// Shared by the tests of the zlib block layer: the worked example of one
// numeric variable and two cases, and a builder of data sections.
#ifndef KOVA_CASES_ZLIB_TEST_SUPPORT_H
#define KOVA_CASES_ZLIB_TEST_SUPPORT_H

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cases/zlib_layout.h"

namespace kova_test {

// The example's data section starts at H = 0x130 and the file is 403 bytes.
constexpr std::int64_t kExampleH = 0x130;

inline std::vector<unsigned char> exampleByteCode() {
  return {0x65, 0xfd, 0xfc, 0x00, 0x00, 0x00, 0x00, 0x00,   // 1.0, item, end
          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x40};  // 2.5
}

// Bytes 0x130 .. 0x193 of the example file.
inline std::vector<unsigned char> exampleDataSection() {
  return {
      0x30, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x63, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x30, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // data header
      0x78, 0x01, 0x01, 0x10, 0x00, 0xef, 0xff,        // zlib header, stored block of 16
      0x65, 0xfd, 0xfc, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x40,
      0x23, 0x43, 0x02, 0xa3,  // Adler-32
      0x9c, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0xf0, 0x3f, 0x00, 0x01, 0x00, 0x00, 0x00,  // block_size, n_blocks
      0x30, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x48, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x10, 0x00, 0x00, 0x00, 0x1b, 0x00, 0x00, 0x00,  // sizes 16, 27
  };
}

// The whole example file with the header and dictionary bytes left as zeros
// (the block layer does not look at them).
inline std::vector<unsigned char> exampleFile() {
  std::vector<unsigned char> f(static_cast<std::size_t>(kExampleH), 0);
  const std::vector<unsigned char> d = exampleDataSection();
  f.insert(f.end(), d.begin(), d.end());
  return f;
}

// n bytes that look like byte code: control blocks of small-number codes,
// blanks, missing values and items holding doubles with few digits.
inline std::vector<unsigned char> makeByteCode(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<unsigned char> out;
  out.reserve(n + 72);
  while (out.size() < n) {
    unsigned char codes[8];
    int items = 0;
    for (unsigned char& c : codes) {
      const unsigned r = rng() % 100;
      c = r < 55 ? static_cast<unsigned char>(100 + rng() % 40) : r < 85 ? 253 : r < 95 ? 254 : 255;
      if (c == 253) ++items;
    }
    out.insert(out.end(), codes, codes + 8);
    for (int i = 0; i < items; ++i) {
      const double d = static_cast<double>(rng() % 100000) / 100.0;
      unsigned char b[8];
      std::memcpy(b, &d, 8);
      out.insert(out.end(), b, b + 8);
    }
  }
  out.resize(n);
  return out;
}

}  // namespace kova_test

#endif

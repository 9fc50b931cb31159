#include "platform/codepage.h"

#include <gtest/gtest.h>

namespace {

// The expected uppercase of every byte, written out independently of the
// implementation's ranges.
unsigned char expectedUpper(int b) {
  if (b >= 'a' && b <= 'z') return static_cast<unsigned char>(b - 32);
  if (b >= 0xE0 && b <= 0xFE && b != 0xF7) return static_cast<unsigned char>(b - 32);
  if (b == 0x9A) return 0x8A;  // s caron
  if (b == 0x9C) return 0x8C;  // oe
  if (b == 0x9E) return 0x8E;  // z caron
  if (b == 0xFF) return 0x9F;  // y diaeresis
  return static_cast<unsigned char>(b);
}

TEST(CodePage, UppercaseOfEveryByte) {
  int changed = 0;
  for (int b = 0; b < 256; ++b) {
    unsigned char u = kova::upperByte(static_cast<unsigned char>(b));
    EXPECT_EQ(u, expectedUpper(b)) << "byte " << b;
    if (u != b) ++changed;
  }
  // 26 ASCII letters, 30 Latin-1 letters (0xE0-0xFE without 0xF7), 4 more.
  EXPECT_EQ(changed, 60);
  // Spot checks of the rules that are easy to get wrong.
  EXPECT_EQ(kova::upperByte(0xF7), 0xF7);  // division sign
  EXPECT_EQ(kova::upperByte(0xDF), 0xDF);  // sharp s has no uppercase here
  EXPECT_EQ(kova::upperByte(0xB5), 0xB5);  // micro sign
  EXPECT_EQ(kova::upperByte(0xE0), 0xC0);
  EXPECT_EQ(kova::upperByte(0xFE), 0xDE);
  EXPECT_EQ(kova::upperByte(0xC0), 0xC0);  // already upper
}

TEST(CodePage, BufferUppercasesExactlyNBytes) {
  char text[] = "abc\xE9\xFF\xF7z";
  kova::upperBuffer(text, 6);
  EXPECT_STREQ(text, "ABC\xC9\x9F\xF7z");
  char empty[] = "x";
  kova::upperBuffer(empty, 0);
  EXPECT_STREQ(empty, "x");
  // Embedded NULs do not stop it.
  char withNul[4] = {'a', '\0', 'b', '\0'};
  kova::upperBuffer(withNul, 3);
  EXPECT_EQ(withNul[2], 'B');
}

}  // namespace

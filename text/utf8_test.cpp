#include "text/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace kova {
namespace {

TEST(Utf8, DecodeAcceptsShortestFormsOnly) {
  struct Case {
    std::string bytes;
    std::size_t len;  // 0: invalid
    char32_t cp;
  } cases[] = {
      {"A", 1, 0x41},
      {std::string(1, '\0'), 1, 0},
      {"\xC2\x80", 2, 0x80},
      {"\xDF\xBF", 2, 0x7FF},
      {"\xE0\xA0\x80", 3, 0x800},
      {"\xEF\xBF\xBD", 3, 0xFFFD},
      {"\xED\x9F\xBF", 3, 0xD7FF},
      {"\xEE\x80\x80", 3, 0xE000},
      {"\xF0\x90\x80\x80", 4, 0x10000},
      {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"\x80", 0, 0},              // continuation without a lead
      {"\xC0\x80", 0, 0},          // overlong NUL
      {"\xC1\xBF", 0, 0},          // overlong
      {"\xE0\x9F\xBF", 0, 0},      // overlong three-byte
      {"\xF0\x8F\xBF\xBF", 0, 0},  // overlong four-byte
      {"\xED\xA0\x80", 0, 0},      // surrogate
      {"\xED\xBF\xBF", 0, 0},      // surrogate
      {"\xF4\x90\x80\x80", 0, 0},  // above U+10FFFF
      {"\xF5\x80\x80\x80", 0, 0},
      {"\xFF", 0, 0},
      {"\xE2\x82", 0, 0},          // cut off by the end
      {"\xE2\x28\xA1", 0, 0},      // second byte no continuation
  };
  for (const Case& c : cases) {
    char32_t cp = 0xDEAD;
    EXPECT_EQ(decodeUtf8(c.bytes.data(), c.bytes.size(), &cp), c.len) << c.bytes.size();
    if (c.len != 0) {
      EXPECT_EQ(cp, c.cp);
      char out[4];
      ASSERT_EQ(encodeUtf8(cp, out), c.len);
      EXPECT_EQ(std::string(out, c.len), c.bytes);
    }
  }
  char out[4];
  EXPECT_EQ(encodeUtf8(0xD800, out), 0u);
  EXPECT_EQ(encodeUtf8(0x110000, out), 0u);
  EXPECT_EQ(decodeUtf8("", 0, nullptr), 0u);
}

TEST(Utf8, FirstInvalidAndFirstNonAscii) {
  std::string text = "ab\xC3\xA9" "c\xE2\x82";
  EXPECT_EQ(firstInvalidUtf8(text.data(), text.size()), 5u);
  EXPECT_EQ(firstInvalidUtf8(text.data(), 5), 5u);
  EXPECT_EQ(firstNonAscii(text.data(), text.size()), 2u);
  EXPECT_EQ(firstNonAscii("abc", 3), 3u);
}

// The scans look at eight bytes at a time: a letter of two bytes, a byte
// that cannot start one and a letter cut by the end, at every place of
// texts up to three words long, are found where they are.
TEST(Utf8, ScansFindTheByteAtEveryPlaceOfAWord) {
  for (std::size_t n = 0; n <= 24; ++n) {
    const std::string ascii(n, 'a');
    EXPECT_EQ(firstNonAscii(ascii.data(), n), n);
    EXPECT_EQ(firstInvalidUtf8(ascii.data(), n), n);
    for (std::size_t at = 0; at < n; ++at) {
      SCOPED_TRACE(std::to_string(n) + " bytes, at " + std::to_string(at));
      const std::string letter = ascii.substr(0, at) + "\xC3\xA9" + ascii.substr(at);
      EXPECT_EQ(firstNonAscii(letter.data(), letter.size()), at);
      EXPECT_EQ(firstInvalidUtf8(letter.data(), letter.size()), letter.size());
      EXPECT_EQ(firstInvalidUtf8(letter.data(), at + 1), at);  // cut inside the letter
      std::string bad = ascii;
      bad[at] = '\xFF';
      EXPECT_EQ(firstNonAscii(bad.data(), n), at);
      EXPECT_EQ(firstInvalidUtf8(bad.data(), n), at);
    }
  }
}

}  // namespace
}  // namespace kova

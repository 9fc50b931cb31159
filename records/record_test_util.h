// Test helpers of the record codecs: bytes from hex dumps and integers in a
// chosen byte order, built independently of the code under test.
#ifndef KOVA_RECORDS_RECORD_TEST_UTIL_H
#define KOVA_RECORDS_RECORD_TEST_UTIL_H

#include <cctype>
#include <cstdint>
#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

namespace kova_test {

// The bytes of hex lines such as "07 00 00 00 11 00"; blanks are ignored.
inline std::string hexBytes(std::initializer_list<const char*> lines) {
  std::string out;
  for (const char* line : lines) {
    int high = -1;
    for (const char* p = line; *p != '\0'; ++p) {
      if (*p == ' ') continue;
      if (!std::isxdigit(static_cast<unsigned char>(*p))) {
        ADD_FAILURE() << "not a hex digit in \"" << line << "\"";
        return out;
      }
      const int digit = std::isdigit(static_cast<unsigned char>(*p)) ? *p - '0' : (std::tolower(*p) - 'a' + 10);
      if (high < 0) {
        high = digit;
      } else {
        out += static_cast<char>(high * 16 + digit);
        high = -1;
      }
    }
    if (high >= 0) ADD_FAILURE() << "odd number of hex digits in \"" << line << "\"";
  }
  return out;
}

// v as 4 bytes, most significant first when bigEndian.
inline std::string int32Bytes(std::int32_t v, bool bigEndian) {
  const std::uint32_t u = static_cast<std::uint32_t>(v);
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) {
    const int shift = bigEndian ? 24 - 8 * i : 8 * i;
    out[static_cast<std::size_t>(i)] = static_cast<char>((u >> shift) & 0xff);
  }
  return out;
}

// The 16-byte head of an extension record in the given byte order.
inline std::string extensionHead(std::int32_t subtype, std::int32_t size, std::int32_t count, bool bigEndian) {
  return int32Bytes(7, bigEndian) + int32Bytes(subtype, bigEndian) + int32Bytes(size, bigEndian) +
         int32Bytes(count, bigEndian);
}

// Bytes as spaced hex, for failure messages.
inline std::string toHex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

}  // namespace kova_test

#endif

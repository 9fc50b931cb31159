// Helpers of the extension record tests: records written down in hex, and
// the same record in the opposite byte order.
#ifndef KOVA_RECORDS_RECORD_TEST_SUPPORT_H
#define KOVA_RECORDS_RECORD_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "records/extension_framing.h"

namespace kova_test {

// The bytes written as hex pairs; blanks and line ends between them are
// ignored.
inline std::string fromHex(const char* hex) {
  std::string out;
  int high = -1;
  for (const char* p = hex; *p != '\0'; ++p) {
    char c = *p;
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else
      continue;
    if (high < 0) {
      high = v;
    } else {
      out += static_cast<char>(high * 16 + v);
      high = -1;
    }
  }
  EXPECT_LT(high, 0) << "odd number of hex digits";
  return out;
}

inline std::string toHex(const std::string& bytes) {
  std::string out;
  char two[4];
  for (unsigned char c : bytes) {
    std::snprintf(two, sizeof two, "%02x ", c);
    out += two;
  }
  return out;
}

// s with every word of wordSize bytes in [from, to) reversed: a little-endian
// record turned into the big-endian one.
inline std::string reverseWords(std::string s, std::size_t from, std::size_t to,
                                std::size_t wordSize) {
  for (std::size_t i = from; i + wordSize <= to && i + wordSize <= s.size(); i += wordSize)
    for (std::size_t a = i, b = i + wordSize - 1; a < b; ++a, --b) std::swap(s[a], s[b]);
  return s;
}

// The record in the opposite byte order when only its framing holds
// integers (a text record).
inline std::string oppositeTextRecord(const std::string& record) {
  return reverseWords(record, 0, kova::kExtensionHeaderSize, 4);
}

// The payload of a whole record, which must be a framed extension record.
inline kova::ExtensionPayload payloadOf(const std::string& record, bool swap) {
  kova::ExtensionPayload p;
  EXPECT_TRUE(kova::splitExtensionRecord(record.data(), record.size(), swap, &p));
  return p;
}

// A text payload of the given subtype, size 1 and count = its length.
inline kova::ExtensionPayload textPayloadOf(const std::string& text, std::int32_t subtype) {
  kova::ExtensionPayload p;
  p.subtype = subtype;
  p.size = 1;
  p.count = static_cast<std::int32_t>(text.size());
  p.data = reinterpret_cast<const unsigned char*>(text.data());
  p.length = text.size();
  return p;
}

}  // namespace kova_test

#endif

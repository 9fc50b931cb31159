// System files built by hand with value-label records of hostile shapes:
// many small sets, one set listing its variables millions of times, sets
// naming variables repeatedly and indexes no variable starts at. Shared by
// the tests and the benchmarks.
#ifndef KOVA_TESTS_HOSTILE_LABELS_H
#define KOVA_TESTS_HOSTILE_LABELS_H

#include <cstdint>
#include <string>

#include "tests/test_support.h"

namespace kova_test {

// The header and vars numeric variables V1..Vn, then the records the caller
// appends, then finishLabelFile's terminator.
inline ByteBuilder labelFileHead(int vars) {
  ByteBuilder b;
  b.text("$FL2", 4).text("@(#) hand made", 60).i32(2).i32(vars).i32(0).i32(0).i32(0).f64(100);
  b.text("01 Jan 96", 9).text("00:00:00", 8).text("", 64).zeros(3);
  for (int i = 1; i <= vars; ++i)
    b.i32(2).i32(0).i32(0).i32(0).i32(0x050802).i32(0x050802).text("V" + std::to_string(i), 8);
  return b;
}

inline const Bytes& finishLabelFile(ByteBuilder& b) {
  b.i32(999).i32(0);
  return b.bytes();
}

// One pair: value, a label of at most 7 characters (16 bytes in all).
inline void shortPair(ByteBuilder& b, double value, const std::string& label) {
  b.f64(value).byte(static_cast<unsigned char>(label.size())).text(label, label.size());
  b.text("", 7 - label.size());
}

// sets one-pair sets (36 bytes each): set k labels value k with its number
// and lists variable k % vars + 1.
inline Bytes manyLabelSets(int sets, int vars) {
  ByteBuilder b = labelFileHead(vars);
  for (int k = 0; k < sets; ++k) {
    b.i32(3).i32(1);
    shortPair(b, k, std::to_string(k % 10000000));
    b.i32(4).i32(1).i32(k % vars + 1);
  }
  return finishLabelFile(b);
}

// One set of two pairs whose type-4 record lists members indexes cycling
// through the variables.
inline Bytes hugeMemberList(std::int32_t members, int vars) {
  ByteBuilder b = labelFileHead(vars);
  b.i32(3).i32(2);
  shortPair(b, 1, "one");
  shortPair(b, 2, "two");
  b.i32(4).i32(members);
  for (std::int32_t i = 0; i < members; ++i) b.i32(i % vars + 1);
  return finishLabelFile(b);
}

}  // namespace kova_test

#endif

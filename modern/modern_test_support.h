// Hand-made files with the records newer writers add, for the tests of
// modern/: the texts and numbers of the worked examples of those records,
// framed in either byte order.
#ifndef KOVA_MODERN_MODERN_TEST_SUPPORT_H
#define KOVA_MODERN_MODERN_TEST_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "tests/sysfile_builder.h"

namespace kova_test {

// An extension record of one-byte elements holding text.
inline void textRecord(SysFile& f, std::int32_t subtype, const std::string& text) {
  f.b().i32(7).i32(subtype).i32(1).i32(static_cast<std::int32_t>(text.size())).text(text, text.size());
}

// An extension record of one-byte elements whose payload is built in the
// file's byte order by fill.
template <class Fill>
void binaryRecord(SysFile& f, std::int32_t subtype, Fill fill) {
  ByteBuilder p(f.swapped());
  fill(p);
  f.b().i32(7).i32(subtype).i32(1).i32(static_cast<std::int32_t>(p.bytes().size())).append(p.bytes());
}

inline void intRecord(SysFile& f, std::int32_t subtype, const std::vector<std::int32_t>& values) {
  f.b().i32(7).i32(subtype).i32(4).i32(static_cast<std::int32_t>(values.size()));
  for (std::int32_t v : values) f.b().i32(v);
}

inline void intInfoWithCode(SysFile& f, std::int32_t characterCode) {
  intRecord(f, 3, {7, 5, 0, 720, 1, 1, 2, characterCode});
}

inline void caseCount64(SysFile& f, std::int64_t cases) {
  f.b().i32(7).i32(16).i32(8).i32(2);
  f.b().bits64(1).bits64(static_cast<std::uint64_t>(cases));
}

inline void documents(SysFile& f, const std::vector<std::string>& lines) {
  f.b().i32(6).i32(static_cast<std::int32_t>(lines.size()));
  for (const std::string& l : lines) f.b().text(l, 80);
}

// A variable record with the given print and write format words.
inline void formattedVar(SysFile& f, std::int32_t type, const std::string& name, std::uint32_t format,
                         const std::string* label = nullptr) {
  f.b().i32(2).i32(type).i32(label ? 1 : 0).i32(0).i32(static_cast<std::int32_t>(format))
      .i32(static_cast<std::int32_t>(format)).text(name, 8);
  if (label) f.b().i32(static_cast<std::int32_t>(label->size())).text(*label, (label->size() + 3) / 4 * 4);
  for (int c = 0; c < (type - 1) / 8; ++c) f.b().i32(2).i32(-1).i32(0).i32(0).i32(0).i32(0).text("", 8);
}

inline std::uint32_t stringFormat(std::int32_t width) { return 0x00010000u | (static_cast<std::uint32_t>(width) << 8); }

}  // namespace kova_test

#endif

// Hand-made files with case data for the reading tests: three variables
// (a small integer, a fraction, an 8-character string) whose values tell
// the case number, stored plain or compressed, in either byte order.
#ifndef KOVA_TESTS_CASE_FILES_H
#define KOVA_TESTS_CASE_FILES_H

#include <string>
#include <vector>

#include "tests/read_fixture.h"

namespace kova_test {

struct CaseValues {
  double small;  // compressible for most cases
  double frac;   // always a data item
  std::string text;
};

inline CaseValues caseValues(std::int64_t i) {
  CaseValues v;
  v.small = static_cast<double>(i % 251 - 99);
  v.frac = static_cast<double>(i) * 1.5 + 0.25;
  v.text = i % 7 == 0 ? "" : "c" + std::to_string(i % 100000);
  return v;
}

inline std::vector<std::uint64_t> expectedSlots(std::int64_t i) {
  CaseValues v = caseValues(i);
  return {bitsOf(v.small), bitsOf(v.frac), textBits(v.text)};
}

struct CaseFileShape {
  std::int64_t cases = 0;
  std::int32_t headerCount = 0;  // written into the header
  bool compressed = true;
  bool swap = false;
  std::uint64_t sysmis = kMachineSysmis;
};

// The dictionary part of a case file.
inline SysFile caseFileDictionary(const CaseFileShape& s) {
  HeaderSpec h;
  h.compression = s.compressed ? 1 : 0;
  h.caseCount = s.headerCount;
  SysFile f(s.swap);
  f.header(h, 3).var(0, "SMALL").var(0, "FRAC").var(8, "TEXT").intInfo().floatInfo(s.sysmis).terminator();
  return f;
}

inline Bytes caseFile(const CaseFileShape& s) {
  SysFile f = caseFileDictionary(s);
  if (s.compressed) {
    Compressor c(s.swap, s.sysmis);
    for (std::int64_t i = 0; i < s.cases; ++i) {
      CaseValues v = caseValues(i);
      c.number(v.small);
      c.number(v.frac);
      c.text(v.text);
    }
    f.b().append(c.finish());
  } else {
    for (std::int64_t i = 0; i < s.cases; ++i) {
      CaseValues v = caseValues(i);
      f.number(v.small).number(v.frac).text8(v.text);
    }
  }
  return f.bytes();
}

}  // namespace kova_test

#endif

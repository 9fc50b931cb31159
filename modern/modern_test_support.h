// Hand-made files with the records newer writers add, for the tests of
// modern/: the texts and numbers of the worked examples of those records,
// framed in either byte order.
#ifndef KOVA_MODERN_MODERN_TEST_SUPPORT_H
#define KOVA_MODERN_MODERN_TEST_SUPPORT_H

#include <cfloat>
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

// A file with every record newer writers add (the texts of their worked
// examples), three cases.
inline const std::string kAgeLabel = "Age in years";
inline const std::string kCommentLabel = "Free comment";
inline const std::string k300 = std::string(255, 'x') + std::string(45, 'y');

// Slots: AGE 1, HOUSEHOL 2, HOUSEH_2 3, CITY 4-5, COMMENT 6-37, COMMENT1
// 38-43, A 44, B 45, Q1 46, Q2 47, Q3 48, SEX 49.
constexpr std::int32_t kEveryRecordSlots = 49;

struct ModernCaseValues {
  double age, income, size;
  std::string city, comment;
  double a, b, q1, q2, q3;
  std::string sex;
};

inline std::vector<ModernCaseValues> threeCases() {
  const double sysmis = fromBits(kMachineSysmis);
  return {
      {1.5, 1, 4, "Paris", k300, 1, 0, 1, 1, 0, "m"},
      {sysmis, 2, 2, "N/A", "Hello", 0, 1, 0, 1, 1, "f"},
      {40, 1e10, 1, "", "", 1, 1, 1, 0, 0, ""},
  };
}

// The 304 bytes of COMMENT's segments for a value: 255 bytes, one pad
// byte, 48 bytes of segment 2 (the value's bytes 255.. and blanks).
inline std::string packed300(const std::string& value) {
  std::string v = value;
  v.resize(300, ' ');
  return v.substr(0, 255) + " " + v.substr(255) + std::string(3, ' ');
}

// The file with every record; compressed selects byte code.
inline Bytes everyRecordFile(bool swap, bool compressed) {
  SysFile f(swap);
  HeaderSpec h;
  h.compression = compressed ? 1 : 0;
  h.caseCount = 3;
  h.weight = 2;
  f.header(h, kEveryRecordSlots);
  f.var(0, "AGE", &kAgeLabel, -3, {-DBL_MAX, 0.0, 99.0});
  f.var(0, "HOUSEHOL", nullptr, 2, {1.0, 2.0});
  f.var(0, "HOUSEH_2");
  formattedVar(f, 10, "CITY", stringFormat(10));
  formattedVar(f, 255, "COMMENT", stringFormat(255), &kCommentLabel);
  formattedVar(f, 48, "COMMENT1", stringFormat(48));
  for (const char* n : {"A", "B", "Q1", "Q2", "Q3"}) f.var(0, n);
  f.var(1, "SEX", nullptr, 1, {}, {"x"});
  f.numericLabels({{1.0, "low"}, {2.0, "high"}}, {2});
  f.stringLabels({{"m", "male"}, {"f", "female"}}, {49});
  documents(f, {"First document line", "second line"});
  intInfoWithCode(f, 65001);
  f.floatInfo();
  textRecord(f, 5, "Money= HouseholdIncome HouseholdSize\n");
  textRecord(f, 7, "$colors=C 6 Colors red green blue\n$yes=D1 1 0  a b\n");
  textRecord(f, 10, "Converted from survey export\n");
  intRecord(f, 11, {3, 8, 1, 3, 10, 1, 2, 5, 2, 1, 10, 0, 1, 40, 0, 1, 48, 0,
                    1, 8, 1, 7, 8, 9, 3, 8, 1, 3, 8, 1, 3, 8, 1, 1, 1, 0});
  textRecord(f, 12, "0b9c2f7e-1d2a-4c3b-9e8f-123456789abc");
  textRecord(f, 13,
             "AGE=Age\tHOUSEHOL=HouseholdIncome\tHOUSEH_2=HouseholdSize\tCITY=City\tCOMMENT=Comment");
  textRecord(f, 14, std::string("COMMENT=00300\0\t", 15));
  caseCount64(f, 3);
  textRecord(f, 17, "Origin('survey 2024'\n)Tags('a'\n'it's'\n)");
  textRecord(f, 18, "Age:$@Role('1'\n)/HouseholdIncome:$@Role('0'\n)Unit('EUR'\n)");
  textRecord(f, 19, "$likes=E 1 1 1 5 Likes q1 q2 q3\n");
  textRecord(f, 20, "UTF-8");
  binaryRecord(f, 21, [](ByteBuilder& p) {
    p.i32(4).text("City", 4).i32(10).i32(1).i32(10).text("Paris", 10).i32(7).text("capital", 7);
  });
  binaryRecord(f, 22, [](ByteBuilder& p) {
    p.i32(4).text("City", 4).byte(2).i32(8).text("NONE", 8).text("N/A", 8);
  });
  textRecord(f, 24, "<xml/>");
  f.terminator();

  Compressor z(swap);
  for (const ModernCaseValues& c : threeCases()) {
    std::vector<std::string> strings;
    auto slots = [&](const std::string& s, std::size_t n) {
      std::string v = s;
      v.resize(n * 8, ' ');
      for (std::size_t i = 0; i < n; ++i) {
        if (compressed) z.text(v.substr(i * 8, 8));
        else f.text8(v.substr(i * 8, 8));
      }
    };
    auto number = [&](double d) {
      if (compressed) z.number(d);
      else f.number(d);
    };
    number(c.age);
    number(c.income);
    number(c.size);
    slots(c.city, 2);
    slots(packed300(c.comment), 38);
    for (double d : {c.a, c.b, c.q1, c.q2, c.q3}) number(d);
    slots(c.sex, 1);
  }
  if (compressed) f.b().append(z.finish());
  return f.bytes();
}

}  // namespace kova_test

#endif

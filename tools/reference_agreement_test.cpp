// The fast reading paths of the import against the plain ones they replace:
// CsvReader against the libcsv-based reader, readNumber against parseNumber
// and shapeOf. Both must agree on every input, valid or not, including where
// an error is reported and which records come before it.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>

#include "csv_reader.h"
#include "libcsv_reader.h"
#include "number_format.h"
#include "tool_test_support.h"

namespace kova_tool {
namespace {

using kova_tool_test::LibcsvReader;
using kova_tool_test::TempDir;

struct Reading {
  std::vector<CsvRow> rows;
  std::vector<long> numbers;
  std::string error;
};

template <class Reader>
Reading readWith(const std::string& path, char separator) {
  Reader r(separator);
  Reading out;
  if (r.open(path)) {
    CsvRow row;
    while (r.next(row)) {
      out.rows.push_back(row);
      out.numbers.push_back(r.recordNumber());
    }
  }
  out.error = r.error();
  return out;
}

// The same reading through the views, copied field by field.
Reading readFields(const std::string& path, char separator) {
  CsvReader r(separator);
  Reading out;
  if (r.open(path)) {
    CsvFields fields;
    while (r.next(fields)) {
      CsvRow row;
      for (std::size_t i = 0; i < fields.size(); ++i) row.emplace_back(fields[i]);
      out.rows.push_back(row);
      out.numbers.push_back(r.recordNumber());
    }
  }
  out.error = r.error();
  return out;
}

std::string shown(const std::string& text) {
  std::string s;
  for (char c : text.substr(0, 60)) {
    if (c == '\n') s += "\\n";
    else if (c == '\r') s += "\\r";
    else if (c == '\0') s += "\\0";
    else s += c;
  }
  return s + (text.size() > 60 ? "... (" + std::to_string(text.size()) + " bytes)" : "");
}

void expectSameReading(const TempDir& t, const std::string& text, char separator = ',') {
  std::string path = t.write("in.csv", text);
  Reading want = readWith<LibcsvReader>(path, separator);
  Reading got = readWith<CsvReader>(path, separator);
  EXPECT_EQ(got.error, want.error) << shown(text);
  ASSERT_EQ(got.rows.size(), want.rows.size()) << shown(text);
  for (std::size_t i = 0; i < want.rows.size(); ++i) {
    ASSERT_EQ(got.rows[i], want.rows[i]) << "record " << i + 1 << " of " << shown(text);
    ASSERT_EQ(got.numbers[i], want.numbers[i]);
  }
  Reading views = readFields(path, separator);
  EXPECT_EQ(views.rows, want.rows) << shown(text);
  EXPECT_EQ(views.error, want.error) << shown(text);
}

TEST(ReferenceAgreement, CsvReaderOnTrickyTexts) {
  TempDir t;
  const char* texts[] = {
      "",
      "\n",
      "\r\n\r\n",
      "\xEF\xBB\xBF",
      "\xEF\xBB",
      "\xEF\xBB\xBF\r\nid,x\r\n1,2",
      "a,b\n1,2",
      "a,b\n1,2\n",
      "a,b\r\n1,2\r\n\r\n\r\n3,4\r\n",
      "a,b\r1,2\r\r3,4\r",
      "a,b\n\r1,2\n\r",
      "a\r\n\r\n1\r\n\r\r\n\n\"\"\r\n",
      "\n\nonly\n\n1\n\n",
      "a,b\n,\n,,\n\",\",\"\"\n",
      "a,b\n\"\",\"\"\"\"\n\"\"\"x\"\"\",\"x\"\"\"\n",
      "a,b\n\"line\r\nbreak\",\"sep,in\"\n",
      "a,b\n\"closed\"",
      "a,b\n\"closed\"\"\"",
      "a,b\n\"open",
      "a,b\n\"open\"\"",
      "a,b\n1,\"",
      "a,b\nx\"y,1\n",
      "a,b\n\"x\"y,1\n",
      "a,b\n\"x\" ,1\n",
      "a,b\n \"x\",1\n",
      "a,b\n  lead,trail  \n\t,\" q \"\n",
      "a,b\n1,2,3\n4\n",
      "a,b\n-1.7976931348623157e308,1e400\n",
      "h\n\"a\"\"\"\"b\"\n\"\"\"\"\n",
  };
  for (const char* text : texts) expectSameReading(t, text);
  // Strings with NUL bytes: the literals above stop at the first one.
  expectSameReading(t, std::string("a,b\nx\0y,\"\0\"\n", 13));
  expectSameReading(t, "a\tb\n1,5\t\"x\ty\"\n\t\n", '\t');
}

// Records around the 64 KiB pieces: a quoting error or an unterminated quote
// in the piece where a record ends keeps that record from being delivered,
// one in the next piece does not; a file that ends on a piece boundary
// finishes its last record in an empty piece.
TEST(ReferenceAgreement, CsvReaderAroundPieceBoundaries) {
  TempDir t;
  const std::size_t piece = 64 * 1024;
  std::string lines = "a,b\n";
  while (lines.size() < 3 * piece) lines += "12345,\"quoted, text\"\n";
  for (std::size_t end : {piece - 1, piece, piece + 1, 2 * piece - 2, 2 * piece, 2 * piece + 3}) {
    std::string head = lines.substr(0, end);
    expectSameReading(t, head);
    expectSameReading(t, head + "x\"y\n");
    expectSameReading(t, head + "\"open");
    expectSameReading(t, "\xEF\xBB\xBF" + head.substr(3));
    for (std::size_t back : {std::size_t{1}, std::size_t{5}, std::size_t{30}}) {
      std::string broken = head;
      broken[end - back] = '"';
      expectSameReading(t, broken);
    }
  }
  std::string big(3 * piece + 17, 'x');
  expectSameReading(t, "a,b\n\"" + big + "\",1\n" + big + ",2\n\"" + big + "\"\"" + big + "\"");
  expectSameReading(t, "a,b\n\"" + big);
}

// Files made of random pieces of CSV: fields plain and quoted, doubled
// quotes, separators and line breaks inside quotes, every kind of line end,
// blank lines, and here and there a byte that breaks the quoting.
TEST(ReferenceAgreement, CsvReaderOnRandomFiles) {
  TempDir t;
  std::mt19937 rng(4181);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const std::string alphabet("ab1,\"\r\n \t\0", 10);
  for (int i = 0; i < 800; ++i) {
    std::string text;
    int n = pick(24);
    for (int k = 0; k < n; ++k) text += alphabet[static_cast<std::size_t>(pick(static_cast<int>(alphabet.size())))];
    expectSameReading(t, text);
    expectSameReading(t, text, '\t');
  }
  for (int i = 0; i < 40; ++i) {
    std::string text = pick(4) == 0 ? "\xEF\xBB\xBF" : "";
    std::size_t size = 1000 + static_cast<std::size_t>(pick(300000));
    bool breakIt = pick(2) == 0;
    int columns = 1 + pick(4);
    while (text.size() < size) {
      for (int c = 0; c < columns; ++c) {
        if (c > 0) text += ',';
        switch (pick(6)) {
          case 0: break;
          case 1: text += std::to_string(rng() % 100000); break;
          case 2: text += "\"" + std::string(static_cast<std::size_t>(pick(5)), ',') + "x\"\"y\r\n\""; break;
          case 3: text += "\"" + std::string(static_cast<std::size_t>(pick(3000)), 'q') + "\""; break;
          case 4: text += "\"\""; break;
          default: text += "text " + std::to_string(pick(10)); break;
        }
      }
      const char* ends[] = {"\n", "\r\n", "\r", "\n\n", "\r\n\r\n"};
      text += ends[pick(5)];
      if (breakIt && pick(400) == 0) text += pick(2) ? "x\"" : "\"\"x\"z";
    }
    if (pick(3) == 0) text.resize(text.size() - 1);
    expectSameReading(t, text);
  }
}

void expectSameNumber(const std::string& text) {
  double want = 12345.0, got = 12345.0;
  bool wantOk = parseNumber(text, want);
  NumberShape shape;
  bool gotOk = readNumber(text, got, shape);
  ASSERT_EQ(gotOk, wantOk) << "\"" << text << "\"";
  NumberShape ignored;
  double ignoredValue = 0;
  bool ignoredSet = false;
  ASSERT_EQ(readNumberShape(text, ignored, ignoredValue, ignoredSet), wantOk) << "\"" << text << "\"";
  if (!wantOk) return;
  std::uint64_t wantBits, gotBits;
  std::memcpy(&wantBits, &want, sizeof want);
  std::memcpy(&gotBits, &got, sizeof got);
  EXPECT_EQ(gotBits, wantBits) << "\"" << text << "\": " << got << " against " << want;
  NumberShape s = shapeOf(text);
  EXPECT_EQ(shape.exponent, s.exponent) << text;
  EXPECT_EQ(shape.integerChars, s.integerChars) << text;
  EXPECT_EQ(shape.decimals, s.decimals) << text;

  // Without the value: the same answer and shape, and a value left out only
  // where it cannot be extreme.
  NumberShape shapeOnly;
  double value = 12345.0;
  bool valueSet = false;
  ASSERT_TRUE(readNumberShape(text, shapeOnly, value, valueSet)) << text;
  EXPECT_EQ(shapeOnly.exponent, s.exponent) << text;
  EXPECT_EQ(shapeOnly.integerChars, s.integerChars) << text;
  EXPECT_EQ(shapeOnly.decimals, s.decimals) << text;
  if (valueSet) {
    EXPECT_EQ(std::memcmp(&value, &want, sizeof value), 0) << text;
  } else {
    EXPECT_LE(std::fabs(want), 1e300) << text;
    EXPECT_TRUE(want == 0 || std::fabs(want) >= 1e-299) << text;
  }
}

TEST(ReferenceAgreement, ReadNumberOnTrickyTexts) {
  const char* texts[] = {
      // Plain forms, signs, leading and trailing points.
      "0", "-0", "+0", "0.0", "-0.0", "00012", "-007.50", "1.", ".5", "-.5", "+.5", "+1.", "-1.", ".", "-.", "+.",
      "+", "-", "", "++1", "+-1", "-+1", "--1", "1-", "1+", "1.2.3", "1..2", "..1", " 1", "1 ", "1,5", "0x10",
      "inf", "-inf", "nan", "infinity", "1e", "1e+", "1e-", "e5", ".e5", "1.e5", ".5e-3", "1E5", "1e+05", "1e-05",
      "-1.5E+300", "1e5.", "1e5e5", "1ee5", "12.8", "39.1", "3750", "0.1", "0.2", "0.3", "2.675", "1.005",
      // Where the exact quotient stops: 2^53 and beyond, 19 and 20 digits, 22 and 23 decimals.
      "9007199254740992", "9007199254740993", "9007199254740994", "-9007199254740993", "9999999999999999999",
      "18446744073709551615", "18446744073709551616", "99999999999999999999", "0.0000000000000000000001",
      "0.00000000000000000000001", "1.0000000000000000000000", "123456789012345678901234567890",
      "0.30000000000000004", "0.1000000000000000055511151231257827", "2.2250738585072014e-308",
      // Huge and tiny: the ends of the double range, beyond them, and subnormals.
      "1.7976931348623157e308", "-1.7976931348623157e308", "1.7976931348623158e308", "1.7976931348623159e308",
      "1e308", "1e309", "-1e309", "1e400", "4.9e-324", "5e-324", "2e-324", "3e-324", "1e-320", "1e-400",
      "-1e-400", "0e999999", "0.0e-999999", "1e0000000000000000000000001", "1e-0000000000000000000000001",
      "2.4703282292062327e-324", "2.4703282292062328e-324", "2.2250738585072011e-308",
  };
  for (const char* text : texts) expectSameNumber(text);
  // Plain texts at the length where readNumber stops trusting its range.
  for (std::size_t n : {298u, 299u, 300u, 301u, 302u, 310u, 330u, 400u}) {
    expectSameNumber(std::string(n, '9'));
    expectSameNumber("-" + std::string(n - 1, '9'));
    expectSameNumber("0." + std::string(n - 3, '0') + "1");
    expectSameNumber("-0." + std::string(n - 4, '0') + "1");
    expectSameNumber("1" + std::string(n - 2, '0') + ".");
    expectSameNumber(std::string(n, '0'));
  }
}

TEST(ReferenceAgreement, ReadNumberOnRandomTexts) {
  std::mt19937_64 rng(6765);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const std::string alphabet = "0123456789.-+eE";
  for (int i = 0; i < 200000; ++i) {
    std::string text;
    int n = 1 + pick(12);
    for (int k = 0; k < n; ++k) text += alphabet[static_cast<std::size_t>(pick(static_cast<int>(alphabet.size())))];
    expectSameNumber(text);
  }
  // Doubles of every magnitude written as data files write them.
  const char* formats[] = {"%.17g", "%.15g", "%.1f", "%.3f", "%.6e", "%g", "%.20f", "%.0f"};
  char buf[512];
  for (int i = 0; i < 100000; ++i) {
    std::uint64_t bits = rng();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    if (!std::isfinite(v)) continue;
    if (pick(2)) v = std::ldexp(static_cast<double>(rng() % 100000000) / 1000.0, pick(40) - 20);
    std::snprintf(buf, sizeof buf, formats[pick(8)], v);
    std::string text = buf;
    if (pick(8) == 0 && text[0] != '-') text = "+" + text;
    expectSameNumber(text);
    expectSameNumber(formatNumber(v));
  }
}

}  // namespace
}  // namespace kova_tool

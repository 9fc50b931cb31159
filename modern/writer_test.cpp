/*
 * Exercises the Writer by writing small files into a temporary directory and checking them three
 * ways: as raw bytes, through the classic KOVA interface and through the modern Reader. Raw checks
 * go through mapFile, which walks the records from the header to the start of the data and hands
 * back each extension record for comparison with hex text. A typical test builds a FileDictionary,
 * creates a writer, passes columns to write(), calls close() and then opens the path again.
 * Failure tests instead make file operations fail through a process-wide seam, or drop the writer
 * before close(), and look at what is left at the path.
 */
#include "modern/writer.h"
#include "modern/reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/constants.h"
#include "kovaio16.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "tests/test_support.h"

namespace {

using kova::modern::ColumnBuffer;
using kova::modern::Compression;
using kova::modern::FileDictionary;
using kova::modern::Format;
using kova::modern::Status;
using kova::modern::ValueLabel;
using kova::modern::Variable;
using kova::modern::WriteOptions;
using kova::modern::Writer;
using kova_test::TempDir;

// Splits the text at whitespace and reads each piece as one base-16 number, so "0b 00" gives two
// bytes. Literals continued over several source lines need a blank at the seam, which is why the
// later pieces begin with one; without it two bytes would run together into one number.
std::string hex(const std::string& spaced) {
  std::string out;
  std::istringstream in(spaced);
  std::string byte;
  while (in >> byte) out.push_back(static_cast<char>(std::stoi(byte, nullptr, 16)));
  return out;
}

// Reads in binary mode so that no byte is translated on the way in. A file that cannot be opened
// gives an empty string rather than an error, so callers notice it through a failed comparison.
std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Copies the bytes instead of casting the pointer, because records place integers at offsets that
// need not be aligned. The value is taken in this machine's byte order, and the caller must make
// sure that four bytes exist at the offset.
std::int32_t i32(const std::string& b, std::size_t at) {
  std::int32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
std::int64_t i64(const std::string& b, std::size_t at) {
  std::int64_t v;
  std::memcpy(&v, b.data() + at, 8);
  return v;
}

// Where each record of a written file lies: the variable records (with
// continuations) as one span, each extension record by subtype, and the
// start of the data.
struct FileMap {
  std::string bytes;
  // The span runs from the end of the header to the end of the last type 2 record, so it includes
  // the labels and missing values stored behind those records.
  std::size_t varStart = 0, varEnd = 0;
  // Subtypes in file order, repeats included, which the map below cannot show; the ordering check
  // needs this list.
  std::vector<std::int32_t> extensionOrder;
  std::map<std::int32_t, std::string> extensions;
  std::size_t dataStart = 0;
  // Becomes true only when the walk reaches the type 999 record. Until then dataStart is still 0
  // and must not be used as an offset.
  bool ok = false;
};

// Walks the file record by record, working out each record's length from its own counts. There is
// no marker to resynchronise on, so one wrong length makes the next type field garbage, and the
// walk then normally stops with ok still false.
FileMap mapFile(const std::string& path) {
  FileMap m;
  m.bytes = slurp(path);
  const std::string& b = m.bytes;
  // The records begin behind a header of 176 bytes; other tests use the same number to reach the
  // first variable record directly.
  std::size_t at = 176;
  m.varStart = at;
  while (at + 4 <= b.size()) {
    const std::int32_t type = i32(b, at);
    if (type == 2) {
      const std::int32_t hasLabel = i32(b, at + 8), missing = i32(b, at + 12);
      at += 32;
      // A label is a four-byte length and then text padded to a multiple of 4: 13 bytes of text
      // take 4 + 16 = 20, and 255 take 4 + 256 = 260. The position already stands behind the fixed
      // 32 bytes here, so the length is read where the label starts.
      if (hasLabel) at += 4 + ((static_cast<std::size_t>(i32(b, at)) + 3) / 4) * 4;
      // The count is negative when the missing values include a range, but its magnitude still
      // gives the number of eight-byte values: -3 means 24 bytes.
      at += 8 * static_cast<std::size_t>(std::abs(missing));
      m.varEnd = at;
    } else if (type == 3) {
      const std::int32_t n = i32(b, at + 4);
      at += 8;
      for (std::int32_t k = 0; k < n; ++k) {
        // The length byte follows the eight-byte value. It is read as unsigned, since a length of
        // 128 or more would otherwise turn negative and send the walk backwards.
        const std::size_t L = static_cast<unsigned char>(b[at + 8]);
        // The length byte and the text are padded together to a multiple of 8: a label of 7 bytes
        // takes 8, and one of 8 bytes takes 16.
        at += 8 + ((L + 1 + 7) / 8) * 8;
      }
    } else if (type == 4) {
      at += 8 + 4 * static_cast<std::size_t>(i32(b, at + 4));
    } else if (type == 6) {
      at += 8 + 80 * static_cast<std::size_t>(i32(b, at + 4));
    } else if (type == 7) {
      const std::int32_t sub = i32(b, at + 4);
      // The record has a 16-byte head (type, subtype, item size, item count) and then size times
      // count bytes. Eight items of 4 bytes make 16 + 32 = 48. The head stays in the stored
      // string, so payload offsets in the tests start at 16.
      const std::size_t n = 16 + static_cast<std::size_t>(i32(b, at + 8)) * static_cast<std::size_t>(i32(b, at + 12));
      m.extensionOrder.push_back(sub);
      m.extensions[sub] = b.substr(at, n);
      at += n;
    } else if (type == 999) {
      // Four filler bytes follow the closing type field, so the data starts 8 bytes after the
      // record does.
      m.dataStart = at + 8;
      m.ok = true;
      return m;
    } else {
      // The length of an unknown record type cannot be known, so the walk ends here with what it
      // has found and ok still false.
      return m;
    }
  }
  return m;
}

// Sets the measure explicitly, so that the display record shows a value chosen by the caller.
// Display width and alignment stay at the model's defaults, which come out as 8 and 1 in the
// expected records.
Variable numeric(const std::string& name) {
  Variable v;
  v.name = name;
  v.measure = kova::modern::Measure::Scale;
  return v;
}
// Sets all three display parameters, so a string of width 20 is expected as the triple 1, 20, 0 in
// the display record.
Variable string(const std::string& name, std::int32_t width) {
  Variable v;
  v.name = name;
  v.width = width;
  v.measure = kova::modern::Measure::Nominal;
  v.alignment = kova::modern::Alignment::Left;
  v.displayWidth = width;
  return v;
}

// Reports a failed create with a non-fatal check, because googletest's fatal ones need a function
// returning void. The caller therefore still has to test the pointer before using it. Tests that
// expect a refusal call Writer::create themselves.
std::unique_ptr<Writer> make(const std::string& path, const FileDictionary& d, WriteOptions o = WriteOptions(),
                             Status* st = nullptr) {
  Status local;
  Status& s = st ? *st : local;
  auto w = Writer::create(path, d, o, &s);
  EXPECT_TRUE(w != nullptr) << s.message;
  return w;
}

class WriterTest : public ::testing::Test {
 protected:
  // The clock is one setting for the whole process. Holding it still keeps the moment of the run
  // out of the comparisons between files written one after another, and TearDown sets it back to
  // -1 so that the fixed time does not outlast the test.
  void SetUp() override { kova::seam::setClock(820850589); }  // 1996-01-05 14:03:09 UTC
  void TearDown() override { kova::seam::setClock(-1); }
  // googletest builds a new fixture object for each test, so this directory lives as long as one
  // test. Loops inside a test often reuse a file name, and the next create then replaces the
  // earlier file.
  TempDir dir;
};

// --------------------------------------------------- worked examples

struct Example {
  const char* what;
  std::int32_t subtype;
  std::function<void(FileDictionary&)> build;
  // Each of these cases is written as 1.0 in a single numeric column, so an example with cases
  // must have exactly one variable, and that one numeric.
  std::int64_t cases;
  // The whole record as hex text, including the 16-byte head with its size and count, so a wrong
  // length fails as surely as wrong content.
  const char* bytes;
};

// Compares one extension record per example and leaves the rest of the file to the checks shared
// by the loop. For the very long string the payload is COMMENT=00300 with a zero byte and a tab
// behind it, 15 bytes in all, which is the 0f in its head.
TEST_F(WriterTest, WorkedExamplesAreWrittenByteForByte) {
  const Example examples[] = {
      {"display parameters", 11,
       [](FileDictionary& d) {
         // Three integers per variable, measure, display width and alignment, give the count of 6:
         // 3, 8, 1 for AGE and 1, 20, 0 for NAME.
         d.variables = {numeric("AGE"), string("NAME", 20)};
       },
       0,
       "07 00 00 00 0b 00 00 00 04 00 00 00 06 00 00 00 03 00 00 00 08 00 00 00 01 00 00 00"
       " 01 00 00 00 14 00 00 00 00 00 00 00"},
      {"long names", 13,
       [](FileDictionary& d) {
         // Both household names shorten to HOUSEHOL, so the second gets the generated name
         // HOUSEH_2. The pairs are joined by tabs with none at the end: 7 + 1 + 24 + 1 + 22 = 55
         // bytes, the 37 in the head.
         d.variables = {numeric("Age"), numeric("HouseholdIncome"), numeric("HouseholdSize")};
       },
       0,
       "07 00 00 00 0d 00 00 00 01 00 00 00 37 00 00 00 41 47 45 3d 41 67 65 09 48 4f 55 53 45 48 4f 4c"
       " 3d 48 6f 75 73 65 68 6f 6c 64 49 6e 63 6f 6d 65 09 48 4f 55 53 45 48 5f 32 3d 48 6f 75 73 65 68"
       " 6f 6c 64 53 69 7a 65"},
      {"very long strings", 14, [](FileDictionary& d) { d.variables = {string("COMMENT", 300)}; }, 0,
       "07 00 00 00 0e 00 00 00 01 00 00 00 0f 00 00 00 43 4f 4d 4d 45 4e 54 3d 30 30 33 30 30 00 09"},
      {"64-bit case count", 16, [](FileDictionary& d) { d.variables = {numeric("X")}; }, 3,
       "07 00 00 00 10 00 00 00 08 00 00 00 02 00 00 00 01 00 00 00 00 00 00 00 03 00 00 00 00 00 00 00"},
      {"encoding name", 20, [](FileDictionary& d) { d.variables = {numeric("X")}; }, 0,
       "07 00 00 00 14 00 00 00 01 00 00 00 05 00 00 00 55 54 46 2d 38"},
      {"character code", 3, [](FileDictionary& d) { d.variables = {numeric("X")}; }, 0,
       "07 00 00 00 03 00 00 00 04 00 00 00 08 00 00 00 07 00 00 00 05 00 00 00 00 00 00 00 d0 02 00 00"
       " 01 00 00 00 01 00 00 00 02 00 00 00 e9 fd 00 00"},
      {"file attributes", 17,
       [](FileDictionary& d) {
         d.variables = {numeric("X")};
         // Each value stands in quotes and ends with a line feed, and a parenthesis closes the
         // attribute. The apostrophe in the last value is written as it is, not doubled, so the
         // line feed rather than the quote marks the end. The sizes are 22 + 17 = 39 bytes.
         d.fileAttributes = {{"Origin", {"survey 2024"}}, {"Tags", {"a", "it's"}}};
       },
       0,
       "07 00 00 00 11 00 00 00 01 00 00 00 27 00 00 00 4f 72 69 67 69 6e 28 27 73 75 72 76 65 79 20 32"
       " 30 32 34 27 0a 29 54 61 67 73 28 27 61 27 0a 27 69 74 27 73 27 0a 29"},
      {"variable attributes", 18,
       [](FileDictionary& d) {
         d.variables = {numeric("Age"), numeric("HouseholdIncome")};
         // The role is written as an attribute ahead of the variable's own ones. Target becomes
         // '1', and the second variable, whose role was not set, still gets '0'. A slash separates
         // the two variables, giving 16 + 1 + 40 = 57 bytes.
         d.variables[0].role = kova::VariableRole::Target;
         d.variables[1].attributes = {{"Unit", {"EUR"}}};
       },
       0,
       "07 00 00 00 12 00 00 00 01 00 00 00 39 00 00 00 41 67 65 3a 24 40 52 6f 6c 65 28 27 31 27 0a 29"
       " 2f 48 6f 75 73 65 68 6f 6c 64 49 6e 63 6f 6d 65 3a 24 40 52 6f 6c 65 28 27 30 27 0a 29 55 6e 69"
       " 74 28 27 45 55 52 27 0a 29"},
      {"long string value labels", 21,
       [](FileDictionary& d) {
         // A value of 10 bytes does not fit the eight-byte value field of a type 3 record, so its
         // label goes into this extension record. The value is padded to the variable's width
         // while the label is not padded: 4 + 4 + 4 + 4 + 4 + 10 + 4 + 7 = 41 bytes.
         d.variables = {string("City", 10)};
         ValueLabel l;
         l.text = "Paris";
         l.label = "capital";
         d.variables[0].valueLabels = {l};
       },
       0,
       "07 00 00 00 15 00 00 00 01 00 00 00 29 00 00 00 04 00 00 00 43 69 74 79 0a 00 00 00 01 00 00 00"
       " 0a 00 00 00 50 61 72 69 73 20 20 20 20 20 07 00 00 00 63 61 70 69 74 61 6c"},
      {"long string missing values", 22,
       [](FileDictionary& d) {
         d.variables = {string("City", 10)};
         // Unlike the value labels above, these values are padded to 8 bytes and not to the width
         // of 10. The length 8 is stored once for both, behind a one-byte count: 4 + 4 + 1 + 4 +
         // 16 = 29.
         d.variables[0].missing.texts = {"NONE", "N/A"};
       },
       0,
       "07 00 00 00 16 00 00 00 01 00 00 00 1d 00 00 00 04 00 00 00 43 69 74 79 02 08 00 00 00 4e 4f 4e"
       " 45 20 20 20 20 4e 2f 41 20 20 20 20 20"},
      {"multiple-response sets, older kinds", 7,
       [](FileDictionary& d) {
         // The first set is written with its label's length and text, "6 Colors". The second has
         // no label, so a length of 0 and an empty text leave two blanks in a row before its
         // variables. Each set ends with a line feed: 34 + 17 = 51 bytes.
         d.variables = {numeric("red"), numeric("green"), numeric("blue"), numeric("a"), numeric("b")};
         kova::MrSet c;
         c.name = "$colors";
         c.label = "Colors";
         c.variables = {"red", "green", "blue"};
         kova::MrSet y;
         y.name = "$yes";
         y.kind = kova::MrSetKind::MultipleDichotomy;
         y.countedValue = "1";
         y.variables = {"a", "b"};
         d.mrSets = {c, y};
       },
       0,
       "07 00 00 00 07 00 00 00 01 00 00 00 33 00 00 00 24 63 6f 6c 6f 72 73 3d 43 20 36 20 43 6f 6c 6f"
       " 72 73 20 72 65 64 20 67 72 65 65 6e 20 62 6c 75 65 0a 24 79 65 73 3d 44 31 20 31 20 30 20 20 61"
       " 20 62 0a"},
      {"multiple-response sets, counted labels", 19,
       [](FileDictionary& d) {
         d.variables = {numeric("q1"), numeric("q2"), numeric("q3")};
         kova::MrSet s;
         s.name = "$likes";
         s.kind = kova::MrSetKind::MultipleDichotomy;
         // This flag is what moves the set from subtype 7 to subtype 19 and changes its letter
         // from D to E. The E form has one more number in front of the counted value's length and
         // text, hence three 1s in a row before "5 Likes".
         s.labelsFromCountedValues = true;
         s.countedValue = "1";
         s.label = "Likes";
         s.variables = {"q1", "q2", "q3"};
         d.mrSets = {s};
       },
       0,
       "07 00 00 00 13 00 00 00 01 00 00 00 20 00 00 00 24 6c 69 6b 65 73 3d 45 20 31 20 31 20 31 20 35"
       " 20 4c 69 6b 65 73 20 71 31 20 71 32 20 71 33 0a"},
      {"product info", 10,
       [](FileDictionary& d) {
         d.variables = {numeric("X")};
         // The text is stored unchanged, with the caller's line feed counted in the length of 29.
         d.productInfo = "Converted from survey export\n";
       },
       0,
       "07 00 00 00 0a 00 00 00 01 00 00 00 1d 00 00 00 43 6f 6e 76 65 72 74 65 64 20 66 72 6f 6d 20 73"
       " 75 72 76 65 79 20 65 78 70 6f 72 74 0a"},
  };
  for (const Example& e : examples) {
    SCOPED_TRACE(e.what);
    FileDictionary d;
    e.build(d);
    const std::string path = dir.path("example.sys");
    auto w = make(path, d);
    ASSERT_TRUE(w);
    std::vector<double> xs(static_cast<std::size_t>(e.cases), 1.0);
    if (e.cases > 0) {
      // The column's variable index is left at its default, 0, which names the only variable of
      // these dictionaries.
      ColumnBuffer c;
      c.numbers = xs.data();
      ASSERT_TRUE(w->write(e.cases, &c, 1).ok());
    }
    ASSERT_TRUE(w->close().ok());
    FileMap m = mapFile(path);
    ASSERT_TRUE(m.ok);
    // Looking up a subtype that the file lacks gives an empty string, so a missing record shows up
    // as a mismatch here.
    EXPECT_EQ(m.extensions[e.subtype], hex(e.bytes));
    EXPECT_TRUE(std::is_sorted(m.extensionOrder.begin(), m.extensionOrder.end()));
    // These five subtypes are expected in each file, whatever the example is about.
    for (std::int32_t always : {3, 4, 11, 16, 20}) EXPECT_EQ(m.extensions.count(always), 1u) << always;
  }
}

// The writer's defaults come in only where a variable's display parameters are untouched as a
// group. The string left alone gets 1, 20, 0. The one with only its measure set is written as 2,
// 8, 1: its width and alignment stay at the model's values, although the other string of the same
// width gets different ones.
TEST_F(WriterTest, DisplayParametersLeftAtTheModelsDefaultsGetTheWritersDefaults) {
  FileDictionary d;
  Variable n, s;
  n.name = "AGE";
  s.name = "NAME";
  s.width = 20;
  Variable set = s;  // set by the caller: kept
  set.name = "CODE";
  set.measure = kova::modern::Measure::Ordinal;
  d.variables = {n, s, set};
  const std::string path = dir.path("display.sys");
  auto w = make(path, d);
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->close().ok());
  EXPECT_EQ(mapFile(path).extensions[11],
            hex("07 00 00 00 0b 00 00 00 04 00 00 00 09 00 00 00 03 00 00 00 08 00 00 00 01 00 00 00"
                " 01 00 00 00 14 00 00 00 00 00 00 00 02 00 00 00 08 00 00 00 01 00 00 00"));
  // A string's missing print format is filled in too, as type 1 with the variable's width. The
  // dictionary can still be asked after close().
  EXPECT_EQ(w->dictionary().variables[1].print.type, 1);
  EXPECT_EQ(w->dictionary().variables[1].print.width, 20);
}

// A width of 300 is split into segments declared as 255 and 300 - 252 = 48 bytes. They fill 32 and
// 6 slots of eight bytes, so a case has 38 slots or 304 bytes. The test checks the variable
// records, the case size in the header and the data against these numbers.
TEST_F(WriterTest, VeryLongStringSegmentsAndItsCaseInBothForms) {
  FileDictionary d;
  d.variables = {string("COMMENT", 300)};
  const std::string varRecords = hex(
      "02 00 00 00 ff 00 00 00 00 00 00 00 00 00 00 00 00 ff 01 00 00 ff 01 00 43 4f 4d 4d 45 4e 54 20");
  // Each slot of a segment after its first has a continuation record: width -1, a blank name and
  // the same formats as the segment it belongs to.
  const std::string cont255 = hex(
      "02 00 00 00 ff ff ff ff 00 00 00 00 00 00 00 00 00 ff 01 00 00 ff 01 00 20 20 20 20 20 20 20 20");
  const std::string seg2 = hex(
      "02 00 00 00 30 00 00 00 00 00 00 00 00 00 00 00 00 30 01 00 00 30 01 00 43 4f 4d 4d 45 4e 54 31");
  const std::string cont48 = hex(
      "02 00 00 00 ff ff ff ff 00 00 00 00 00 00 00 00 00 30 01 00 00 30 01 00 20 20 20 20 20 20 20 20");
  std::string expected = varRecords;
  // One named record and 31 continuations stand for the 32 slots of the first segment; below, one
  // and 5 stand for the 6 slots of the second.
  for (int i = 0; i < 31; ++i) expected += cont255;
  expected += seg2;
  for (int i = 0; i < 5; ++i) expected += cont48;

  for (Compression comp : {Compression::ByteCode, Compression::None}) {
    const std::string path = dir.path("comment.sys");
    WriteOptions o;
    o.compression = comp;
    auto w = make(path, d, o);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->dictionary().variables[0].layout.slots, 38);
    EXPECT_EQ(w->dictionary().variables[0].layout.segments, 2);
    std::string text = "Hello";
    // There is one offset more than there are values: value i runs from offsets[i] up to offsets[i
    // + 1].
    std::int64_t offsets[2] = {0, 5};
    ColumnBuffer c;
    c.text = &text;
    c.offsets = offsets;
    ASSERT_TRUE(w->write(1, &c, 1).ok());
    ASSERT_TRUE(w->close().ok());
    FileMap m = mapFile(path);
    ASSERT_TRUE(m.ok);
    EXPECT_EQ(m.bytes.substr(m.varStart, m.varEnd - m.varStart), expected);
    // A group per segment: the display width in the first, the segment's own in the second.
    EXPECT_EQ(m.extensions[11], hex("07 00 00 00 0b 00 00 00 04 00 00 00 06 00 00 00"
                                    " 01 00 00 00 2c 01 00 00 00 00 00 00 01 00 00 00 30 00 00 00 00 00 00 00"));
    EXPECT_EQ(i32(m.bytes, 68), 38);  // nominal case size: every record
    const std::string data = m.bytes.substr(m.dataStart);
    if (comp == Compression::ByteCode) {
      // The control bytes come in groups of eight, and the data items of a group follow directly
      // behind it. Here fd announces one item, "Hello" padded to eight bytes, and each fe stands
      // for a slot of blanks. That makes 1 + 7 + 24 + 6 = 38 codes, then fc ends the data and a
      // zero fills the last group.
      EXPECT_EQ(data, hex("fd fe fe fe fe fe fe fe 48 65 6c 6c 6f 20 20 20"
                          " fe fe fe fe fe fe fe fe fe fe fe fe fe fe fe fe fe fe fe fe fe fe fe fe"
                          " fe fe fe fe fe fe fc 00"));
    } else {
      EXPECT_EQ(data, "Hello" + std::string(299, ' '));
    }
  }
  // 255 x and 45 y: segment 1, its padding byte, then segment 2.
  const std::string path = dir.path("xy.sys");
  WriteOptions o;
  o.compression = Compression::None;
  auto w = make(path, d, o);
  ASSERT_TRUE(w);
  std::string text = std::string(255, 'x') + std::string(45, 'y');
  std::int64_t offsets[2] = {0, 300};
  ColumnBuffer c;
  c.text = &text;
  c.offsets = offsets;
  ASSERT_TRUE(w->write(1, &c, 1).ok());
  ASSERT_TRUE(w->close().ok());
  FileMap m = mapFile(path);
  // The text is dealt out at 255 bytes per segment, not at the 252 by which the declared widths
  // are reckoned. So 255 + 1 + 45 + 3 = 304 bytes, and the second segment ends in three blanks.
  EXPECT_EQ(m.bytes.substr(m.dataStart), std::string(255, 'x') + " " + std::string(45, 'y') + "   ");
}

// Builds the expected data section by hand: a 24-byte header, one compressed block and a trailer.
// Level 0 makes zlib store the bytes without compressing them, so the block can be written down in
// advance.
TEST_F(WriterTest, ZlibDataSectionAsTheWorkedExample) {
  FileDictionary d;
  d.variables = {numeric("X")};
  WriteOptions o;
  o.compression = Compression::Zlib;
  o.zlibLevel = 0;  // stored blocks: fixed bytes
  const std::string path = dir.path("z.sys");
  auto w = make(path, d, o);
  ASSERT_TRUE(w);
  double xs[2] = {1.0, 2.5};
  ColumnBuffer c;
  c.numbers = xs;
  ASSERT_TRUE(w->write(2, &c, 1).ok());
  ASSERT_TRUE(w->close().ok());
  FileMap m = mapFile(path);
  ASSERT_TRUE(m.ok);
  EXPECT_EQ(m.bytes.substr(0, 4), "$FL3");
  EXPECT_EQ(i32(m.bytes, 72), 2);
  EXPECT_EQ(i32(m.bytes, 80), 2);
  // Item 5 of the integer record, 20 bytes into the payload. It differs on purpose from the 2 in
  // the file header, so neither should be derived from the other.
  EXPECT_EQ(i32(m.extensions[3], 16 + 20), 1);  // 7/3 still says compression 1
  const std::int64_t H = static_cast<std::int64_t>(m.dataStart);
  std::string expected;
  auto put64 = [&](std::int64_t v) { expected.append(reinterpret_cast<const char*>(&v), 8); };
  auto put32 = [&](std::int32_t v) { expected.append(reinterpret_cast<const char*>(&v), 4); };
  // The data header holds its own position, the trailer's position and the trailer's length. The
  // block takes 27 bytes, so the trailer starts at H + 51; its length is 24 plus 24 for one block
  // entry.
  put64(H);
  put64(H + 24 + 27);
  put64(48);
  // Two bytes of zlib header, five of stored-block header, 16 of byte code and four of checksum
  // make 27. In the byte code 1.0 is the single code 65 (101, the value plus 100), while 2.5 needs
  // fd and its eight bytes behind the control group.
  expected += hex("78 01 01 10 00 ef ff 65 fd fc 00 00 00 00 00 00 00 00 00 00 00 04 40 23 43 02 a3");
  put64(-100);
  put64(0);
  put32(0x3FF000);
  put32(1);
  // The block entry gives the position in the uncompressed stream, counted from H as if the block
  // followed it directly, then the real position in the file, then both sizes, 16 and 27.
  put64(H);
  put64(H + 24);
  put32(16);
  put32(27);
  EXPECT_EQ(m.bytes.substr(m.dataStart), expected);
}

// ------------------------------------------- reading back, classic interface

struct Classic {
  // Stays negative unless the open succeeds, and the destructor closes only a handle that is not
  // negative.
  int16_t h = -1;
  // A fatal googletest check cannot be used in a constructor, so a failed open is recorded and the
  // test goes on; the calls that follow then fail as well.
  explicit Classic(const std::string& path) { EXPECT_EQ(KOVAOPENREAD(path.c_str(), &h), RC_OK); }
  ~Classic() {
    if (h >= 0) KOVACLOSEREAD(h);
  }
  // Lists the variables as the classic interface sees them: the short name with 0 for a number or
  // the byte width for a string. Each segment of a very long string is an entry of its own, so the
  // count can exceed that of the modern dictionary.
  std::vector<std::pair<std::string, int16_t>> vars() {
    int16_t n = 0;
    EXPECT_EQ(KOVAGETNUMBEROFVARIABLES(h, &n), RC_OK);
    std::vector<std::pair<std::string, int16_t>> out;
    for (int16_t i = 0; i < n; ++i) {
      char name[9] = {};
      int16_t type = -1;
      EXPECT_EQ(KOVAGETVARINFO(h, i, name, &type), RC_OK);
      out.emplace_back(name, type);
    }
    return out;
  }
  // Reads from the current case, so a case must have been read before. The short name is looked up
  // anew on each call.
  double num(const char* var) {
    VarHandle vh;
    EXPECT_EQ(KOVAGETVARHANDLE(h, var, &vh), RC_OK);
    double x = 0;
    EXPECT_EQ(KOVAGETVALUENUMERIC(h, vh, &x), RC_OK);
    return x;
  }
  // Cuts trailing blanks, since the values come padded to the variable's width. Callers that join
  // segments must pad the earlier ones back to 255 before adding the next, or text behind a blank
  // at the seam would move forward.
  std::string str(const char* var) {
    VarHandle vh;
    EXPECT_EQ(KOVAGETVARHANDLE(h, var, &vh), RC_OK);
    char buf[300] = {};
    EXPECT_EQ(KOVAGETVALUECHAR(h, vh, buf, sizeof buf), RC_OK);
    std::string s(buf);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
};

// Writes 300 cases in two calls and reads everything back with the classic functions, which know
// only short names and segments. The values follow from the row number, so the reading loop can
// work out again what it expects.
TEST_F(WriterTest, ClassicInterfaceSeesShortNamesSegmentsLabelsFormatsAndCases) {
  FileDictionary d;
  d.fileLabel = "Household survey";
  d.documents = {"first line", "second line"};
  d.variables = {numeric("HouseholdIncome"), numeric("HouseholdSize"), string("Town", 8), string("Notes", 300)};
  Variable& inc = d.variables[0];
  inc.label = "Yearly income";
  inc.print = Format{5, 10, 2};
  // Differs from the print format in type, width and decimals, so a mix-up of the two formats
  // cannot go unnoticed.
  inc.write = Format{3, 12, 1};
  inc.missing.hasRange = true;
  // An open lower end is given as minus infinity and is expected back as the lowest value that
  // KOVALOWHIGHVAL reports. Together with the single value 9999 this reads back as code -3: a
  // range and one more value.
  inc.missing.low = -HUGE_VAL;
  inc.missing.high = 0;
  inc.missing.numbers = {9999};
  ValueLabel none;
  none.number = 9999;
  none.label = "refused";
  inc.valueLabels = {none};
  Variable& town = d.variables[2];
  town.missing.texts = {"NA"};
  ValueLabel bern;
  bern.text = "BE";
  bern.label = "Bern";
  town.valueLabels = {bern};
  d.weightVariable = 1;

  const std::string path = dir.path("classic.sys");
  auto w = make(path, d);
  ASSERT_TRUE(w);
  const std::int64_t n = 300;
  std::vector<double> income(n), size(n);
  std::string towns(static_cast<std::size_t>(n) * 8, ' ');
  std::string notes;
  std::vector<std::int64_t> off(n + 1);
  for (std::int64_t i = 0; i < n; ++i) {
    income[i] = i % 7 == 0 ? std::nan("") : 1000.5 * i;
    size[i] = i % 5 == 0 ? kova::sysmisValue() : static_cast<double>(i % 9);
    towns.replace(static_cast<std::size_t>(i) * 8, 2, i % 2 ? "BE" : "ZH");
    off[i] = static_cast<std::int64_t>(notes.size());
    // Lengths run from 0 to 289, so some notes reach into the second segment: row 289 has 289
    // characters, 255 in the first and 34 in the second. Rows 0 and 290 are empty strings.
    notes += std::string(static_cast<std::size_t>(i % 290), static_cast<char>('a' + i % 26));
  }
  off[n] = static_cast<std::int64_t>(notes.size());
  ColumnBuffer cols[4];
  cols[0].variable = 0;
  cols[0].numbers = income.data();
  cols[1].variable = 1;
  cols[1].numbers = size.data();
  cols[2].variable = 2;
  cols[2].fixed = &towns[0];
  cols[2].fixedWidth = 8;
  cols[3].variable = 3;
  cols[3].text = &notes;
  cols[3].offsets = off.data();
  ASSERT_TRUE(w->write(100, cols, 4).ok());
  // The remaining rows in a second batch: the columns are shifted views.
  for (auto& c : cols) {
    // Moves the views on by 100 rows: numbers by elements, the fixed cells by 100 * 8 bytes and
    // the offsets by entries. The text pointer stays, because offsets count from the start of the
    // whole text; the second call thus begins with an offset that is not 0.
    if (c.numbers) c.numbers += 100;
    if (c.fixed) c.fixed += 800;
    if (c.offsets) c.offsets += 100;
  }
  ASSERT_TRUE(w->write(200, cols, 4).ok());
  ASSERT_TRUE(w->close().ok());
  EXPECT_EQ(w->dictionary().variables[0].shortName, "HOUSEHOL");
  EXPECT_EQ(w->dictionary().variables[1].shortName, "HOUSEH_2");

  Classic r(path);
  const auto vars = r.vars();
  ASSERT_EQ(vars.size(), 5u);  // the very long string as its two segments
  EXPECT_EQ(vars[0], std::make_pair(std::string("HOUSEHOL"), int16_t{0}));
  EXPECT_EQ(vars[1], std::make_pair(std::string("HOUSEH_2"), int16_t{0}));
  EXPECT_EQ(vars[2], std::make_pair(std::string("TOWN"), int16_t{8}));
  EXPECT_EQ(vars[3], std::make_pair(std::string("NOTES"), int16_t{255}));
  EXPECT_EQ(vars[4].second, 48);
  char label[121] = {};
  EXPECT_EQ(KOVAGETVARLABEL(r.h, "HOUSEHOL", label), RC_OK);
  EXPECT_STREQ(label, "Yearly income");
  int16_t type, width, dec;
  EXPECT_EQ(KOVAGETVARPRINTFORMAT(r.h, "HOUSEHOL", &type, &dec, &width), RC_OK);
  EXPECT_EQ(type, 5);
  EXPECT_EQ(width, 10);
  EXPECT_EQ(dec, 2);
  EXPECT_EQ(KOVAGETVARWRITEFORMAT(r.h, "HOUSEHOL", &type, &dec, &width), RC_OK);
  EXPECT_EQ(type, 3);
  EXPECT_EQ(width, 12);
  EXPECT_EQ(dec, 1);
  int16_t code = 0;
  double mv[3] = {};
  EXPECT_EQ(KOVAGETVARNMISSINGVALUES(r.h, "HOUSEHOL", &code, &mv[0], &mv[1], &mv[2]), RC_OK);
  EXPECT_EQ(code, -3);
  double lowest, highest;
  KOVALOWHIGHVAL(&lowest, &highest);
  EXPECT_EQ(mv[0], lowest);
  EXPECT_EQ(mv[1], 0.0);
  EXPECT_EQ(mv[2], 9999.0);
  EXPECT_EQ(KOVAGETVARNVALUELABEL(r.h, "HOUSEHOL", 9999, label), RC_OK);
  EXPECT_STREQ(label, "refused");
  EXPECT_EQ(KOVAGETVARCVALUELABEL(r.h, "TOWN", "BE", label), RC_OK);
  EXPECT_STREQ(label, "Bern");
  char weight[9] = {};
  EXPECT_EQ(KOVAGETCASEWEIGHTVAR(r.h, weight), RC_OK);
  EXPECT_STREQ(weight, "HOUSEH_2");
  char id[65] = {};
  EXPECT_EQ(KOVAGETIDSTRING(r.h, id), RC_OK);
  EXPECT_EQ(std::string(id).substr(0, 16), "Household survey");
  int32_t count = 0;
  EXPECT_EQ(KOVAGETNUMBEROFCASES(r.h, &count), RC_OK);
  EXPECT_EQ(count, n);
  for (std::int64_t i = 0; i < n; ++i) {
    ASSERT_EQ(KOVAREADCASERECORD(r.h), RC_OK) << i;
    const double expIncome = i % 7 == 0 ? kova::sysmisValue() : 1000.5 * i;
    EXPECT_EQ(r.num("HOUSEHOL"), expIncome) << i;
    EXPECT_EQ(r.num("HOUSEH_2"), i % 5 == 0 ? kova::sysmisValue() : static_cast<double>(i % 9)) << i;
    EXPECT_EQ(r.str("TOWN"), i % 2 ? "BE" : "ZH");
    const std::string note(static_cast<std::size_t>(i % 290), static_cast<char>('a' + i % 26));
    // The second segment's short name is made by the writer, so it is taken from the variable list
    // instead of being assumed.
    const std::string seg2 = vars[4].first;
    EXPECT_EQ(r.str("NOTES") + r.str(seg2.c_str()), note) << i;
  }
  EXPECT_EQ(KOVAREADCASERECORD(r.h), RC_W_END_OF_DATA);
}

TEST_F(WriterTest, FullCaseOfVeryLongStrings) {
  FileDictionary d;
  d.variables = {string("Essay", 32767), string("Other", 31716)};
  const std::string path = dir.path("full.sys");
  WriteOptions o;
  auto w = make(path, d, o);
  ASSERT_TRUE(w);
  // 32767 bytes make 131 segments: 130 of 32 slots and a last one of 7 bytes in one slot, 4161 in
  // all. 31716 bytes make 126: 125 of 32 slots and one of 216 bytes in 27, so 4027. The sum is
  // 8188.
  EXPECT_EQ(w->dictionary().caseSlots, 8188);
  std::string essay(32767, 'e');
  essay[0] = 'E';
  essay[32766] = 'Z';
  std::string other = std::string(31716, 'o');
  std::string fixed = essay;  // fixed form, width 32767
  std::int64_t off[2] = {0, static_cast<std::int64_t>(other.size())};
  ColumnBuffer c[2];
  c[0].variable = 0;
  c[0].fixed = &fixed[0];
  c[0].fixedWidth = fixed.size();
  c[1].variable = 1;
  c[1].text = &other;
  c[1].offsets = off;
  ASSERT_TRUE(w->write(1, c, 2).ok());
  ASSERT_TRUE(w->close().ok());
  Classic r(path);
  const auto vars = r.vars();
  EXPECT_EQ(vars.size(), 131u + 126u);
  int32_t caseSize = 0;
  EXPECT_EQ(KOVAGETCASESIZE(r.h, &caseSize), RC_OK);
  EXPECT_EQ(caseSize, 8188 * 8);
  ASSERT_EQ(KOVAREADCASERECORD(r.h), RC_OK);
  std::string joined;
  for (std::size_t k = 0; k < 131; ++k) {
    std::string seg = r.str(vars[k].first.c_str());
    // Puts back the blanks that str() cut, so that each segment starts at a multiple of 255 in the
    // joined text.
    seg.resize(255, ' ');
    joined += seg;
  }
  EXPECT_EQ(joined.substr(0, 32767), essay);
  // One slot more is refused.
  d.variables[1].width = 31717 + 40;
  Status st;
  EXPECT_EQ(Writer::create(dir.path("over.sys"), d, o, &st), nullptr);
  // A case that is too large is reported with the out-of-memory status, not with one about widths.
  EXPECT_EQ(st.code, RC_OUT_OF_MEMORY);
}

// --------------------------------------------------------------- encodings

TEST_F(WriterTest, EncodingsMarkTheFileAndConvertEveryText) {
  struct Case {
    const char* encoding;
    // The number expected in the integer record, at byte 28 of the payload, which is offset 44
    // with the 16-byte head.
    std::int32_t code;
    const char* name;
    std::string label;       // UTF-8
    std::string labelBytes;  // in the file
    std::string value;       // UTF-8
    std::string valueBytes;
  } cases[] = {
      {"UTF-8", 65001, "Größe", "Café", "Caf\xc3\xa9", "né", "n\xc3\xa9"},
      {"windows-1252", 1252, "Größe", "Café", "Caf\xe9", "né", "n\xe9"},
      {"CP932", 932, "\xe6\x97\xa5\xe6\x9c\xac", "\xe6\x97\xa5\xe6\x9c\xac", "\x93\xfa\x96\x7b",
       "\xe6\x97\xa5", "\x93\xfa"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding);
    FileDictionary d;
    Variable v = numeric(c.name);
    v.label = c.label;
    Variable s = string("Word", 6);
    d.variables = {v, s};
    WriteOptions o;
    o.encoding = c.encoding;
    o.compression = Compression::None;
    const std::string path = dir.path("enc.sys");
    auto w = make(path, d, o);
    ASSERT_TRUE(w);
    double x = 1;
    std::string text = c.value;
    std::int64_t off[2] = {0, static_cast<std::int64_t>(text.size())};
    ColumnBuffer cols[2];
    cols[0].numbers = &x;
    cols[1].variable = 1;
    cols[1].text = &text;
    cols[1].offsets = off;
    ASSERT_TRUE(w->write(1, cols, 2).ok());
    ASSERT_TRUE(w->close().ok());
    FileMap m = mapFile(path);
    ASSERT_TRUE(m.ok);
    EXPECT_EQ(i32(m.extensions[3], 44), c.code);
    const std::string enc = m.extensions[20].substr(16);
    // Checks only that a name is stored, not how it is spelled.
    EXPECT_FALSE(enc.empty());
    // Label in the first variable record, value in the data.
    EXPECT_EQ(i32(m.bytes, 176 + 32), static_cast<std::int32_t>(c.labelBytes.size()));
    // With no other records before it, the first variable's label length lies 32 bytes behind the
    // header and its text 4 bytes further on.
    EXPECT_EQ(m.bytes.substr(176 + 36, c.labelBytes.size()), c.labelBytes);
    // The number fills the first 8 bytes of the case. The string is 6 wide but takes a whole slot,
    // so blanks are expected up to 8 bytes.
    EXPECT_EQ(m.bytes.substr(m.dataStart + 8, 8), c.valueBytes + std::string(8 - c.valueBytes.size(), ' '));
    // Looks for the long name behind the equals sign in the file's encoding. The literal is split
    // before the final e because a hex escape would take that letter in as one more digit.
    EXPECT_NE(m.extensions[13].find(std::string("=") + (std::string(c.encoding) == "CP932"
                                                             ? std::string("\x93\xfa\x96\x7b")
                                                             : std::string(c.encoding) == "UTF-8"
                                                                   ? std::string("Gr\xc3\xb6\xc3\x9f" "e")
                                                                   : std::string("Gr\xf6\xdf" "e"))),
              std::string::npos);
  }
}

// --------------------------------------------------------- refused input

TEST_F(WriterTest, RefusedDictionariesNameTheVariableAndField) {
  struct Refusal {
    const char* what;
    // Changes a dictionary of two numeric variables that is otherwise accepted, so the refusal can
    // be put down to this one edit.
    std::function<void(FileDictionary&)> edit;
    std::int16_t code;
    const char* inMessage;
  } refusals[] = {
      {"name too long", [](FileDictionary& d) { d.variables[1].name = std::string(65, 'n'); }, RC_BAD_VAR_NAME,
       "name"},
      {"name 64 bytes only with a split character",
       [](FileDictionary& d) { d.variables[1].name = std::string(63, 'n') + "\xc3\xa9"; }, RC_BAD_VAR_NAME,
       "name"},
      {"duplicate ignoring case", [](FileDictionary& d) { d.variables[1].name = "AGE"; }, RC_VAR_NAME_TAKEN,
       "'AGE'"},
      {"reserved word", [](FileDictionary& d) { d.variables[1].name = "with"; }, RC_BAD_VAR_NAME, "name"},
      {"width 32768", [](FileDictionary& d) { d.variables[1].width = 32768; }, RC_BAD_VAR_TYPE, "width"},
      {"label too long", [](FileDictionary& d) { d.variables[1].label = std::string(257, 'l'); }, RC_BAD_FILE,
       "label"},
      {"value label too long",
       [](FileDictionary& d) {
         ValueLabel l;
         // One byte over the limit of 120 that the classic side's 121-byte label buffers also
         // reflect. The message counts value labels from 1, whereas the row numbers in write()
         // messages count from 0.
         l.label = std::string(121, 'v');
         d.variables[0].valueLabels = {l};
       },
       RC_BAD_FILE, "value label 1"},
      {"four missing values", [](FileDictionary& d) { d.variables[0].missing.numbers = {1, 2, 3, 4}; },
       RC_BAD_MISSING_SPEC, "missing"},
      {"range for a string",
       [](FileDictionary& d) {
         // The width comes first in importance here: it makes the variable a string, for which a
         // range is refused; a number may have one.
         d.variables[1].width = 4;
         d.variables[1].missing.hasRange = true;
       },
       RC_BAD_MISSING_SPEC, "missing"},
      {"string format on a number", [](FileDictionary& d) { d.variables[0].print = Format{1, 8, 0}; },
       RC_BAD_PRINT_FORMAT, "print"},
      {"weight on a string",
       [](FileDictionary& d) {
         d.variables[1].width = 3;
         d.weightVariable = 1;
       },
       RC_BAD_WEIGHT_VAR, "weight"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    FileDictionary d;
    d.variables = {numeric("Age"), numeric("Income")};
    r.edit(d);
    const std::string path = dir.path("refused.sys");
    Status st;
    // The default options leave truncate off; with it on, texts that are too long would be cut
    // instead of refused.
    EXPECT_EQ(Writer::create(path, d, WriteOptions(), &st), nullptr);
    EXPECT_EQ(st.code, r.code) << st.message;
    EXPECT_NE(st.message.find(r.inMessage), std::string::npos) << st.message;
    EXPECT_FALSE(std::ifstream(path).good());
  }
}

// Covers the cut of a label at create and of a value at write, then shows that the same value is
// refused when truncate is off. The label is the case where the limit falls inside a character, so
// 255 bytes are stored and not 256.
TEST_F(WriterTest, TruncateCutsBetweenCharacters) {
  FileDictionary d;
  Variable v = numeric("Age");
  v.label = std::string(255, 'a') + "\xc3\xa9";  // 257 bytes; 256 would split the é
  Variable s = string("Word", 4);
  d.variables = {v, s};
  WriteOptions o;
  o.truncate = true;
  o.compression = Compression::None;
  const std::string path = dir.path("cut.sys");
  auto w = make(path, d, o);
  ASSERT_TRUE(w);
  double x = 1;
  std::string text = "ab\xc3\xa9\xc3\xa9";  // 6 bytes into 4: "abé"
  std::int64_t off[2] = {0, 6};
  ColumnBuffer cols[2];
  cols[0].numbers = &x;
  cols[1].variable = 1;
  cols[1].text = &text;
  cols[1].offsets = off;
  ASSERT_TRUE(w->write(1, cols, 2).ok());
  ASSERT_TRUE(w->close().ok());
  FileMap m = mapFile(path);
  EXPECT_EQ(i32(m.bytes, 176 + 32), 255);
  EXPECT_EQ(m.bytes.substr(m.dataStart + 8, 8), "ab\xc3\xa9    ");

  // Without truncate the same value is an error naming variable and row;
  // the cases before it are kept.
  o.truncate = false;
  // The label is over its limit too. Left in place it would make create fail, and the value would
  // never be tested.
  d.variables[0].label.reset();
  auto w2 = make(path, d, o);
  ASSERT_TRUE(w2);
  std::string texts = std::string("ok") + text;
  std::int64_t off2[3] = {0, 2, 8};
  double xs[2] = {1, 2};
  cols[0].numbers = xs;
  cols[1].text = &texts;
  // "ok" takes bytes 0 to 2 and the six-byte value bytes 2 to 8, so row 0 fits and row 1 does not.
  cols[1].offsets = off2;
  const Status st = w2->write(2, cols, 2);
  EXPECT_EQ(st.code, RC_STRING_TOO_LONG);
  EXPECT_NE(st.message.find("'Word', row 1"), std::string::npos) << st.message;
  // A refused value does not spoil the writer: close() still succeeds and leaves a complete file
  // with the one case before it.
  ASSERT_TRUE(w2->close().ok());
  Classic r(path);
  int32_t count = 0;
  EXPECT_EQ(KOVAGETNUMBEROFCASES(r.h, &count), RC_OK);
  EXPECT_EQ(count, 1);
}

TEST_F(WriterTest, WriterWithoutCloseLeavesNothing) {
  FileDictionary d;
  d.variables = {numeric("X")};
  const std::string path = dir.path("gone.sys");
  {
    auto w = make(path, d);
    ASSERT_TRUE(w);
    EXPECT_TRUE(std::ifstream(path).good());
    // The sharing rule: a second writer of the same file is refused and
    // leaves the first one's file alone.
    Status st;
    EXPECT_EQ(Writer::create(path, d, WriteOptions(), &st), nullptr);
    EXPECT_EQ(st.code, RC_OPEN_FAILED);
    EXPECT_TRUE(std::ifstream(path).good());
    int16_t h = -1;
    // The classic interface gets the same refusal while this writer has the file open.
    EXPECT_EQ(KOVAOPENWRITE(path.c_str(), &h), RC_OPEN_FAILED);
  }
  EXPECT_FALSE(std::ifstream(path).good());
}

// ------------------------------------------------- byte code versus zlib

std::string inflateZlibData(const FileMap& m) {
  const std::string& b = m.bytes;
  const std::size_t H = m.dataStart;
  // The header's second number leads to the trailer, whose block count stands 20 bytes in. The
  // entries of 24 bytes start behind the 24-byte head.
  const std::int64_t trailer = i64(b, H + 8);
  const std::int32_t blocks = i32(b, static_cast<std::size_t>(trailer) + 20);
  std::string out;
  for (std::int32_t k = 0; k < blocks; ++k) {
    const std::size_t e = static_cast<std::size_t>(trailer) + 24 + 24 * static_cast<std::size_t>(k);
    const std::int64_t cofs = i64(b, e + 8);
    const std::int32_t usize = i32(b, e + 16), csize = i32(b, e + 20);
    std::string block(static_cast<std::size_t>(usize), '\0');
    // On the way in this is the room in the buffer, on the way out the number of bytes produced.
    // Comparing the two catches a block that inflates to less than its entry says.
    uLongf got = static_cast<uLongf>(usize);
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(&block[0]), &got,
                         reinterpret_cast<const Bytef*>(b.data() + cofs), static_cast<uLong>(csize)),
              Z_OK);
    EXPECT_EQ(got, static_cast<uLongf>(usize));
    out += block;
  }
  return out;
}

// Writes the same columns once as byte code and once as zlib blocks, and expects the inflated
// blocks, joined in the order of their entries, to be the byte code file's data section, end code
// and filler included.
TEST_F(WriterTest, ZlibBlocksInflateToTheByteCodeStream) {
  FileDictionary d;
  for (int i = 0; i < 20; ++i) d.variables.push_back(numeric("v" + std::to_string(i)));
  d.variables.push_back(string("Label", 12));
  // A case has 22 codes and about 19 items of eight bytes, some 175 bytes. Times 30000 that is
  // over five million, more than the 4,190,208 bytes of one block, so the three compression
  // threads have more than one block to work on.
  const std::int64_t n = 30000;  // more than one 0x3FF000-byte block of byte code
  std::vector<std::vector<double>> cols(20, std::vector<double>(n));
  for (int i = 0; i < 20; ++i)
    for (std::int64_t r = 0; r < n; ++r) cols[i][r] = (i * 7 + r) % 11 == 0 ? std::nan("") : (r * 0.37 + i);
  std::string fixed(static_cast<std::size_t>(n) * 12, ' ');
  for (std::int64_t r = 0; r < n; ++r) {
    const std::string t = "row" + std::to_string(r % 99);
    fixed.replace(static_cast<std::size_t>(r) * 12, t.size(), t);
  }
  std::vector<ColumnBuffer> cb(21);
  for (int i = 0; i < 20; ++i) {
    cb[i].variable = i;
    cb[i].numbers = cols[i].data();
  }
  cb[20].variable = 20;
  cb[20].fixed = &fixed[0];
  cb[20].fixedWidth = 12;

  const std::string bc = dir.path("bc.sys"), zl = dir.path("zl.sys");
  {
    auto w = make(bc, d);
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->write(n, cb.data(), cb.size()).ok());
    ASSERT_TRUE(w->close().ok());
  }
  WriteOptions o;
  o.compression = Compression::Zlib;
  o.zlibThreads = 3;
  {
    auto w = make(zl, d, o);
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->write(n, cb.data(), cb.size()).ok());
    ASSERT_TRUE(w->close().ok());
  }
  const FileMap b = mapFile(bc), z = mapFile(zl);
  ASSERT_TRUE(b.ok && z.ok);
  const std::string stream = b.bytes.substr(b.dataStart);
  // Guards the set-up: with a smaller stream there would be one block, and the joining of blocks
  // would go untested.
  EXPECT_GT(stream.size(), 0x3FF000u);
  EXPECT_EQ(inflateZlibData(z), stream);
  // The 64-bit case count is the second number of the payload, at 16 + 8.
  EXPECT_EQ(i64(z.extensions.at(16), 24), n);

  // The byte-code file reads back through the classic interface.
  Classic r(bc);
  for (std::int64_t row = 0; row < n; row += 997) {
    // The seek sets which case the next read delivers, counted from 0. Steps of 997 take samples
    // across the whole file instead of reading all 30000 cases.
    ASSERT_EQ(KOVASEEKNEXTCASE(r.h, static_cast<int32_t>(row)), RC_OK);
    ASSERT_EQ(KOVAREADCASERECORD(r.h), RC_OK);
    const double want = std::isnan(cols[3][row]) ? kova::sysmisValue() : cols[3][row];
    EXPECT_EQ(r.num("V3"), want) << row;
    EXPECT_EQ(r.str("LABEL"), "row" + std::to_string(row % 99));
  }
}

TEST_F(WriterTest, EmptyZlibFileHasNoBlock) {
  FileDictionary d;
  d.variables = {numeric("X")};
  WriteOptions o;
  o.compression = Compression::Zlib;
  const std::string path = dir.path("empty.sys");
  auto w = make(path, d, o);
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->close().ok());
  const FileMap m = mapFile(path);
  const std::size_t H = m.dataStart;
  // Without cases the trailer follows the 24-byte header at once. It is only its own 24-byte head
  // with a block count of 0, so the data section is 48 bytes long.
  EXPECT_EQ(i64(m.bytes, H + 8), static_cast<std::int64_t>(H + 24));
  EXPECT_EQ(i64(m.bytes, H + 16), 24);
  EXPECT_EQ(m.bytes.size(), H + 48);
  EXPECT_EQ(i32(m.bytes, H + 24 + 20), 0);
}

// Three ways to break the rule of exactly one column per variable: a variable without a column, a
// string variable given numbers, and one variable given twice. None of them harms the writer,
// since close() still succeeds.
TEST_F(WriterTest, ColumnsMustMatchTheVariables) {
  FileDictionary d;
  d.variables = {numeric("X"), string("S", 3)};
  auto w = make(dir.path("cols.sys"), d);
  ASSERT_TRUE(w);
  double x = 1;
  ColumnBuffer one;
  one.numbers = &x;
  EXPECT_EQ(w->write(1, &one, 1).code, RC_NO_SUCH_VARIABLE);
  ColumnBuffer two[2];
  two[0].numbers = &x;
  two[1].numbers = &x;
  two[1].variable = 1;  // a string column without a string buffer
  EXPECT_NE(w->write(1, two, 2).code, RC_OK);
  two[1].variable = 0;
  EXPECT_EQ(w->write(1, two, 2).code, RC_NO_SUCH_VARIABLE);
  EXPECT_TRUE(w->close().ok());
}

// Columns handed over in one call of more cases than the writer builds at
// once: numbers read with a stride (a row-major block, also backwards), NaNs
// of any payload, numbers at the edges of the byte code's small integers,
// strings in both forms; every case reads back in each compression.
// A value refused in a later batch keeps exactly the cases before the
// earliest refused row, whichever column it is in.
TEST_F(WriterTest, BatchesOfStridedColumnsReadBackInEveryCompression) {
  FileDictionary d;
  d.variables = {numeric("X"), numeric("Z"), string("S", 4), numeric("Y"), string("T", 20)};
  const std::size_t n = 12000;  // three batches of these 56-byte cases
  // Rows of three numbers in the order X, Z, Y. The dictionary has S between Z and Y, so only the
  // first two are neighbours in both places.
  std::vector<double> block(n * 3);
  // Among them are values at and around both ends of the integers that fit in one code, -99 to
  // 151, and ones that look like small integers but must keep their exact bits, such as -0.0.
  const double edges[] = {-100, -99, 0, -0.0, 0.5, 151, 152, 255, 256, -1e300, 1e-310};
  std::uint64_t nanBits[] = {0x7FF8000000000000ull, 0xFFF8000000000001ull, 0x7FF0000000000001ull};
  for (std::size_t i = 0; i < n; ++i) {
    block[i * 3] = i % 97 == 0 ? 0.0 : static_cast<double>(i) * 0.5;
    // The bits are copied because passing such a NaN through an assignment of doubles may change
    // them. The three patterns differ in sign and payload, and all are expected back as the one
    // system-missing value.
    if (i % 97 == 0) std::memcpy(&block[i * 3], &nanBits[(i / 97) % 3], 8);
    block[i * 3 + 1] = i % 89 == 0 ? std::nan("") : -static_cast<double>(i);
    block[i * 3 + 2] = i % 3 == 0 ? edges[(i / 3) % 11] : static_cast<double>(i % 260) - 100;
  }
  std::string text;
  std::vector<std::int64_t> off{0};
  std::string fixed;
  for (std::size_t i = 0; i < n; ++i) {
    text += "s" + std::to_string(i % 100);
    off.push_back(static_cast<std::int64_t>(text.size()));
    std::string t = "t" + std::to_string(i);
    // The cells are 24 wide for a variable of width 20. The four extra bytes are blanks here, so
    // they do not make the value too long.
    fixed += t + std::string(24 - t.size(), ' ');
  }
  // X and Z: neighbours in the rows and in the case, copied as a run.
  ColumnBuffer cols[5];
  cols[0].numbers = block.data();
  // Strides are counted in bytes, not in elements.
  cols[0].numberStride = 3 * sizeof(double);
  cols[1].variable = 1;
  cols[1].numbers = block.data() + 1;
  cols[1].numberStride = 3 * sizeof(double);
  cols[2].variable = 2;
  cols[2].text = &text;
  cols[2].offsets = off.data();
  cols[3].variable = 3;  // Y, given from its last row backwards
  // Points at the last row, and the negative stride steps back from there: case 0 gets the Y of
  // row 11999. The cast matters, because sizeof is unsigned and -3 times it would wrap round to a
  // huge number.
  cols[3].numbers = &block[(n - 1) * 3 + 2];
  cols[3].numberStride = -3 * static_cast<std::ptrdiff_t>(sizeof(double));
  cols[4].variable = 4;
  cols[4].fixed = &fixed[0];
  cols[4].fixedWidth = 24;
  // Compares bits, not values, since == would accept 0.0 where -0.0 was written.
  auto same = [](double a, double b) { return std::memcmp(&a, &b, 8) == 0; };
  for (Compression c : {Compression::None, Compression::ByteCode, Compression::Zlib}) {
    SCOPED_TRACE(static_cast<int>(c));
    WriteOptions o;
    o.compression = c;
    const std::string path = dir.path("batches.sys");
    auto w = make(path, d, o);
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->write(static_cast<std::int64_t>(n), cols, 5).ok());
    ASSERT_TRUE(w->close().ok());
    Status st;
    auto r = kova::modern::Reader::open(path, kova::modern::ReadOptions(), &st);
    ASSERT_TRUE(r) << st.message;
    std::vector<double> x(n), z(n), y(n);
    std::string s, t;
    std::vector<std::int64_t> so(n + 1), to(n + 1);
    ColumnBuffer in[5];
    in[0].numbers = x.data();
    in[1].variable = 1;
    in[1].numbers = z.data();
    in[2].variable = 2;
    in[2].text = &s;
    in[2].offsets = so.data();
    in[3].variable = 3;
    in[3].numbers = y.data();
    in[4].variable = 4;
    in[4].text = &t;
    in[4].offsets = to.data();
    std::int64_t got = 0;
    // Asks for one case more than was written, so a file holding too many would show in the count.
    ASSERT_TRUE(r->read(static_cast<std::int64_t>(n) + 1, in, 5, &got).ok());
    ASSERT_EQ(got, static_cast<std::int64_t>(n));
    std::size_t bad = 0;
    for (std::size_t i = 0; i < n && bad < 5; ++i) {
      const double wantX = i % 97 == 0 ? kova::sysmisValue() : block[i * 3];
      const double wantZ = i % 89 == 0 ? kova::sysmisValue() : block[i * 3 + 1];
      const double wantY = block[(n - 1 - i) * 3 + 2];
      const bool ok = same(x[i], wantX) && same(z[i], wantZ) && same(y[i], wantY) &&
                      s.substr(so[i], so[i + 1] - so[i]) == "s" + std::to_string(i % 100) &&
                      t.substr(to[i], to[i + 1] - to[i]) == "t" + std::to_string(i);
      if (!ok) ADD_FAILURE() << "case " << i << ": " << x[i] << " " << y[i] << " (" << wantY << ")", ++bad;
    }
  }

  // Refusals in the third batch: S at row 11500, T at row 11000 (earlier,
  // though T comes later in the dictionary).
  std::string text2 = text, fixed2 = fixed;
  // The old value in this row is "s0", two bytes. Five bytes replace it, so the offsets behind it
  // move up by 3 to keep the other rows intact.
  text2.replace(static_cast<std::size_t>(off[11500]), 2, "12345");
  for (std::size_t i = 11501; i <= n; ++i) off[i] += 3;
  // 21 characters for a width of 20; trailing blanks alone would not have counted as too long.
  fixed2.replace(11000 * 24, 24, std::string(21, 'x') + "   ");
  cols[2].text = &text2;
  cols[4].fixed = &fixed2[0];
  for (Compression c : {Compression::None, Compression::ByteCode}) {
    WriteOptions o;
    o.compression = c;
    const std::string path = dir.path("refused.sys");
    auto w = make(path, d, o);
    ASSERT_TRUE(w);
    const Status st = w->write(static_cast<std::int64_t>(n), cols, 5);
    EXPECT_EQ(st.code, RC_STRING_TOO_LONG);
    EXPECT_NE(st.message.find("'T', row 11000"), std::string::npos) << st.message;
    ASSERT_TRUE(w->close().ok());
    Status rs;
    auto r = kova::modern::Reader::open(path, kova::modern::ReadOptions(), &rs);
    ASSERT_TRUE(r) << rs.message;
    // Rows 0 to 10999 are kept, although S is good up to row 11499: the earliest refused row
    // decides for all columns.
    EXPECT_EQ(r->dictionary().caseCount, 11000);
    ASSERT_TRUE(r->seek(10999).ok());
    double x = 0, y = 0;
    // Reading may pick out single variables, here the first and the fourth, whereas writing needs
    // a column for each.
    ColumnBuffer last[2];
    last[0].numbers = &x;
    last[1].variable = 3;
    last[1].numbers = &y;
    std::int64_t got = 0;
    // Two cases are asked for from the last one on and one is delivered, so nothing of the refused
    // row is in the file.
    ASSERT_TRUE(r->read(2, last, 2, &got).ok());
    EXPECT_EQ(got, 1);
    EXPECT_EQ(x, block[10999 * 3]);
    EXPECT_EQ(y, block[(n - 1 - 10999) * 3 + 2]);
  }
}

}  // namespace

// ------------------------------------------------------------------ append

namespace {

TEST_F(WriterTest, AppendGoesOnFromTheLastCaseOfEitherInterface) {
  // A file of this writer: long names, a very long string, byte code.
  FileDictionary d;
  d.variables = {numeric("HouseholdIncome"), string("Notes", 300)};
  for (Compression comp : {Compression::ByteCode, Compression::None}) {
    SCOPED_TRACE(static_cast<int>(comp));
    const std::string path = dir.path("grow.sys");
    WriteOptions o;
    o.compression = comp;
    // Writes rows from up to from + n with contents that follow from the row number alone. The
    // rows added by append thus continue the series, and a single loop can check all of them.
    auto writeRows = [&](Writer& w, std::int64_t from, std::int64_t n) {
      std::vector<double> xs;
      std::vector<std::int64_t> off;
      std::string text;
      for (std::int64_t r = from; r < from + n; ++r) {
        xs.push_back(r * 1.5);
        off.push_back(static_cast<std::int64_t>(text.size()));
        text += "row" + std::to_string(r) + std::string(static_cast<std::size_t>(r * 37 % 290), 'x');
      }
      off.push_back(static_cast<std::int64_t>(text.size()));
      ColumnBuffer c[2];
      c[0].numbers = xs.data();
      c[1].variable = 1;
      c[1].text = &text;
      c[1].offsets = off.data();
      return w.write(n, c, 2);
    };
    {
      auto w = make(path, d, o);
      ASSERT_TRUE(w);
      ASSERT_TRUE(writeRows(*w, 0, 3).ok());
      ASSERT_TRUE(w->close().ok());
    }
    Status st;
    // The options say nothing of the file's compression; the plain file must stay plain and the
    // byte code one byte code, or the reading below would go wrong.
    auto a = Writer::append(path, WriteOptions(), &st);
    ASSERT_TRUE(a) << st.message;
    ASSERT_EQ(a->dictionary().variables.size(), 2u);
    EXPECT_EQ(a->dictionary().variables[0].name, "HouseholdIncome");
    EXPECT_EQ(a->dictionary().variables[1].width, 300);
    // The layout comes back from the file as well: the number takes slot 0, so the string starts
    // in slot 1.
    EXPECT_EQ(a->dictionary().variables[1].layout.firstSlot, 1);
    ASSERT_TRUE(writeRows(*a, 3, 2).ok());
    ASSERT_TRUE(a->close().ok());

    FileMap m = mapFile(path);
    EXPECT_EQ(i64(m.extensions[16], 24), 5);
    Classic r(path);
    int32_t count = 0;
    EXPECT_EQ(KOVAGETNUMBEROFCASES(r.h, &count), RC_OK);
    EXPECT_EQ(count, 5);
    const auto vars = r.vars();
    ASSERT_EQ(vars.size(), 3u);
    for (std::int64_t row = 0; row < 5; ++row) {
      ASSERT_EQ(KOVAREADCASERECORD(r.h), RC_OK) << row;
      EXPECT_EQ(r.num("HOUSEHOL"), row * 1.5);
      std::string all = r.str("NOTES");
      all.resize(255, ' ');
      all += r.str(vars[2].first.c_str());
      while (!all.empty() && all.back() == ' ') all.pop_back();
      EXPECT_EQ(all, "row" + std::to_string(row) + std::string(static_cast<std::size_t>(row * 37 % 290), 'x'))
          << row;
    }
  }

  // A file of the classic interface, compressed, with one case.
  const std::string path = dir.path("classic-grow.sys");
  {
    int16_t h = -1;
    ASSERT_EQ(KOVAOPENWRITE(path.c_str(), &h), RC_OK);
    ASSERT_EQ(KOVASETVARNAME(h, "AGE", 0), RC_OK);
    ASSERT_EQ(KOVASETVARNAME(h, "CITY", 6), RC_OK);
    ASSERT_EQ(KOVASETCOMPRESSION(h, 1), RC_OK);
    // Variables and compression are set before the header is committed, and the handles needed for
    // values are fetched after it.
    ASSERT_EQ(KOVACOMMITHEADER(h), RC_OK);
    VarHandle age, city;
    ASSERT_EQ(KOVAGETVARHANDLE(h, "AGE", &age), RC_OK);
    ASSERT_EQ(KOVAGETVARHANDLE(h, "CITY", &city), RC_OK);
    ASSERT_EQ(KOVASETVALUENUMERIC(h, age, 41), RC_OK);
    ASSERT_EQ(KOVASETVALUECHAR(h, city, "Bern"), RC_OK);
    ASSERT_EQ(KOVACOMMITCASERECORD(h), RC_OK);
    ASSERT_EQ(KOVACLOSEWRITE(h), RC_OK);
  }
  Status st;
  auto a = Writer::append(path, WriteOptions(), &st);
  ASSERT_TRUE(a) << st.message;
  EXPECT_EQ(a->dictionary().variables[1].name, "CITY");
  double ages[2] = {42, std::nan("")};
  // Two cells of 6 bytes, "Zug" and "Chur", each padded with blanks.
  std::string cities = "Zug   Chur  ";
  ColumnBuffer c[2];
  c[0].numbers = ages;
  c[1].variable = 1;
  c[1].fixed = &cities[0];
  c[1].fixedWidth = 6;
  ASSERT_TRUE(a->write(2, c, 2).ok());
  ASSERT_TRUE(a->close().ok());
  Classic r(path);
  int32_t count = 0;
  EXPECT_EQ(KOVAGETNUMBEROFCASES(r.h, &count), RC_OK);
  EXPECT_EQ(count, 3);
  const char* want[] = {"Bern", "Zug", "Chur"};
  const double wantAge[] = {41, 42, kova::sysmisValue()};
  for (int row = 0; row < 3; ++row) {
    ASSERT_EQ(KOVAREADCASERECORD(r.h), RC_OK);
    EXPECT_EQ(r.num("AGE"), wantAge[row]);
    EXPECT_EQ(r.str("CITY"), want[row]);
  }
}

// An append to zlib data says so in its dictionary; one that is given up
// without close() leaves the file as it was, byte for byte (the byte code
// it wrote behind the old end goes again).
TEST_F(WriterTest, AZlibAppendNotClosedLeavesTheFile) {
  FileDictionary d;
  d.variables = {numeric("X")};
  WriteOptions o;
  o.compression = Compression::Zlib;
  const std::string path = dir.path("z-append.sys");
  auto w = make(path, d, o);
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->close().ok());
  // Taken after close(), so it is the complete file, here with a dictionary and no cases. It is
  // what must be found again after the abandoned append.
  const std::string before = slurp(path);
  Status st;
  w = Writer::append(path, WriteOptions(), &st);
  ASSERT_TRUE(w) << st.message;
  EXPECT_EQ(w->dictionary().compression, Compression::Zlib);
  std::vector<double> x(5000, 2.5);
  ColumnBuffer c;
  c.numbers = x.data();
  ASSERT_TRUE(w->write(5000, &c, 1).ok());
  // Destroys the appending writer without close(). For a created file this would remove it; here
  // the file must stay with its old bytes.
  w.reset();
  EXPECT_EQ(slurp(path), before);
  EXPECT_EQ(Writer::append(dir.path("absent.sys"), WriteOptions(), &st), nullptr);
  EXPECT_EQ(st.code, RC_OPEN_FAILED);
}

}  // namespace

namespace {

// Each file operation of a create, two batches and the close fails in turn:
// every run either completes with a file that maps completely or reports
// the failure and leaves nothing at the path.
TEST_F(WriterTest, EveryFailedFileOperationLeavesNothingAtThePath) {
  FileDictionary d;
  d.variables = {numeric("Income"), string("Notes", 600)};
  d.variables[0].label = "income";
  const std::int64_t n = 400;
  std::vector<double> xs(n);
  std::string text;
  std::vector<std::int64_t> off(n + 1);
  for (std::int64_t r = 0; r < n; ++r) {
    xs[r] = r * 0.7;
    off[r] = static_cast<std::int64_t>(text.size());
    text += std::string(static_cast<std::size_t>(r % 600), static_cast<char>('a' + r % 26));
  }
  off[n] = static_cast<std::int64_t>(text.size());
  const std::string path = dir.path("sweep.sys");
  for (Compression comp : {Compression::None, Compression::ByteCode, Compression::Zlib}) {
    SCOPED_TRACE(static_cast<int>(comp));
    WriteOptions o;
    o.compression = comp;
    // Runs the whole life of a writer and returns true only if each step succeeded. Later steps
    // are called even after a failed write, so the test also covers a writer that is used on after
    // an error.
    auto run = [&]() {
      Status st;
      auto w = Writer::create(path, d, o, &st);
      if (!w) return false;
      ColumnBuffer c[2];
      c[0].numbers = xs.data();
      c[1].variable = 1;
      c[1].text = &text;
      c[1].offsets = off.data();
      bool ok = w->write(n / 2, c, 2).ok();
      c[0].numbers += n / 2;
      c[1].offsets += n / 2;
      // The call stands to the left of && so that it is made even when the first write failed.
      ok = w->write(n - n / 2, c, 2).ok() && ok;
      return w->close().ok() && ok;
    };
    kova::seam::failFileOp(0);
    ASSERT_TRUE(run());
    // The clean run gives the number of operations to go through; the loop then fails the first,
    // the second and so on up to this total.
    const long total = kova::seam::fileOpCount();
    ASSERT_GT(total, 10);
    const std::string complete = slurp(path);
    int failures = 0;
    for (long k = 1; k <= total; ++k) {
      // Removes the file of the previous round, which could otherwise be mistaken for this round's
      // result.
      std::remove(path.c_str());
      kova::seam::failFileOp(k);
      const bool ok = run();
      kova::seam::failFileOp(0);
      if (ok) {
        // A failed operation need not fail the run. If the writer reports success all the same,
        // the file must be byte for byte that of the clean run.
        EXPECT_EQ(slurp(path), complete) << "operation " << k;
      } else {
        ++failures;
        EXPECT_FALSE(std::ifstream(path).good()) << "operation " << k;
      }
    }
    // At least one round has to fail, otherwise the failures never reached the writer and the
    // checks above would prove nothing.
    EXPECT_GT(failures, 0);
  }
}

}  // namespace

namespace {

// Writers share nothing: two on two threads give the bytes of two written
// one after the other.
TEST_F(WriterTest, WritersOnTwoThreadsGiveTheFilesOfOne) {
  FileDictionary d;
  d.variables = {numeric("Größe"), string("Ort", 20)};
  const std::int64_t n = 5000;
  std::vector<double> xs(n);
  std::string fixed(static_cast<std::size_t>(n) * 20, ' ');
  for (std::int64_t r = 0; r < n; ++r) {
    xs[r] = r % 13 == 0 ? std::nan("") : r / 4.0;
    const std::string t = "Zürich" + std::to_string(r % 10);
    fixed.replace(static_cast<std::size_t>(r) * 20, t.size(), t);
  }
  // Hands its result back through a pointer because a std::thread drops return values. The status
  // and the writer are local; the dictionary and the columns are shared between the threads but
  // only read.
  auto writeOne = [&](const std::string& path, Compression comp, bool* ok) {
    WriteOptions o;
    o.compression = comp;
    // The names and values hold characters outside ASCII, so both threads convert texts while they
    // write.
    o.encoding = "windows-1252";
    Status st;
    auto w = Writer::create(path, d, o, &st);
    ColumnBuffer c[2];
    c[0].numbers = xs.data();
    c[1].variable = 1;
    c[1].fixed = &fixed[0];
    c[1].fixedWidth = 20;
    *ok = w && w->write(n, c, 2).ok() && w->close().ok();
  };
  for (Compression comp : {Compression::ByteCode, Compression::Zlib}) {
    bool a = false, b = false, s = false;
    writeOne(dir.path("seq.sys"), comp, &s);
    std::thread t1(writeOne, dir.path("t1.sys"), comp, &a);
    std::thread t2(writeOne, dir.path("t2.sys"), comp, &b);
    t1.join();
    t2.join();
    // Read only after both joins, when the threads have finished writing the flags and the files.
    ASSERT_TRUE(a && b && s);
    const std::string seq = slurp(dir.path("seq.sys"));
    EXPECT_EQ(slurp(dir.path("t1.sys")), seq);
    EXPECT_EQ(slurp(dir.path("t2.sys")), seq);
  }
}

}  // namespace

namespace {

// The threaded batches against the calling thread alone: the same file byte
// for byte, with batches that start and end everywhere in a control block,
// write() calls of one batch (the calling thread's path) between threaded
// ones, and every kind of code (small integers at both ends of their range
// and just outside, system-missing, NaN, blanks, data items).
TEST_F(WriterTest, ThreadedBatchesWriteTheFileOfOneThread) {
  const double values[] = {0,    1,    -99,  151,  -100, 152, 0.5, -0.0, std::nan(""), kova::sysmisValue(),
                           1e300, 7,   -3.25, 42,  100,  -1};
  const std::size_t nv = sizeof values / sizeof values[0];
  std::vector<int> slotCounts;
  for (int s = 1; s <= 20; ++s) slotCounts.push_back(s);
  slotCounts.push_back(100);
  slotCounts.push_back(300);
  // With eight codes to a control group, the number of slots times the cases of a batch decides
  // where a batch ends: 3 slots and 5 cases make 15 codes, seven into a group. The slot counts and
  // batch sizes together go through the possible positions.
  const std::int64_t n = 41;
  const std::int64_t calls[] = {1, 23, 2, 15};  // 41 cases in four write() calls
  for (int slots : slotCounts) {
    // Every seventh slot holds a string of 8 (blanks or text), the rest
    // numbers; from 6 slots on, the last variable is a string of 20 (3 slots).
    FileDictionary d;
    std::vector<int> firstSlot;
    int used = 0;
    // Up to 5 slots there are numbers only. This matters for plain files, where strings send the
    // writer the way of one thread; the small slot counts are the ones that try plain data with
    // threads.
    const bool wide = slots >= 6;
    while (used < slots - (wide ? 3 : 0)) {
      firstSlot.push_back(used);
      d.variables.push_back(used % 7 == 6 ? string("S" + std::to_string(used), 8) : numeric("N" + std::to_string(used)));
      ++used;
    }
    if (wide) d.variables.push_back(string("Wide", 20));
    const std::size_t vars = d.variables.size();
    // Numbers row-major (one block, stride of a row) for an even slot
    // count, one array per column for an odd one.
    const bool rowMajor = slots % 2 == 0;
    std::vector<double> block(static_cast<std::size_t>(n) * vars);
    std::vector<std::string> texts(vars);
    std::vector<std::vector<std::int64_t>> offsets(vars, std::vector<std::int64_t>(n + 1, 0));
    for (std::size_t j = 0; j < vars; ++j)
      for (std::int64_t r = 0; r < n; ++r) {
        const std::size_t at = rowMajor ? static_cast<std::size_t>(r) * vars + j : j * n + static_cast<std::size_t>(r);
        // The list has 16 values and 5 shares no factor with 16, so a column meets all of them
        // within 16 rows. The 3 makes neighbouring columns start at different places.
        block[at] = values[(static_cast<std::size_t>(r) * 5 + j * 3) % nv];
        // Every third value is empty, which gives slots of blanks. Numeric columns add no text, so
        // their offsets stay 0 and are not used.
        if (!d.variables[j].numeric()) texts[j] += (r + j) % 3 == 0 ? "" : "t" + std::to_string(r);
        offsets[j][r + 1] = static_cast<std::int64_t>(texts[j].size());
      }
    auto write = [&](const std::string& path, Compression comp, int threads, std::size_t batchCases) {
      WriteOptions o;
      o.compression = comp;
      o.threads = threads;
      // The wanted number of cases as bytes, eight for each slot; 0 leaves the size to the writer.
      o.batchBytes = batchCases * static_cast<std::size_t>(slots) * 8;
      Status st;
      auto w = Writer::create(path, d, o, &st);
      if (!w) return st;
      std::int64_t first = 0;
      for (std::int64_t k : calls) {
        std::vector<ColumnBuffer> c(vars);
        for (std::size_t j = 0; j < vars; ++j) {
          c[j].variable = static_cast<std::int32_t>(j);
          if (d.variables[j].numeric()) {
            const std::size_t at = rowMajor ? static_cast<std::size_t>(first) * vars + j : j * n + static_cast<std::size_t>(first);
            c[j].numbers = block.data() + at;
            // A stride of 0 means that the numbers lie directly behind one another, as in the
            // layout with one array per column.
            c[j].numberStride = rowMajor ? static_cast<std::ptrdiff_t>(vars * 8) : 0;
          } else {
            c[j].text = &texts[j];
            c[j].offsets = offsets[j].data() + first;
          }
        }
        // Stops at the first failure and returns its status; the writer then goes out of scope
        // without close().
        if (!(st = w->write(k, c.data(), vars)).ok()) return st;
        first += k;
      }
      return w->close();
    };
    for (Compression comp : {Compression::None, Compression::ByteCode}) {
      const std::string ref = dir.path("one.sys");
      ASSERT_TRUE(write(ref, comp, 1, 0).ok());
      const std::string expected = slurp(ref);
      // With 8 cases to a batch the call of 23 is split into three, while those of 1 and 2 stay
      // one batch. The path of the calling thread and the threaded one so alternate within one
      // file.
      for (std::size_t batchCases : {1, 2, 3, 5, 8}) {
        SCOPED_TRACE("slots " + std::to_string(slots) + " compression " + std::to_string(static_cast<int>(comp)) +
                     " batch " + std::to_string(batchCases));
        const std::string path = dir.path("threads.sys");
        const Status st = write(path, comp, 3, batchCases);
        ASSERT_TRUE(st.ok()) << st.message;
        EXPECT_EQ(slurp(path), expected);
      }
    }
  }
}

// With threads, a refused string still keeps exactly the cases before its
// row, and a failed file operation anywhere leaves nothing at the path.
TEST_F(WriterTest, ThreadedWritesFailAsOneThreadDoes) {
  FileDictionary d;
  d.variables = {numeric("X"), string("Word", 4), numeric("Y")};
  const std::int64_t n = 60;
  std::vector<double> xs(n), ys(n);
  std::string text;
  std::vector<std::int64_t> off(n + 1, 0);
  for (std::int64_t r = 0; r < n; ++r) {
    xs[r] = r % 9 == 0 ? std::nan("") : r * 1.5;
    ys[r] = static_cast<double>(r % 4);
    // Seven bytes for a width of 4, in this one row; the others hold two.
    text += r == 37 ? "toolong" : "w" + std::to_string(r % 10);
    off[r + 1] = static_cast<std::int64_t>(text.size());
  }
  // Keeps two results apart: the return value is that of create or close, *wst that of write. A
  // refused string fails the write and still lets close succeed. When create fails *wst is left as
  // it was, so look at the return value first.
  auto write = [&](const std::string& path, Compression comp, int threads, std::int64_t count, Status* wst) {
    WriteOptions o;
    o.compression = comp;
    o.threads = threads;
    // Row 37 falls into the batch of rows 36 to 39, so one good case of that batch has to be kept
    // together with the nine batches before it.
    o.batchBytes = 4 * 3 * 8;  // four cases a batch
    Status st;
    auto w = Writer::create(path, d, o, &st);
    if (!w) return st;
    ColumnBuffer c[3];
    c[0].numbers = xs.data();
    c[1].variable = 1;
    c[1].text = &text;
    c[1].offsets = off.data();
    c[2].variable = 2;
    c[2].numbers = ys.data();
    *wst = w->write(count, c, 3);
    return w->close();
  };
  for (Compression comp : {Compression::None, Compression::ByteCode}) {
    SCOPED_TRACE(static_cast<int>(comp));
    // Refused at row 37, in the tenth batch, with batches behind it.
    Status one, many;
    ASSERT_TRUE(write(dir.path("one.sys"), comp, 1, n, &one).ok());
    ASSERT_TRUE(write(dir.path("many.sys"), comp, 3, n, &many).ok());
    EXPECT_EQ(one.code, RC_STRING_TOO_LONG);
    EXPECT_EQ(many.code, RC_STRING_TOO_LONG);
    EXPECT_NE(many.message.find("'Word', row 37"), std::string::npos) << many.message;
    EXPECT_EQ(slurp(dir.path("many.sys")), slurp(dir.path("one.sys")));
    {
      Classic r(dir.path("many.sys"));
      int32_t count = 0;
      EXPECT_EQ(KOVAGETNUMBEROFCASES(r.h, &count), RC_OK);
      EXPECT_EQ(count, 37);
    }
    // Every file operation of a threaded create, write of 37 cases and
    // close fails in turn.
    const std::string path = dir.path("sweep.sys");
    Status wst;
    kova::seam::failFileOp(0);
    // Writes 37 cases, rows 0 to 36, which stops just short of the refused row; this run must
    // succeed as a whole.
    ASSERT_TRUE(write(path, comp, 3, 37, &wst).ok() && wst.ok());
    const long total = kova::seam::fileOpCount();
    const std::string complete = slurp(path);
    // A write refused at row 37 and a write of the 37 rows before it must leave the same file, so
    // nothing of the refused batch may show in the bytes.
    EXPECT_EQ(complete, slurp(dir.path("one.sys")));
    int failures = 0;
    for (long k = 1; k <= total; ++k) {
      std::remove(path.c_str());
      kova::seam::failFileOp(k);
      const Status st = write(path, comp, 3, 37, &wst);
      kova::seam::failFileOp(0);
      // Both results count: a failure in write may be followed by any result of close, and only a
      // run without either error has to leave the complete file.
      if (st.ok() && wst.ok()) {
        EXPECT_EQ(slurp(path), complete) << "operation " << k;
      } else {
        ++failures;
        EXPECT_FALSE(std::ifstream(path).good()) << "operation " << k;
      }
    }
    EXPECT_GT(failures, 0);
  }
  // Out of range.
  WriteOptions o;
  // 0 already asks the writer to choose the number of threads; a negative number is refused by
  // create before a file is left at the path.
  o.threads = -1;
  Status st;
  EXPECT_FALSE(Writer::create(dir.path("bad.sys"), d, o, &st));
  EXPECT_EQ(st.code, RC_BAD_FILE);
  EXPECT_FALSE(std::ifstream(dir.path("bad.sys")).good());
}

}  // namespace

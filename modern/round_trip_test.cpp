// Round trips through modern::Writer and modern::Reader: a dictionary that
// uses every part of the model, with cases, comes back field by field in
// every compression and encoding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/constants.h"
#include "core/variables.h"
#include "kovaio16.h"
#include "modern/reader.h"
#include "modern/writer.h"
#include "platform/clock.h"
#include "tests/test_support.h"

namespace {

using kova::Attribute;
using kova::MrSet;
using kova::MrSetKind;
using kova::VariableRole;
using kova::modern::Alignment;
using kova::modern::ColumnBuffer;
using kova::modern::Compression;
using kova::modern::FileDictionary;
using kova::modern::Format;
using kova::modern::Measure;
using kova::modern::ReadOptions;
using kova::modern::Reader;
using kova::modern::Status;
using kova::modern::ValueLabel;
using kova::modern::Variable;
using kova::modern::WriteOptions;
using kova::modern::Writer;

// An encoding with a letter outside ASCII it can hold (UTF-8) and that
// letter's size in the file.
struct Encoding {
  // The name the dictionary is written under, passed on as WriteOptions::encoding.
  const char* name;
  // Held as UTF-8 whatever the file's encoding is, because the dictionaries and cases in these
  // tests are built from UTF-8 strings.
  const char* letter;
  // Bytes in the file, not in memory: the same letter is 2 bytes in UTF-8 and 1 in windows-1252.
  // Lengths that must fit a file field are counted with this, never with strlen(letter).
  std::size_t letterBytes;
};

// A name of exactly 64 bytes in the file's encoding, non-ASCII letters in it.
// Two ASCII letters first: the short name made of its first 8 bytes then
// ends between characters also in the double-byte code pages (names cut
// inside a letter are ShortNamesOfDoubleByteNamesDecodeAndStayTheSame's).
std::string longName(const Encoding& e, char first) {
  // bytes counts file bytes while n grows in UTF-8, so the two differ. In CP932 five letters give
  // 2 + 10 = 12 and 52 ASCII letters follow: 64 bytes in the file but 2 + 15 + 52 = 69 in n.
  std::string n = {first, 'x'};
  std::size_t bytes = 2;
  for (int k = 0; k < 5; ++k, bytes += e.letterBytes) n += e.letter;
  // The filler differs by first: 'A' is 65, 65 % 26 is 13, so its names end in n, and those of 'B'
  // end in o.
  n += std::string(64 - bytes, 'a' + (first % 26));
  return n;
}

// A label for a numeric variable. text stays unset, and expectSameDictionary looks at number only
// when the variable is numeric.
ValueLabel numLabel(double v, const std::string& l) {
  ValueLabel x;
  x.number = v;
  x.label = l;
  return x;
}
// The counterpart for string variables: text holds the value and number is left alone.
ValueLabel strLabel(const std::string& v, const std::string& l) {
  ValueLabel x;
  x.text = v;
  x.label = l;
  return x;
}

// A string variable with both formats as wide as the variable itself. The width must fit in 16
// bits because the format stores it so; 32767, the widest one used here, just does.
Variable stringVar(const std::string& name, std::int32_t width) {
  Variable v;
  v.name = name;
  v.width = width;
  const std::int16_t fw = static_cast<std::int16_t>(width);
  v.print = Format{1, fw, 0};
  v.write = Format{1, fw, 0};
  v.measure = Measure::Nominal;
  v.alignment = Alignment::Left;
  // Capped at 40 columns, so a 32767 byte string is not given a display width of that size.
  v.displayWidth = width > 40 ? 40 : width;
  return v;
}

// Widths around the edges: 8 fills one 8-byte slot and 9 needs a second, and 32767 is the largest
// the 16-bit format width takes. everyFeature adds them after three numeric variables, so width 8
// lands at index 4 and width 9 at index 5.
const std::int32_t kStringWidths[] = {1, 8, 9, 255, 256, 300, 32767};

// Builds the dictionary the round trips compare against. Later parts refer to variables by index
// or by name, so the order (A, B, Weight, then kStringWidths) must stay as it is, or the weight,
// the sets and the renaming below point at other variables.
FileDictionary everyFeature(const Encoding& e) {
  const std::string L = e.letter;
  FileDictionary d;
  Variable a;
  a.name = longName(e, 'A');
  a.label = "Size " + L + " label";
  a.print = Format{5, 8, 2};
  a.write = Format{5, 10, 3};
  // The three numeric variables cover different shapes of missing values: three single values
  // here, an open-ended range plus one value in b, and a range alone in c.
  a.missing.numbers = {1, 2, 3};
  // Not in ascending order on purpose of the comparison: expectSameDictionary goes by index, so
  // the labels must come back in the order given here.
  a.valueLabels = {numLabel(1, "one " + L), numLabel(-2.5, "minus"), numLabel(1e10, std::string(60, 'v'))};
  a.measure = Measure::Scale;
  a.displayWidth = 12;
  a.alignment = Alignment::Right;
  a.role = VariableRole::Target;
  a.attributes = {{"Unit", {"cm", "m" + L}}, {"Note", {"it's"}}};
  Variable b;
  b.name = longName(e, 'B');
  b.print = Format{3, 12, 1};
  b.write = Format{3, 12, 1};
  b.missing.hasRange = true;
  // Minus infinity stands for a range without a lower end, and HUGE_VAL in c for one without an
  // upper end; both must come back as infinities.
  b.missing.low = -HUGE_VAL;
  b.missing.high = 0;
  b.missing.numbers = {99};
  b.measure = Measure::Ordinal;
  b.alignment = Alignment::Center;
  b.role = VariableRole::Both;
  Variable c;
  c.name = "Weight";
  c.print = Format{17, 12, 4};
  c.write = Format{17, 12, 4};
  c.missing.hasRange = true;
  c.missing.low = 10;
  c.missing.high = HUGE_VAL;
  c.role = VariableRole::None;
  c.measure = Measure::Scale;
  d.variables = {a, b, c};
  // These three roles go round over the string variables. With Target, Both and None on the
  // numeric ones, six different roles are written.
  const VariableRole roles[] = {VariableRole::Partition, VariableRole::Split, VariableRole::Input};
  int k = 0;
  for (std::int32_t w : kStringWidths) {
    // The letter in the name makes it non-ASCII, so each of these names has to pass through the
    // file's encoding.
    Variable s = stringVar("S" + std::to_string(w) + L, w);
    s.label = "width " + std::to_string(w);
    s.role = roles[k++ % 3];
    if (w == 8) {
      s.missing.texts = {"NA", L + "x"};
      s.valueLabels = {strLabel("NA", "not there"), strLabel(L, "letter")};
    }
    // The first value fills all nine bytes of the variable, the second leaves most of them blank.
    if (w == 9) s.valueLabels = {strLabel("abcdefghi", "nine " + L), strLabel("a", "short")};
    // Missing values and value labels on a variable wider than 255. The labelled value is 290
    // letters plus one more of the encoding, at most 293 bytes in UTF-8, so it fits in 300.
    if (w == 300) {
      s.missing.texts = {"NONE", "N/A" + L};
      s.valueLabels = {strLabel(std::string(290, 'q') + L, "long value " + L)};
      s.attributes = {{"Origin", {"free text", "second"}}};
    }
    d.variables.push_back(s);
  }
  // The $words set below names this variable as plain \"S8\", so the renaming has to come before
  // the set is of use to the writer.
  d.variables[4].name = "S8";  // a short one that stays as it is
  d.fileLabel = "Every feature " + L;
  // An index into variables, counted from 0: the variable named Weight.
  d.weightVariable = 2;
  d.fileAttributes = {{"Origin", {"survey 2024"}}, {"Tags", {"a", "b" + L, "it's"}}};
  d.documents = {"First document line", "second " + L};
  // The sets are one piece of text that names variables by their long names; it is compared as a
  // whole, the line end included.
  d.variableSets = "Money= " + d.variables[0].name + " Weight\n";
  MrSet cat;
  cat.name = "$colors";
  cat.kind = MrSetKind::MultipleCategory;
  cat.label = "Colors " + L;
  cat.variables = {d.variables[0].name, d.variables[1].name};
  MrSet dich;
  dich.name = "$yes";
  dich.kind = MrSetKind::MultipleDichotomy;
  dich.countedValue = "1";
  dich.label = "Yes";
  dich.variables = {d.variables[0].name, "Weight"};
  MrSet counted;
  counted.name = "$likes";
  counted.kind = MrSetKind::MultipleDichotomy;
  counted.countedValue = "5";
  counted.labelsFromCountedValues = true;
  // No label is given to this set, since it is to take the first variable's; expectSameDictionary
  // leaves its label out for that reason.
  counted.labelFromFirstVariable = true;
  counted.variables = {d.variables[1].name, "Weight"};
  MrSet strings;
  strings.name = "$words";
  strings.kind = MrSetKind::MultipleDichotomy;
  strings.countedValue = "NA";
  strings.label = "Words";
  // Index 4 + 2 - 1 = 5 is the string of width 9, so the set mixes strings of two widths.
  strings.variables = {"S8", d.variables[4 + 2 - 1].name};
  // 7/7 sets come before the 7/19 one.
  d.mrSets = {cat, dich, strings, counted};
  return d;
}

// Compares what everyFeature and the other tests set, not what is worked out while writing, such
// as short names and layout. A failed ASSERT leaves this function only and the calling test goes
// on, so the sizes are asserted before any indexing by them.
void expectSameDictionary(const FileDictionary& want, const FileDictionary& got) {
  ASSERT_EQ(got.variables.size(), want.variables.size());
  for (std::size_t i = 0; i < want.variables.size(); ++i) {
    const Variable& w = want.variables[i];
    const Variable& g = got.variables[i];
    SCOPED_TRACE(w.name);
    EXPECT_EQ(g.name, w.name);
    EXPECT_EQ(g.width, w.width);
    // The label is optional: a variable without one must come back without one, not with an empty
    // text.
    EXPECT_EQ(g.label, w.label);
    EXPECT_EQ(g.print.type, w.print.type);
    EXPECT_EQ(g.print.width, w.print.width);
    EXPECT_EQ(g.print.decimals, w.print.decimals);
    EXPECT_EQ(g.write.type, w.write.type);
    EXPECT_EQ(g.write.width, w.write.width);
    EXPECT_EQ(g.write.decimals, w.write.decimals);
    EXPECT_EQ(g.missing.numbers, w.missing.numbers);
    EXPECT_EQ(g.missing.texts, w.missing.texts);
    EXPECT_EQ(g.missing.hasRange, w.missing.hasRange);
    // The ends of a range mean something only when there is a range, so they are left out
    // otherwise.
    if (w.missing.hasRange) {
      EXPECT_EQ(g.missing.low, w.missing.low);
      EXPECT_EQ(g.missing.high, w.missing.high);
    }
    ASSERT_EQ(g.valueLabels.size(), w.valueLabels.size());
    for (std::size_t k = 0; k < w.valueLabels.size(); ++k) {
      // A label's value sits in number or in text depending on the variable, so only the member in
      // use is compared.
      if (w.numeric())
        EXPECT_EQ(g.valueLabels[k].number, w.valueLabels[k].number);
      else
        EXPECT_EQ(g.valueLabels[k].text, w.valueLabels[k].text);
      EXPECT_EQ(g.valueLabels[k].label, w.valueLabels[k].label);
    }
    EXPECT_EQ(g.measure, w.measure);
    EXPECT_EQ(g.displayWidth, w.displayWidth);
    EXPECT_EQ(g.alignment, w.alignment);
    EXPECT_EQ(g.role, w.role);
    ASSERT_EQ(g.attributes.size(), w.attributes.size());
    for (std::size_t k = 0; k < w.attributes.size(); ++k) {
      EXPECT_EQ(g.attributes[k].name, w.attributes[k].name);
      EXPECT_EQ(g.attributes[k].values, w.attributes[k].values);
    }
  }
  EXPECT_EQ(got.fileLabel, want.fileLabel);
  EXPECT_EQ(got.weightVariable, want.weightVariable);
  ASSERT_EQ(got.fileAttributes.size(), want.fileAttributes.size());
  for (std::size_t k = 0; k < want.fileAttributes.size(); ++k) {
    EXPECT_EQ(got.fileAttributes[k].name, want.fileAttributes[k].name);
    EXPECT_EQ(got.fileAttributes[k].values, want.fileAttributes[k].values);
  }
  EXPECT_EQ(got.documents, want.documents);
  EXPECT_EQ(got.variableSets, want.variableSets);
  ASSERT_EQ(got.mrSets.size(), want.mrSets.size());
  for (std::size_t k = 0; k < want.mrSets.size(); ++k) {
    const MrSet& w = want.mrSets[k];
    const MrSet& g = got.mrSets[k];
    SCOPED_TRACE(w.name);
    EXPECT_EQ(g.name, w.name);
    EXPECT_EQ(g.kind, w.kind);
    EXPECT_EQ(g.countedValue, w.countedValue);
    EXPECT_EQ(g.labelsFromCountedValues, w.labelsFromCountedValues);
    EXPECT_EQ(g.labelFromFirstVariable, w.labelFromFirstVariable);
    if (!w.labelFromFirstVariable) {
      EXPECT_EQ(g.label, w.label);
    }
    EXPECT_EQ(g.variables, w.variables);
  }
}

// Cases for a dictionary: numbers (system-missing and NaN among them) and
// strings of each variable's width, built from the encoding's letter.
struct Cases {
  std::int64_t n = 0;
  std::vector<std::vector<double>> numbers;       // per variable (empty for strings)
  std::vector<std::vector<std::string>> strings;  // per variable (empty for numbers)
};

// Numbers run through seven values, shifted by the variable's index: variable 1 in case 1 takes
// entry 2, the NaN. With nine cases each numeric column meets all seven. The strings made here
// never end in a blank, because expectCases strips blanks at the end in the fixed form.
Cases makeCases(const FileDictionary& d, const Encoding& e, std::int64_t n) {
  Cases c;
  c.n = n;
  c.numbers.resize(d.variables.size());
  c.strings.resize(d.variables.size());
  for (std::size_t v = 0; v < d.variables.size(); ++v) {
    const Variable& var = d.variables[v];
    for (std::int64_t i = 0; i < n; ++i) {
      if (var.numeric()) {
        // Besides missing values these cover a fraction, zero, a small whole number, a very large
        // negative one and the smallest normal double.
        const double values[] = {1.5, kova::sysmisValue(), std::nan(""), -1e300, 0.0, 42.0, DBL_MIN};
        c.numbers[v].push_back(values[(i + static_cast<std::int64_t>(v)) % 7]);
      } else {
        // Empty, one letter, full width (letters then ASCII), and in between.
        const std::size_t w = static_cast<std::size_t>(var.width);
        std::string s;
        switch (i % 4) {
          case 0: break;
          // A letter of 2 bytes does not fit in a string of width 1, so that one gets an ASCII
          // letter instead.
          case 1: s = w >= e.letterBytes ? e.letter : "z"; break;
          // Letters up to about half the width, then ASCII up to exactly w bytes in the file. For
          // CP932 and w = 9 the loop adds two letters (6 bytes here, 4 in the file) and five ASCII
          // ones follow: 9 bytes in the file, 11 in s.
          case 2: {
            while (s.size() + e.letterBytes <= w && s.size() < w / 2) s += e.letter;  // UTF-8 bytes may exceed
            // The number of letters times their size in the file. It can't exceed w, since no
            // letter here is larger in the file than in UTF-8, so the subtraction below doesn't
            // wrap around.
            std::size_t fileBytes = (s.size() / std::strlen(e.letter)) * e.letterBytes;
            s += std::string(w - fileBytes, static_cast<char>('a' + i % 26));
            break;
          }
          // About a third of the width: 4 letters for width 9, 1 for width 1.
          default: s = std::string(w / 3 + 1 > w ? w : w / 3 + 1, 'k') ; break;
        }
        c.strings[v].push_back(s);
      }
    }
  }
  return c;
}

// Columns over the cases: numbers, and strings in the text form (or in the
// fixed form when fixed is set; fixedStore keeps those buffers).
struct Columns {
  // These hold plain pointers into the members below and into the numbers of the Cases they were
  // made from. Both objects must stay alive, and their vectors and strings must not be resized,
  // while the columns are in use.
  std::vector<ColumnBuffer> cols;
  std::vector<std::string> text;
  // One entry more than there are cases: value i runs from entry i up to entry i + 1.
  std::vector<std::vector<std::int64_t>> offsets;
  std::vector<std::string> fixed;
};

// Serves both directions: the columns are a source for Writer::write and a target for
// Reader::read. That is why c is not const, as a read stores the numbers straight into it.
void columnsFor(const FileDictionary& d, Cases& c, bool fixed, Columns* out) {
  const std::size_t nv = d.variables.size();
  // Everything is rebuilt from nothing, so a Columns object can be used again for another
  // dictionary.
  out->cols.assign(nv, ColumnBuffer());
  out->text.assign(nv, std::string());
  out->offsets.assign(nv, std::vector<std::int64_t>());
  out->fixed.assign(nv, std::string());
  for (std::size_t v = 0; v < nv; ++v) {
    ColumnBuffer& col = out->cols[v];
    col.variable = static_cast<std::int32_t>(v);
    if (d.variables[v].numeric()) {
      col.numbers = c.numbers[v].data();
      continue;
    }
    // Three bytes for each byte of the variable's width, because the text here is UTF-8 and can be
    // longer than in the file: the CP932 value of width 9 takes 11 bytes. Without the extra room a
    // value would run into the next case's cell.
    const std::size_t fw = static_cast<std::size_t>(d.variables[v].width) * 3;
    if (fixed) {
      std::string& f = out->fixed[v];
      // Blank first, so whatever a value doesn't cover is padding. Each replace below puts in as
      // many bytes as it takes out, so the later cells keep their places.
      f.assign(fw * static_cast<std::size_t>(c.n), ' ');
      for (std::int64_t i = 0; i < c.n; ++i)
        f.replace(static_cast<std::size_t>(i) * fw, c.strings[v][static_cast<std::size_t>(i)].size(),
                  c.strings[v][static_cast<std::size_t>(i)]);
      col.fixed = &f[0];
      col.fixedWidth = fw;
    } else {
      // With the values \"\", \"z\", \"c\" and \"k\" the offsets become 0, 0, 1, 2, 3; the empty
      // one shows as two equal offsets.
      std::vector<std::int64_t>& o = out->offsets[v];
      for (const std::string& s : c.strings[v]) {
        o.push_back(static_cast<std::int64_t>(out->text[v].size()));
        out->text[v] += s;
      }
      // The closing offset gives the last value its end.
      o.push_back(static_cast<std::int64_t>(out->text[v].size()));
      col.text = &out->text[v];
      // Taken only after the last push_back, since a growing vector may move its entries and leave
      // an earlier pointer dangling.
      col.offsets = o.data();
    }
  }
}

// Reads every case into fresh columns of the given form and compares.
void expectCases(Reader& r, const FileDictionary& d, const Cases& want, bool fixed) {
  // A stand-by set of cases of the same shape as want, there only to be read into: the columns
  // point at its numbers, so after the read the numbers are found in here and the strings in cols.
  Cases empty;
  empty.n = want.n;
  empty.numbers.resize(d.variables.size());
  empty.strings.resize(d.variables.size());
  for (std::size_t v = 0; v < d.variables.size(); ++v) {
    // Filled with 7.0, which makeCases does not use, so a number the reader failed to store shows
    // up as a difference.
    if (d.variables[v].numeric()) empty.numbers[v].assign(static_cast<std::size_t>(want.n), 7.0);
    else empty.strings[v].assign(static_cast<std::size_t>(want.n), std::string());
  }
  Columns cols;
  // From n empty strings this makes n + 1 offsets, the room the text form needs for reading n
  // cases.
  columnsFor(d, empty, fixed, &cols);
  for (auto& t : cols.text) t.clear();
  std::int64_t got = -1;
  // Asks for one case more than was written, so a count equal to want.n also shows that the data
  // ends there. Reading starts at the reader's present position.
  Status st = r.read(want.n + 1, cols.cols.data(), cols.cols.size(), &got);
  ASSERT_TRUE(st.ok()) << st.message;
  ASSERT_EQ(got, want.n);
  for (std::size_t v = 0; v < d.variables.size(); ++v) {
    SCOPED_TRACE(d.variables[v].name);
    for (std::int64_t i = 0; i < want.n; ++i) {
      const std::size_t k = static_cast<std::size_t>(i);
      if (d.variables[v].numeric()) {
        // A NaN is expected back as system-missing, not as NaN, which would not compare equal to
        // anything, itself included.
        const double w = std::isnan(want.numbers[v][k]) ? kova::sysmisValue() : want.numbers[v][k];
        EXPECT_EQ(empty.numbers[v][k], w) << "case " << i;
        continue;
      }
      std::string g;
      if (fixed) {
        // The cell is padded with blanks to its full width, so they are stripped before comparing.
        // The text form below is compared as it comes, so there the reader itself must leave the
        // padding out.
        const std::size_t fw = cols.cols[v].fixedWidth;
        g = cols.fixed[v].substr(k * fw, fw);
        while (!g.empty() && g.back() == ' ') g.pop_back();
      } else {
        g = cols.text[v].substr(static_cast<std::size_t>(cols.offsets[v][k]),
                                static_cast<std::size_t>(cols.offsets[v][k + 1] - cols.offsets[v][k]));
      }
      EXPECT_EQ(g, want.strings[v][k]) << "case " << i;
    }
  }
}

class ModernRoundTrip : public ::testing::Test {
 protected:
  // Puts the clock on one fixed value for the test; TearDown sets the seam to -1 so that this
  // value doesn't carry over into later tests.
  void SetUp() override { kova::seam::setClock(820850589); }
  void TearDown() override { kova::seam::setClock(-1); }
  // Belongs to the fixture object, which googletest makes anew for each test, so files of the same
  // name in two tests don't meet.
  kova_test::TempDir dir;
  Status st_;
};

// UTF-8 must stay first: two tests below take entry 0 as the UTF-8 one and write without setting
// an encoding.
const Encoding kEncodings[] = {
    {"UTF-8", "\xc3\xa4", 2},          // ä
    {"windows-1252", "\xc3\xa4", 1},   // ä
    {"CP932", "\xe6\x97\xa5", 2},      // 日
    {"GBK", "\xe4\xb8\xad", 2},        // 中
};

// Twelve files in all, four encodings times three compressions, written over one another at the
// same path.
TEST_F(ModernRoundTrip, EveryFeatureInEveryCompressionAndEncoding) {
  for (const Encoding& e : kEncodings) {
    for (Compression comp : {Compression::None, Compression::ByteCode, Compression::Zlib}) {
      SCOPED_TRACE(std::string(e.name) + " compression " + std::to_string(static_cast<int>(comp)));
      const FileDictionary d = everyFeature(e);
      Cases cases = makeCases(d, e, 9);
      const std::string path = dir.path("every.sys");
      WriteOptions o;
      o.encoding = e.name;
      o.compression = comp;
      Status st;
      auto w = Writer::create(path, d, o, &st);
      ASSERT_TRUE(w) << st.message;
      // Two batches, the first in the text form, the second in the fixed form.
      Columns text, fixed;
      columnsFor(d, cases, false, &text);
      columnsFor(d, cases, true, &fixed);
      // Cases 0 to 3 in the text form; the other five follow in the fixed form, so both forms end
      // up in one file.
      st = w->write(4, text.cols.data(), text.cols.size());
      ASSERT_TRUE(st.ok()) << st.message;
      // Moves the fixed columns on to case 4: four doubles for numbers, four whole cells for
      // strings. At width 8 a cell is 24 bytes, so the pointer moves by 96.
      for (std::size_t v = 0; v < fixed.cols.size(); ++v) {
        ColumnBuffer& c = fixed.cols[v];
        if (c.numbers) c.numbers += 4;
        if (c.fixed) c.fixed += 4 * c.fixedWidth;
      }
      st = w->write(5, fixed.cols.data(), fixed.cols.size());
      ASSERT_TRUE(st.ok()) << st.message;
      st = w->close();
      ASSERT_TRUE(st.ok()) << st.message;

      auto r = Reader::open(path, ReadOptions(), &st);
      ASSERT_TRUE(r) << st.message;
      const FileDictionary& got = r->dictionary();
      expectSameDictionary(d, got);
      EXPECT_EQ(got.compression, comp);
      EXPECT_EQ(got.caseCount, 9);
      EXPECT_FALSE(got.swapped);
      // The message after << is evaluated only when the check fails, so front() is not called on
      // an empty list.
      EXPECT_TRUE(got.warnings.empty()) << got.warnings.front();
      expectCases(*r, d, cases, false);
      // The first comparison left the reader at the end of the cases, so it has to go back before
      // they are read again in the fixed form.
      ASSERT_TRUE(r->seek(0).ok());
      expectCases(*r, d, cases, true);
    }
  }
}

// ------------------------------------------------------------ byte order

void reverseAt(std::string& b, std::size_t at, std::size_t n) {
  // Out of range, this reports a failure and returns from here only: the bytes stay as they are
  // and the caller goes on.
  ASSERT_LE(at + n, b.size());
  std::reverse(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
}
// Copied with memcpy because the position need not be aligned for an int32. Past the end it gives
// 0, which otherByteOrder doesn't know as a record type, so its walk stops there.
std::int32_t nativeI32(const std::string& b, std::size_t at) {
  std::int32_t v = 0;
  if (at + 4 <= b.size()) std::memcpy(&v, b.data() + at, 4);
  return v;
}

// The file this machine wrote in the other byte order: every integer and
// double of the header, the dictionary records and the case data reversed,
// texts as they are (plain or byte-code data; a string's slots stay text).
std::string otherByteOrder(std::string b) {
  // Reads b as it is at that moment, so lengths and counts have to be fetched before their bytes
  // are reversed. The record branches below all keep to that order.
  auto i32 = [&](std::size_t at) { return nativeI32(b, at); };
  for (std::size_t at : {64, 68, 72, 76, 80}) reverseAt(b, at, 4);
  reverseAt(b, 84, 8);
  // Already reversed by the loop above: 0 stays 0, but 1 now reads as 16777216. It can therefore
  // only be compared with 0, as is done further down.
  const std::int32_t compression = i32(72);
  // One entry for each type 2 record, which is also one for each 8-byte slot of a case; the case
  // data at the end is walked with it.
  std::vector<bool> numericSlot;  // per variable record
  // The records follow the 176 byte header.
  std::size_t at = 176;
  for (;;) {
    const std::int32_t type = i32(at);
    reverseAt(b, at, 4);
    if (type == 2) {
      const std::int32_t width = i32(at + 4), hasLabel = i32(at + 8), missing = i32(at + 12);
      // Reverses the five integers after the type. Bytes 24 to 31 of the record are text and stay.
      for (std::size_t k = 4; k < 24; k += 4) reverseAt(b, at + k, 4);
      numericSlot.push_back(width == 0);
      at += 32;
      if (hasLabel) {
        const std::size_t n = static_cast<std::size_t>(i32(at));
        reverseAt(b, at, 4);
        // The label's text is padded to a multiple of 4: a length of 10 takes 12 bytes, after the
        // 4 of the length itself.
        at += 4 + (n + 3) / 4 * 4;
      }
      // The count is negative when a range is among the missing values, and its size says how many
      // 8-byte values follow: -3 means three. For strings they are text, so they are only stepped
      // over.
      for (std::int32_t k = 0; k < std::abs(missing); ++k, at += 8)
        if (width == 0) reverseAt(b, at, 8);
    } else if (type == 3) {
      const std::int32_t count = i32(at + 4);
      reverseAt(b, at + 4, 4);
      at += 8;
      // Where each value starts. Whether it is a number or text isn't known until the next record
      // is read, so the reversing waits.
      std::vector<std::size_t> values;
      for (std::int32_t k = 0; k < count; ++k) {
        values.push_back(at);
        // Eight bytes of value, then a length byte and the text padded together to a multiple of
        // 8: a text of 7 takes 16 bytes in all, one of 8 takes 24.
        at += 8 + (static_cast<std::size_t>(static_cast<unsigned char>(b[at + 8])) + 1 + 7) / 8 * 8;
      }
      // The type 4 record that follows says whose values these are.
      const std::int32_t n = i32(at + 4);
      // Counted from 1, hence the first - 1 below. Only this first variable is looked at, so the
      // variables that share the labels must be all numeric or all strings.
      const std::int32_t first = i32(at + 8);
      for (std::size_t k = 0; k < 8 + 4 * static_cast<std::size_t>(n); k += 4) reverseAt(b, at + k, 4);
      at += 8 + 4 * static_cast<std::size_t>(n);
      if (first >= 1 && static_cast<std::size_t>(first) <= numericSlot.size() && numericSlot[first - 1])
        for (std::size_t v : values) reverseAt(b, v, 8);
    } else if (type == 6) {
      const std::int32_t n = i32(at + 4);
      reverseAt(b, at + 4, 4);
      // Lines of 80 bytes of text, which need no reversing.
      at += 8 + 80 * static_cast<std::size_t>(n);
    } else if (type == 7) {
      const std::int32_t sub = i32(at + 4), size = i32(at + 8), count = i32(at + 12);
      for (std::size_t k = 4; k < 16; k += 4) reverseAt(b, at + k, 4);
      at += 16;
      // Worked out from the record's own size and count, so a subtype not treated below is stepped
      // over with its content unchanged.
      const std::size_t end = at + static_cast<std::size_t>(size) * static_cast<std::size_t>(count);
      // Records made of numbers only: each element of size bytes is reversed by itself.
      if (sub == 3 || sub == 4 || sub == 11 || sub == 16) {
        for (std::size_t p = at; p < end; p += static_cast<std::size_t>(size)) reverseAt(b, p, static_cast<std::size_t>(size));
      } else if (sub == 21) {  // per variable: name, width, labels of value and label texts
        std::size_t p = at;
        // Reverses one length and steps over the text after it. The texts in this record have no
        // padding.
        auto text = [&]() {
          const std::size_t n = static_cast<std::size_t>(i32(p));
          reverseAt(b, p, 4);
          p += 4 + n;
        };
        while (p < end) {
          text();
          reverseAt(b, p, 4);
          // Fetched before the next line reverses it. Each label then takes two texts, the value
          // and its label.
          const std::int32_t labels = i32(p + 4);
          reverseAt(b, p + 4, 4);
          p += 8;
          for (std::int32_t k = 0; k < labels; ++k) {
            text();
            text();
          }
        }
      } else if (sub == 22) {  // per variable: name, count byte, value length, values
        std::size_t p = at;
        while (p < end) {
          const std::size_t n = static_cast<std::size_t>(i32(p));
          reverseAt(b, p, 4);
          p += 4 + n;
          // A single byte, so it has no order to reverse. The one length after it holds for all
          // the values.
          const std::size_t values = static_cast<unsigned char>(b[p]);
          const std::size_t len = static_cast<std::size_t>(i32(p + 1));
          reverseAt(b, p + 1, 4);
          // The count byte, the 4 byte length and the values: two values of 8 bytes move p on by
          // 21.
          p += 5 + values * len;
        }
      }
      at = end;
    } else if (type == 999) {
      // The last record has one more integer, and the case data starts right after it.
      reverseAt(b, at + 4, 4);
      at += 8;
      break;
    } else {
      // Not an ASSERT, since those can't be used in a function that returns a value. The length of
      // an unknown record isn't known either, so the walk can't go on.
      ADD_FAILURE() << "record type " << type << " at " << at;
      return b;
    }
  }
  const std::size_t slots = numericSlot.size();
  if (compression == 0) {
    // Plain data is one 8-byte element after another, and k % slots finds the element's place in
    // its case.
    for (std::size_t k = 0; at + 8 <= b.size(); ++k, at += 8)
      if (numericSlot[k % slots]) reverseAt(b, at, 8);
  } else {
    // Runs on over the blocks of codes, because a case may end in the middle of one.
    std::size_t slot = 0;
    while (at + 8 <= b.size()) {
      const std::size_t control = at;
      at += 8;
      for (std::size_t k = 0; k < 8; ++k) {
        const unsigned char code = static_cast<unsigned char>(b[control + k]);
        // Code 0 is filler and takes no slot, so slot must not move on. Code 252 ends the data.
        if (code == 0) continue;
        if (code == 252) return b;
        // Only code 253 has an 8-byte element of its own after the codes, in the order of the
        // codes. The others stand for their value themselves, and a single byte needs no
        // reversing.
        if (code == 253) {
          if (numericSlot[slot % slots]) reverseAt(b, at, 8);
          at += 8;
        }
        ++slot;
      }
    }
  }
  return b;
}

TEST_F(ModernRoundTrip, OtherByteOrderReadsToTheSameDictionaryAndCases) {
  const Encoding& e = kEncodings[0];
  const FileDictionary d = everyFeature(e);
  Cases cases = makeCases(d, e, 9);
  // Zlib is left out, as otherByteOrder can only walk plain and byte-code data.
  for (Compression comp : {Compression::None, Compression::ByteCode}) {
    SCOPED_TRACE(static_cast<int>(comp));
    const std::string path = dir.path("native.sys");
    WriteOptions o;
    o.compression = comp;
    auto w = Writer::create(path, d, o, &st_);
    ASSERT_TRUE(w) << st_.message;
    Columns cols;
    columnsFor(d, cases, false, &cols);
    ASSERT_TRUE((st_ = w->write(cases.n, cols.cols.data(), cols.cols.size())).ok()) << st_.message;
    ASSERT_TRUE((st_ = w->close()).ok()) << st_.message;
    std::ifstream in(path, std::ios::binary);
    const std::string native((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string other = otherByteOrder(native);
    // Makes sure the conversion changed the file; the reader would otherwise be given the native
    // one again.
    ASSERT_NE(other, native);
    const std::string swappedPath = dir.path("other.sys");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the reader opens it.
    std::ofstream(swappedPath, std::ios::binary) << other;
    auto r = Reader::open(swappedPath, ReadOptions(), &st_);
    ASSERT_TRUE(r) << st_.message;
    EXPECT_TRUE(r->dictionary().swapped);
    EXPECT_EQ(r->dictionary().caseCount, cases.n);
    EXPECT_TRUE(r->dictionary().warnings.empty()) << r->dictionary().warnings.front();
    expectSameDictionary(d, r->dictionary());
    expectCases(*r, d, cases, false);
  }
}

// A file the 78 functions wrote (plain and byte code) reads through
// modern::Reader with the values those functions set.
TEST_F(ModernRoundTrip, ClassicFilesReadWithTheirValues) {
  for (int16_t compression : {0, 1}) {
    SCOPED_TRACE(compression);
    const std::string path = dir.path("classic.sys");
    int16_t h = -1;
    ASSERT_EQ(KOVAOPENWRITE(path.c_str(), &h), RC_OK);
    ASSERT_EQ(KOVASETCOMPRESSION(h, compression), RC_OK);
    ASSERT_EQ(KOVASETIDSTRING(h, "classic file"), RC_OK);
    // The last argument is the width: 0 makes a numeric variable, 8 and 20 make strings.
    ASSERT_EQ(KOVASETVARNAME(h, "INCOME", 0), RC_OK);
    ASSERT_EQ(KOVASETVARNAME(h, "WGT", 0), RC_OK);
    ASSERT_EQ(KOVASETVARNAME(h, "TOWN", 8), RC_OK);
    ASSERT_EQ(KOVASETVARNAME(h, "NOTE", 20), RC_OK);
    ASSERT_EQ(KOVASETVARLABEL(h, "INCOME", "Yearly income"), RC_OK);
    // These calls take type, decimals, width, while Format holds type, width, decimals: 5, 2, 10
    // is checked below as width 10 with 2 decimals.
    ASSERT_EQ(KOVASETVARPRINTFORMAT(h, "INCOME", 5, 2, 10), RC_OK);
    ASSERT_EQ(KOVASETVARWRITEFORMAT(h, "INCOME", 3, 1, 12), RC_OK);
    double lowest, highest;
    KOVALOWHIGHVAL(&lowest, &highest);
    // -3 means a range and one single value: everything up to 0, and 9999. The -2 for WGT is a
    // range alone, so its last argument goes unused.
    ASSERT_EQ(KOVASETVARNMISSINGVALUES(h, "INCOME", -3, lowest, 0, 9999), RC_OK);
    ASSERT_EQ(KOVASETVARNMISSINGVALUES(h, "WGT", -2, 100, highest, 0), RC_OK);
    ASSERT_EQ(KOVASETVARNVALUELABEL(h, "INCOME", 9999, "refused"), RC_OK);
    ASSERT_EQ(KOVASETVARCMISSINGVALUES(h, "TOWN", 2, "NA", "XX", nullptr), RC_OK);
    ASSERT_EQ(KOVASETVARCVALUELABEL(h, "TOWN", "BE", "Bern"), RC_OK);
    ASSERT_EQ(KOVASETCASEWEIGHTVAR(h, "WGT"), RC_OK);
    // Everything about the dictionary is set before this call, and the cases are written after it.
    ASSERT_EQ(KOVACOMMITHEADER(h), RC_OK);
    VarHandle inc, wgt, town, note;
    ASSERT_EQ(KOVAGETVARHANDLE(h, "INCOME", &inc), RC_OK);
    ASSERT_EQ(KOVAGETVARHANDLE(h, "WGT", &wgt), RC_OK);
    ASSERT_EQ(KOVAGETVARHANDLE(h, "TOWN", &town), RC_OK);
    ASSERT_EQ(KOVAGETVARHANDLE(h, "NOTE", &note), RC_OK);
    const int n = 30;
    for (int i = 0; i < n; ++i) {
      // Every fourth case is system-missing. In the others i is no multiple of 4, so 100.25 * i
      // has a fraction, while WGT gets whole numbers: both kinds go through the byte code.
      ASSERT_EQ(KOVASETVALUENUMERIC(h, inc, i % 4 == 0 ? KOVASYSMISVAL() : 100.25 * i), RC_OK);
      ASSERT_EQ(KOVASETVALUENUMERIC(h, wgt, i), RC_OK);
      ASSERT_EQ(KOVASETVALUECHAR(h, town, i % 2 ? "BE" : "ZH"), RC_OK);
      // Lengths 0 to 20, from an empty value to the full width of NOTE; 30 cases are enough to
      // meet them all.
      ASSERT_EQ(KOVASETVALUECHAR(h, note, std::string(static_cast<std::size_t>(i % 21), 'n').c_str()), RC_OK);
      ASSERT_EQ(KOVACOMMITCASERECORD(h), RC_OK);
    }
    ASSERT_EQ(KOVACLOSEWRITE(h), RC_OK);

    Status st;
    auto r = Reader::open(path, ReadOptions(), &st);
    ASSERT_TRUE(r) << st.message;
    const FileDictionary& d = r->dictionary();
    ASSERT_EQ(d.variables.size(), 4u);
    EXPECT_EQ(d.compression, compression ? Compression::ByteCode : Compression::None);
    EXPECT_EQ(d.caseCount, n);
    EXPECT_EQ(d.weightVariable, 1);
    EXPECT_EQ(d.fileLabel.value_or(""), "classic file");
    const Variable& income = d.variables[0];
    EXPECT_EQ(income.name, "INCOME");
    EXPECT_EQ(income.label.value_or(""), "Yearly income");
    EXPECT_EQ(income.print.type, 5);
    EXPECT_EQ(income.print.width, 10);
    EXPECT_EQ(income.print.decimals, 2);
    EXPECT_EQ(income.write.type, 3);
    EXPECT_EQ(income.write.width, 12);
    EXPECT_EQ(income.write.decimals, 1);
    EXPECT_TRUE(income.missing.hasRange);
    // The lowest value given by KOVALOWHIGHVAL is expected as minus infinity, and the highest,
    // further down for WGT, as plus infinity.
    EXPECT_EQ(income.missing.low, -HUGE_VAL);
    EXPECT_EQ(income.missing.high, 0.0);
    EXPECT_EQ(income.missing.numbers, std::vector<double>{9999});
    ASSERT_EQ(income.valueLabels.size(), 1u);
    EXPECT_EQ(income.valueLabels[0].number, 9999);
    EXPECT_EQ(income.valueLabels[0].label, "refused");
    EXPECT_TRUE(d.variables[1].missing.hasRange);
    EXPECT_EQ(d.variables[1].missing.low, 100.0);
    EXPECT_EQ(d.variables[1].missing.high, HUGE_VAL);
    EXPECT_EQ(d.variables[2].width, 8);
    EXPECT_EQ(d.variables[2].missing.texts, (std::vector<std::string>{"NA", "XX"}));
    ASSERT_EQ(d.variables[2].valueLabels.size(), 1u);
    EXPECT_EQ(d.variables[2].valueLabels[0].text, "BE");
    EXPECT_EQ(d.variables[2].valueLabels[0].label, "Bern");
    EXPECT_EQ(d.variables[3].width, 20);

    std::vector<double> x(n), w(n);
    std::string towns, notes;
    // n + 1 offsets, so that the last value has its end too.
    std::vector<std::int64_t> to(n + 1), no(n + 1);
    ColumnBuffer c[4];
    c[0].numbers = x.data();
    c[1].variable = 1;
    c[1].numbers = w.data();
    c[2].variable = 2;
    c[2].text = &towns;
    c[2].offsets = to.data();
    c[3].variable = 3;
    c[3].text = &notes;
    c[3].offsets = no.data();
    std::int64_t got = 0;
    st = r->read(n, c, 4, &got);
    ASSERT_TRUE(st.ok()) << st.message;
    ASSERT_EQ(got, n);
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(x[static_cast<std::size_t>(i)], i % 4 == 0 ? KOVASYSMISVAL() : 100.25 * i) << i;
      EXPECT_EQ(w[static_cast<std::size_t>(i)], i) << i;
      EXPECT_EQ(towns.substr(static_cast<std::size_t>(to[i]), static_cast<std::size_t>(to[i + 1] - to[i])),
                i % 2 ? "BE" : "ZH");
      // Only the length is compared, as these values are made of one repeated letter.
      EXPECT_EQ(no[i + 1] - no[i], i % 21) << i;
    }
  }
}

// A case of 8188 slots (the most there may be) made of very long strings,
// the rest numbers; one slot more is refused.
// Names of Japanese and Chinese letters in the double-byte code pages, with
// short names that 8 bytes would cut inside a letter (one ASCII letter
// first) and that clash: the file opens (each short name decodes), the
// short names are unique, and writing what was read gives the same short
// names again.
TEST_F(ModernRoundTrip, ShortNamesOfDoubleByteNamesDecodeAndStayTheSame) {
  // In both encodings the first two names agree in their first 9 bytes, an ASCII letter and four
  // of 2 bytes. Cut at 8 bytes, both would end inside the fourth of these and be the same.
  const struct {
    const char* encoding;
    std::vector<std::string> names;
  } cases[] = {
      {"CP932", {"x\u30c7\u30fc\u30bf\u5206\u6790", "x\u30c7\u30fc\u30bf\u5206\u985e", "\u30d3\u30eb\u540d\u79f0abc",
                 "\u8868\u793a\u30bd\u30d5\u30c8\u8a2d\u5b9a"}},
      {"GBK", {"x\u6536\u5165\u6c34\u5e73\u8c03\u67e5", "x\u6536\u5165\u6c34\u5e73\u7edf\u8ba1",
               "\u5730\u533a\u540d\u79f0\u4ee3\u7801"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoding);
    FileDictionary d;
    for (const std::string& n : c.names) {
      Variable v;
      v.name = n;
      d.variables.push_back(v);
    }
    // Wide enough to be stored in three segments, which is checked after reading.
    d.variables.back().width = 600;  // its segments are named too
    std::vector<std::string> shorts[2];
    // The first pass writes names alone. The second writes the dictionary the first one read,
    // short names included, and has to end with the same ones.
    for (int pass = 0; pass < 2; ++pass) {
      const std::string path = dir.path("dbcs" + std::to_string(pass) + ".sys");
      WriteOptions o;
      o.encoding = c.encoding;
      auto w = Writer::create(path, d, o, &st_);
      ASSERT_TRUE(w) << st_.message;
      ASSERT_TRUE((st_ = w->close()).ok()) << st_.message;
      auto r = Reader::open(path, ReadOptions(), &st_);
      ASSERT_TRUE(r) << st_.message;
      const FileDictionary& got = r->dictionary();
      ASSERT_EQ(got.variables.size(), c.names.size());
      // Made anew in each pass, since the short names must differ within a file but repeat from
      // one pass to the next.
      std::set<std::string> unique;
      for (std::size_t i = 0; i < c.names.size(); ++i) {
        EXPECT_EQ(got.variables[i].name, c.names[i]);
        shorts[pass].push_back(got.variables[i].shortName);
        EXPECT_TRUE(unique.insert(got.variables[i].shortName).second) << got.variables[i].shortName;
      }
      EXPECT_EQ(got.variables.back().layout.segments, 3);
      // A copy, needed because the reader goes away at the end of this pass.
      d = got;  // written again as read
    }
    EXPECT_EQ(shorts[1], shorts[0]);
  }
}

// Fills a case up to kMaxCaseSlots exactly, then adds one number to go past it.
TEST_F(ModernRoundTrip, FullCaseOfVeryLongStrings) {
  const std::int32_t width = 2000;
  FileDictionary probe;
  probe.variables = {stringVar("P", width)};
  Status st;
  // This writer is only there to tell how many slots a string of this width takes, so that the
  // test needn't repeat the layout's arithmetic.
  auto p = Writer::create(dir.path("probe.sys"), probe, WriteOptions(), &st);
  ASSERT_TRUE(p) << st.message;
  const std::int32_t per = p->dictionary().variables[0].layout.slots;
  p.reset();
  // Such a string takes more slots than its 2000 / 8 = 250 alone. The check also keeps per from
  // being 0 in the division below.
  ASSERT_GT(per, width / 8);
  FileDictionary d;
  // As many strings as fit, then a number for each slot left over. If a string took 256 slots, a
  // limit of 8188 would give 31 strings and 252 numbers.
  for (std::int32_t i = 0; i < kova::kMaxCaseSlots / per; ++i) d.variables.push_back(stringVar("L" + std::to_string(i), width));
  for (std::int32_t i = 0; i < kova::kMaxCaseSlots % per; ++i) {
    Variable v;
    v.name = "N" + std::to_string(i);
    v.measure = Measure::Scale;
    d.variables.push_back(v);
  }
  const Encoding utf8 = kEncodings[0];
  Cases cases = makeCases(d, utf8, 3);
  for (Compression comp : {Compression::None, Compression::ByteCode}) {
    SCOPED_TRACE(static_cast<int>(comp));
    const std::string path = dir.path("full.sys");
    WriteOptions o;
    o.compression = comp;
    auto w = Writer::create(path, d, o, &st);
    ASSERT_TRUE(w) << st.message;
    Columns cols;
    columnsFor(d, cases, false, &cols);
    ASSERT_TRUE((st = w->write(3, cols.cols.data(), cols.cols.size())).ok()) << st.message;
    ASSERT_TRUE((st = w->close()).ok()) << st.message;
    auto r = Reader::open(path, ReadOptions(), &st);
    ASSERT_TRUE(r) << st.message;
    EXPECT_EQ(r->dictionary().caseSlots, kova::kMaxCaseSlots);
    expectSameDictionary(d, r->dictionary());
    expectCases(*r, d, cases, false);
  }
  // A numeric variable takes one slot, so this is the smallest step over the limit. Creating the
  // writer must already fail, before any case is written.
  Variable one;
  one.name = "Over";
  d.variables.push_back(one);
  EXPECT_EQ(Writer::create(dir.path("over.sys"), d, WriteOptions(), &st), nullptr);
  EXPECT_NE(st.code, RC_OK);
}

// The fields of a CSV file (quotes allowed), one vector per row.
std::vector<std::vector<std::string>> readCsv(const std::string& path) {
  // Opened as binary so that line ends arrive unchanged; the loop below takes LF, CR and CR LF
  // itself.
  std::ifstream in(path, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::vector<std::string>> rows(1);
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const char ch = all[i];
    if (quoted) {
      // Inside quotes a doubled quote stands for one: \"b \"\"c\"\"\" gives b \"c\". Commas and
      // line ends in there are part of the field.
      if (ch == '"' && i + 1 < all.size() && all[i + 1] == '"') field += all[++i];
      else if (ch == '"') quoted = false;
      else field += ch;
    } else if (ch == '"') {
      quoted = true;
    } else if (ch == ',') {
      rows.back().push_back(field);
      field.clear();
    } else if (ch == '\n' || ch == '\r') {
      // CR LF counts as one line end; taken as two it would add an empty row after each line.
      if (ch == '\r' && i + 1 < all.size() && all[i + 1] == '\n') ++i;
      rows.back().push_back(field);
      field.clear();
      rows.emplace_back();
    } else {
      field += ch;
    }
  }
  // The last line may lack a line end, so its last field is still waiting here. After a final line
  // end there is only the empty row opened for the next line, and that is dropped, which leaves no
  // rows at all for an empty file.
  if (!field.empty() || !rows.back().empty()) rows.back().push_back(field);
  if (rows.back().empty()) rows.pop_back();
  return rows;
}

bool asNumber(const std::string& s, double* out) {
  // Needed because strtod reads nothing from an empty text and stops at its end, which the test
  // below would take for a number.
  if (s.empty()) return false;
  char* end = nullptr;
  *out = std::strtod(s.c_str(), &end);
  // The whole text must have been used: \"12\" is a number, \"12a\" is not. out is written in both
  // cases, so it counts only when this is true.
  return end == s.c_str() + s.size();
}

// Each shared data set, every column a variable (numeric when each field
// is a number, else a string as wide as its longest field), written and
// read back value for value.
TEST_F(ModernRoundTrip, SharedDataSetsAsCases) {
  for (const char* name : {"penguins", "airports", "birdstrikes", "seattle-weather"}) {
    SCOPED_TRACE(name);
    const auto rows = readCsv(std::string(KOVA_SOURCE_DIR) + "/tests/data/" + name + ".csv");
    // Also stops the test when the file can't be read, as readCsv then gives no rows and there is
    // no rows[0].
    ASSERT_GT(rows.size(), 100u);
    const std::size_t nc = rows[0].size();
    // The first row holds the column names and is not a case.
    const std::int64_t n = static_cast<std::int64_t>(rows.size() - 1);
    FileDictionary d;
    Cases cases;
    cases.n = n;
    cases.numbers.resize(nc);
    cases.strings.resize(nc);
    for (std::size_t c = 0; c < nc; ++c) {
      bool numeric = true;
      // Starts at 1 because a width of 0 would make a column of strings numeric.
      std::size_t widest = 1;
      for (std::size_t r = 1; r < rows.size(); ++r) {
        ASSERT_EQ(rows[r].size(), nc) << "row " << r;
        double x;
        // Empty fields don't count against a column being numeric; they become system-missing
        // below.
        if (!rows[r][c].empty() && !asNumber(rows[r][c], &x)) numeric = false;
        widest = std::max(widest, rows[r][c].size());
      }
      Variable v = numeric ? Variable() : stringVar("", static_cast<std::int32_t>(widest));
      if (numeric) v.measure = Measure::Scale;
      // The names are made up so that they are valid and distinct whatever the header says; the
      // header's text goes into the label.
      v.name = "C" + std::to_string(c);
      v.label = rows[0][c];
      d.variables.push_back(v);
      for (std::size_t r = 1; r < rows.size(); ++r) {
        double x = 0;
        // asNumber is false only for an empty field here, since a field with other text would have
        // made the column a string.
        if (numeric) cases.numbers[c].push_back(asNumber(rows[r][c], &x) ? x : kova::sysmisValue());
        else cases.strings[c].push_back(rows[r][c]);
      }
    }
    const std::string path = dir.path("data.sys");
    auto w = Writer::create(path, d, WriteOptions(), &st_);
    ASSERT_TRUE(w) << st_.message;
    Columns cols;
    columnsFor(d, cases, false, &cols);
    ASSERT_TRUE((st_ = w->write(n, cols.cols.data(), cols.cols.size())).ok()) << st_.message;
    ASSERT_TRUE((st_ = w->close()).ok()) << st_.message;
    auto r = Reader::open(path, ReadOptions(), &st_);
    ASSERT_TRUE(r) << st_.message;
    expectSameDictionary(d, r->dictionary());
    expectCases(*r, d, cases, false);
  }
}

}  // namespace

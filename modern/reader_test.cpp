// modern::Reader on hand-made files: a file with every record newer writers
// add, in both byte orders, plain and compressed, compared field by field
// with the FileDictionary it must give; names and labels in UTF-8,
// windows-1252 and a double-byte code page; very long strings read back from
// their segments; damaged records that only warn; encrypted files refused;
// and the same files through the classic interface, unchanged.
#include "modern/reader.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "kovaio16.h"
#include "modern/modern_test_support.h"
#include "tests/sysfile_builder.h"
#include "tests/test_support.h"

namespace kova_test {
namespace {

using kova::modern::Alignment;
using kova::modern::ColumnBuffer;
using kova::modern::Compression;
using kova::modern::FileDictionary;
using kova::modern::Measure;
using kova::modern::ReadOptions;
using kova::modern::Reader;
using kova::modern::Status;
using kova::modern::Variable;

// Each test builds a file as bytes, stores it with write() and opens it with open(). The files
// live under dir_, which belongs to the fixture, so the tests share no paths.
class ModernReaderTest : public ::testing::Test {
 protected:
  // The same name gives the same path again, so a test that still holds a reader on one file
  // passes another name for the next.
  std::string write(const Bytes& bytes, const std::string& name = "f.sys") {
    std::string p = dir_.path(name);
    writeFile(p, bytes);
    return p;
  }
  // This can only use EXPECT, since a gtest ASSERT needs a function returning void; callers
  // therefore check the pointer with ASSERT_TRUE before they use it. Tests that expect a refusal
  // call Reader::open directly, because a null reader counts as a failure here.
  std::unique_ptr<Reader> open(const std::string& path, const ReadOptions& options = ReadOptions()) {
    Status status;
    std::unique_ptr<Reader> r = Reader::open(path, options, &status);
    EXPECT_TRUE(r != nullptr) << status.code << " " << status.message;
    last_ = status;
    return r;
  }
  TempDir dir_;
  Status last_;
};

// A part of the text is enough, so the tests pin the record or the name that a warning mentions
// and not its wording.
bool hasWarning(const FileDictionary& d, const std::string& part) {
  for (const std::string& w : d.warnings)
    if (w.find(part) != std::string::npos) return true;
  return false;
}

// Streamed into failed checks, so that the log shows which warnings did come when the wanted one
// is absent.
std::string allWarnings(const FileDictionary& d) {
  std::string s;
  for (const std::string& w : d.warnings) s += w + "\n";
  return s;
}

// A failed ASSERT in here leaves only this function; the calling test goes on with its reads.
void expectEveryRecordDictionary(const FileDictionary& d, bool swap, bool compressed) {
  ASSERT_EQ(d.variables.size(), 11u);
  const char* names[] = {"Age", "HouseholdIncome", "HouseholdSize", "City", "Comment", "A",
                         "B",   "Q1",              "Q2",            "Q3",   "SEX"};
  // The short names do not follow from the long ones by cutting alone: HouseholdIncome and
  // HouseholdSize share their first eight letters, so the second one is HOUSEH_2.
  const char* shorts[] = {"AGE", "HOUSEHOL", "HOUSEH_2", "CITY", "COMMENT", "A", "B", "Q1", "Q2", "Q3", "SEX"};
  const std::int32_t widths[] = {0, 0, 0, 10, 300, 0, 0, 0, 0, 0, 1};
  // Slots are 8 bytes wide. City with 10 bytes takes two (3 and 4), and Comment takes 38, so A
  // starts at 5 + 38 = 43.
  const std::int32_t firstSlots[] = {0, 1, 2, 3, 5, 43, 44, 45, 46, 47, 48};
  for (std::size_t i = 0; i < 11; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(d.variables[i].name, names[i]);
    EXPECT_EQ(d.variables[i].shortName, shorts[i]);
    EXPECT_EQ(d.variables[i].width, widths[i]);
    EXPECT_EQ(d.variables[i].layout.firstSlot, firstSlots[i]);
  }
  const Variable& age = d.variables[0];
  EXPECT_EQ(age.label, kAgeLabel);
  EXPECT_EQ(age.print.type, 5);
  EXPECT_EQ(age.print.width, 8);
  EXPECT_EQ(age.print.decimals, 2);
  // Age has a range and a single value at the same time: LOWEST through 0, and 99 besides.
  EXPECT_TRUE(age.missing.hasRange);
  EXPECT_EQ(age.missing.low, -HUGE_VAL);  // -DBL_MAX at the low end is LOWEST
  EXPECT_EQ(age.missing.high, 0.0);
  EXPECT_EQ(age.missing.numbers, std::vector<double>{99.0});
  EXPECT_EQ(age.measure, Measure::Scale);
  EXPECT_EQ(age.displayWidth, 8);
  EXPECT_EQ(age.alignment, Alignment::Right);
  EXPECT_EQ(age.role, kova::VariableRole::Target);
  EXPECT_TRUE(age.attributes.empty());

  const Variable& income = d.variables[1];
  // No label at all is different from an empty label, hence the test on the optional itself.
  EXPECT_FALSE(income.label.has_value());
  EXPECT_FALSE(income.missing.hasRange);
  EXPECT_EQ(income.missing.numbers, (std::vector<double>{1.0, 2.0}));
  ASSERT_EQ(income.valueLabels.size(), 2u);
  EXPECT_EQ(income.valueLabels[0].number, 1.0);
  EXPECT_EQ(income.valueLabels[0].label, "low");
  EXPECT_EQ(income.valueLabels[1].number, 2.0);
  EXPECT_EQ(income.valueLabels[1].label, "high");
  EXPECT_EQ(income.role, kova::VariableRole::Input);
  ASSERT_EQ(income.attributes.size(), 1u);
  EXPECT_EQ(income.attributes[0].name, "Unit");
  EXPECT_EQ(income.attributes[0].values, std::vector<std::string>{"EUR"});
  EXPECT_EQ(income.displayWidth, 10);

  const Variable& size = d.variables[2];
  EXPECT_EQ(size.measure, Measure::Ordinal);
  EXPECT_EQ(size.alignment, Alignment::Center);
  EXPECT_EQ(size.displayWidth, 5);

  const Variable& city = d.variables[3];
  EXPECT_EQ(city.print.type, 1);
  EXPECT_EQ(city.print.width, 10);
  EXPECT_EQ(city.measure, Measure::Nominal);
  EXPECT_EQ(city.alignment, Alignment::Left);
  ASSERT_EQ(city.valueLabels.size(), 1u);
  // Value texts are expected without the blanks that would fill them up to the variable's width of
  // 10.
  EXPECT_EQ(city.valueLabels[0].text, "Paris");
  EXPECT_EQ(city.valueLabels[0].label, "capital");
  EXPECT_EQ(city.missing.texts, (std::vector<std::string>{"NONE", "N/A"}));

  const Variable& comment = d.variables[4];
  EXPECT_EQ(comment.label, kCommentLabel);
  EXPECT_EQ(comment.print.type, 1);
  // The joined variable shows the full width in both formats, though its segments are stored as
  // strings of 255 and 48 bytes.
  EXPECT_EQ(comment.print.width, 300);
  EXPECT_EQ(comment.write.width, 300);
  EXPECT_EQ(comment.layout.segments, 2);
  // The first segment of 255 bytes fills 32 slots and the second of 48 bytes fills 6, which makes
  // 38.
  EXPECT_EQ(comment.layout.slots, 38);
  EXPECT_EQ(comment.displayWidth, 40);  // the first segment's group; the second's is dropped
  EXPECT_EQ(comment.measure, Measure::Nominal);

  const Variable& b = d.variables[6];
  EXPECT_EQ(b.measure, Measure::Unknown);     // 7 is no measure
  EXPECT_EQ(b.alignment, Alignment::Right);   // 9 is no alignment: a number's default

  const Variable& sex = d.variables[10];
  EXPECT_EQ(sex.missing.texts, std::vector<std::string>{"x"});
  ASSERT_EQ(sex.valueLabels.size(), 2u);
  EXPECT_EQ(sex.valueLabels[0].text, "m");
  EXPECT_EQ(sex.valueLabels[0].label, "male");
  EXPECT_EQ(sex.valueLabels[1].text, "f");

  EXPECT_EQ(d.fileLabel, std::string("hand-made file"));
  EXPECT_EQ(d.creationDate, "05 Jan 96");
  EXPECT_EQ(d.creationTime, "14:03:09");
  EXPECT_EQ(d.encoding, "UTF-8");
  EXPECT_EQ(d.compression, compressed ? Compression::ByteCode : Compression::None);
  EXPECT_EQ(d.caseCount, 3);
  EXPECT_EQ(d.weightVariable, 1);
  ASSERT_EQ(d.fileAttributes.size(), 2u);
  EXPECT_EQ(d.fileAttributes[0].name, "Origin");
  EXPECT_EQ(d.fileAttributes[0].values, std::vector<std::string>{"survey 2024"});
  EXPECT_EQ(d.fileAttributes[1].name, "Tags");
  // The second value contains a quote itself, so a parser that ended the value at the first quote
  // would give "it".
  EXPECT_EQ(d.fileAttributes[1].values, (std::vector<std::string>{"a", "it's"}));
  EXPECT_EQ(d.documents, (std::vector<std::string>{"First document line", "second line"}));
  // The text is kept whole, with its line end, and is not split into sets.
  EXPECT_EQ(d.variableSets, std::string("Money= HouseholdIncome HouseholdSize\n"));
  EXPECT_EQ(d.productInfo, std::string("Converted from survey export\n"));
  // $colors names no variable of this file and is dropped; $yes and $likes
  // keep theirs, by the names of the model.
  ASSERT_EQ(d.mrSets.size(), 2u);
  EXPECT_EQ(d.mrSets[0].name, "$yes");
  EXPECT_EQ(d.mrSets[0].kind, kova::MrSetKind::MultipleDichotomy);
  EXPECT_EQ(d.mrSets[0].countedValue, "1");
  EXPECT_EQ(d.mrSets[0].variables, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(d.mrSets[1].name, "$likes");
  EXPECT_TRUE(d.mrSets[1].labelsFromCountedValues);
  EXPECT_EQ(d.mrSets[1].label, "Likes");
  EXPECT_EQ(d.mrSets[1].variables, (std::vector<std::string>{"Q1", "Q2", "Q3"}));
  // Dropping a set must not be silent: the warning has to name it.
  EXPECT_TRUE(hasWarning(d, "$colors")) << allWarnings(d);
  EXPECT_EQ(d.swapped, swap);
  EXPECT_EQ(d.caseSlots, kEveryRecordSlots);
}

// The tuple holds the byte order first (true for swapped), then the compression, and the test
// unpacks it in that order.
class EveryRecord : public ModernReaderTest, public ::testing::WithParamInterface<std::tuple<bool, bool>> {};

// After the dictionary, the same reader delivers all cases in one batch, goes back to case 1,
// reads one case, and then reads past the end. Each step starts from the position that the step
// before left, so their order matters.
TEST_P(EveryRecord, DictionaryFieldByFieldAndCasesInBothForms) {
  const bool swap = std::get<0>(GetParam()), compressed = std::get<1>(GetParam());
  auto r = open(write(everyRecordFile(swap, compressed)));
  ASSERT_TRUE(r);
  const FileDictionary& d = r->dictionary();
  expectEveryRecordDictionary(d, swap, compressed);

  // Every column in one batch; strings of CITY in the fixed form, COMMENT
  // and SEX as text.
  std::vector<double> num[8];
  // There is room for four cases where the file has three, so a batch that comes back short can be
  // told from a full one.
  for (auto& v : num) v.resize(4);
  // The column is 12 bytes wide for a variable of 10, which shows that the reader pads with blanks
  // up to the column's width and not just the variable's.
  std::vector<char> city(4 * 12);
  std::string comment, sex;
  // Text columns need one offset more than there are cases: value k runs from offset k up to
  // offset k + 1, so four cases take five entries.
  std::int64_t commentOff[5], sexOff[5];
  std::vector<ColumnBuffer> cols;
  // These are positions in the dictionary, where the joined Comment counts once. Their order must
  // match the expected[] array in the loop below.
  const int numeric[] = {0, 1, 2, 5, 6, 7, 8, 9};
  for (int i = 0; i < 8; ++i) {
    ColumnBuffer c;
    c.variable = numeric[i];
    // The column points into num[i], so these vectors must not be resized between here and the
    // last read.
    c.numbers = num[i].data();
    cols.push_back(c);
  }
  ColumnBuffer c;
  c.variable = 3;
  c.fixed = city.data();
  c.fixedWidth = 12;
  cols.push_back(c);
  // A fresh buffer drops the fixed pointer and width of CITY, which would otherwise stay set
  // beside the text fields.
  c = ColumnBuffer();
  c.variable = 4;
  c.text = &comment;
  c.offsets = commentOff;
  cols.push_back(c);
  c.variable = 10;
  c.text = &sex;
  c.offsets = sexOff;
  cols.push_back(c);

  std::int64_t got = -1;
  // Four cases are asked for and three exist: a short batch is a success, and the count tells how
  // many rows are filled.
  Status s = r->read(4, cols.data(), cols.size(), &got);
  ASSERT_TRUE(s.ok()) << s.message;
  ASSERT_EQ(got, 3);
  EXPECT_EQ(r->position(), 3);
  const auto cases = threeCases();
  for (std::size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const ModernCaseValues& e = cases[k];
    const double expected[] = {e.age, e.income, e.size, e.a, e.b, e.q1, e.q2, e.q3};
    // Comparing the bit patterns demands the exact double, so that not even a zero of the other
    // sign would pass.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(bitsOf(num[i][k]), bitsOf(expected[i])) << i;
    std::string fixed(city.data() + k * 12, 12);
    // The expected value is padded in the same way: a city of five letters is followed by seven
    // blanks.
    std::string want = e.city;
    want.resize(12, ' ');
    EXPECT_EQ(fixed, want);
    EXPECT_EQ(comment.substr(static_cast<std::size_t>(commentOff[k]),
                             static_cast<std::size_t>(commentOff[k + 1] - commentOff[k])),
              e.comment);
    EXPECT_EQ(sex.substr(static_cast<std::size_t>(sexOff[k]), static_cast<std::size_t>(sexOff[k + 1] - sexOff[k])),
              e.sex);
  }
  EXPECT_EQ(commentOff[0], 0);
  // Age of case 1 is system-missing in the file and has to arrive as the very value that the
  // classic interface returns for it.
  EXPECT_EQ(bitsOf(num[0][1]), bitsOf(KOVASYSMISVAL()));

  // Back to case 1, then one case.
  ASSERT_TRUE(r->seek(1).ok());
  EXPECT_EQ(r->position(), 1);
  // Emptied so that the comparison below sees nothing but the text of the next read.
  comment.clear();
  s = r->read(1, cols.data(), cols.size(), &got);
  ASSERT_TRUE(s.ok()) << s.message;
  EXPECT_EQ(got, 1);
  EXPECT_EQ(comment, "Hello");
  // Rows count from the start of the batch, not of the file: case 1 lands in row 0.
  EXPECT_EQ(num[1][0], 2.0);
  // The read above moved on to case 2, the last one, so a request for five gives one.
  s = r->read(5, cols.data(), cols.size(), &got);
  EXPECT_TRUE(s.ok());
  EXPECT_EQ(got, 1);
  // At the end of the data the status is still ok and the count is 0; that is how a caller's loop
  // knows to stop.
  s = r->read(5, cols.data(), cols.size(), &got);
  EXPECT_TRUE(s.ok());
  EXPECT_EQ(got, 0);
}

// Two flags give four files: native and swapped, each plain and compressed.
INSTANTIATE_TEST_SUITE_P(ByteOrderAndCompression, EveryRecord,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()));

// The classic interface sees the same file as it always has: short names,
// the segments as separate strings, the records it does not know skipped.
TEST_F(ModernReaderTest, ClassicInterfaceUnchangedOnTheSameFile) {
  for (bool swap : {false, true}) {
    SCOPED_TRACE(swap);
    std::string p = write(everyRecordFile(swap, true));
    std::int16_t h = -1;
    ASSERT_EQ(KOVAOPENREAD(p.c_str(), &h), RC_OK);
    std::int16_t count = 0;
    ASSERT_EQ(KOVAGETNUMBEROFVARIABLES(h, &count), RC_OK);
    // One more than the 11 variables of the modern dictionary, because the two segments of Comment
    // count separately here.
    EXPECT_EQ(count, 12);
    char name[9];
    std::int16_t type;
    ASSERT_EQ(KOVAGETVARINFO(h, 1, name, &type), RC_OK);
    EXPECT_STREQ(name, "HOUSEHOL");
    ASSERT_EQ(KOVAGETVARINFO(h, 4, name, &type), RC_OK);
    EXPECT_STREQ(name, "COMMENT");
    // For a string the type is its width in bytes, so the segments report 255 and 48.
    EXPECT_EQ(type, 255);
    ASSERT_EQ(KOVAGETVARINFO(h, 5, name, &type), RC_OK);
    EXPECT_STREQ(name, "COMMENT1");
    EXPECT_EQ(type, 48);
    VarHandle seg1, seg2;
    ASSERT_EQ(KOVAGETVARHANDLE(h, "COMMENT", &seg1), RC_OK);
    ASSERT_EQ(KOVAGETVARHANDLE(h, "COMMENT1", &seg2), RC_OK);
    ASSERT_EQ(KOVAREADCASERECORD(h), RC_OK);
    // Room for the longest segment, 255 bytes, and the terminating null.
    char value[256];
    ASSERT_EQ(KOVAGETVALUECHAR(h, seg1, value, sizeof value), RC_OK);
    EXPECT_EQ(std::string(value), std::string(255, 'x'));
    ASSERT_EQ(KOVAGETVALUECHAR(h, seg2, value, sizeof value), RC_OK);
    // The comment has 300 bytes, of which 255 are in the first segment. The other 45 leave 3
    // blanks in a segment of 48, and this interface keeps them.
    EXPECT_EQ(std::string(value), std::string(45, 'y') + "   ");
    std::int32_t cases = 0;
    EXPECT_EQ(KOVAGETNUMBEROFCASES(h, &cases), RC_OK);
    EXPECT_EQ(cases, 3);
    EXPECT_EQ(KOVACLOSEREAD(h), RC_OK);
  }
}

// Names and labels in three encodings, each named by 7/20, by the
// character code alone, or by the caller.
struct EncodingCase {
  const char* what;
  const char* recordName;   // null: no 7/20
  std::int32_t code;        // character code in 7/3
  // "override" is an ordinary name here, since C++ gives it a special meaning only in the
  // declaration of a member function or a class.
  const char* override;     // ReadOptions::encoding, or null
  std::string longName;     // in the file's bytes
  std::string label;        // in the file's bytes
  std::string value;        // a string value, in the file's bytes
  std::string utf8Name, utf8Label, utf8Value;
  // The spelling is that of the source which decided: the 7/20 text or the caller's name as given,
  // or a name derived from the character code.
  const char* encodingReported;
};

// Printed by its name (the bytes of the whole object include padding that
// was never set).
void PrintTo(const EncodingCase& e, std::ostream* os) { *os << e.what; }

class Encodings : public ModernReaderTest, public ::testing::WithParamInterface<EncodingCase> {};

TEST_P(Encodings, NamesLabelsAndValuesInUtf8) {
  const EncodingCase& e = GetParam();
  SysFile f;
  HeaderSpec h;
  h.caseCount = 1;
  // Three slots: one for the number V1 and two for the 16 bytes of S1.
  f.header(h, 3);
  f.var(0, "V1", &e.label);
  formattedVar(f, 16, "S1", stringFormat(16));
  // The same bytes serve as variable label and as value label, so that both kinds of record go
  // through the decoder. The 1 in the last list attaches the labels to V1.
  f.numericLabels({{1.0, e.label}}, {1});
  intInfoWithCode(f, e.code);
  f.floatInfo();
  textRecord(f, 13, "V1=" + e.longName);
  // The record that names the encoding comes after the names and labels it applies to, so they
  // cannot be decoded for good until it has been read.
  if (e.recordName) textRecord(f, 20, e.recordName);
  f.terminator();
  f.number(1.0);
  std::string v = e.value;
  // The padding is counted in the file's bytes, before any decoding, and fills exactly the two
  // slots written next.
  v.resize(16, ' ');
  f.text8(v.substr(0, 8)).text8(v.substr(8));
  ReadOptions o;
  if (e.override) o.encoding = e.override;
  auto r = open(write(f.bytes()), o);
  ASSERT_TRUE(r);
  const FileDictionary& d = r->dictionary();
  EXPECT_EQ(d.encoding, e.encodingReported);
  ASSERT_EQ(d.variables.size(), 2u);
  EXPECT_EQ(d.variables[0].name, e.utf8Name);
  EXPECT_EQ(d.variables[0].label, e.utf8Label);
  ASSERT_EQ(d.variables[0].valueLabels.size(), 1u);
  EXPECT_EQ(d.variables[0].valueLabels[0].label, e.utf8Label);
  std::string text;
  std::int64_t off[2];
  ColumnBuffer c;
  c.variable = 1;
  c.text = &text;
  c.offsets = off;
  std::int64_t got = 0;
  Status s = r->read(1, &c, 1, &got);
  ASSERT_TRUE(s.ok()) << s.message;
  ASSERT_EQ(got, 1);
  // The value comes back decoded and without its padding blanks.
  EXPECT_EQ(text, e.utf8Value);
}

// Literals such as "\xdf" "e" are split because a hex escape takes in every hex digit that
// follows, the letter e included. The expected texts are plain literals, so this source has to be
// compiled as UTF-8. In the last case the caller's GBK wins although record and character code
// agree on windows-1252.
INSTANTIATE_TEST_SUITE_P(
    ThreeEncodings, Encodings,
    ::testing::Values(
        EncodingCase{"utf8", "UTF-8", 65001, nullptr, "Größe", "Körpergröße", "Zürich",
                     "Größe", "Körpergröße", "Zürich", "UTF-8"},
        EncodingCase{"cp1252_by_code", nullptr, 1252, nullptr, "Gr\xf6\xdf" "e", "K\xf6rpergr\xf6\xdf" "e",
                     "Z\xfcrich", "Größe", "Körpergröße", "Zürich", "windows-1252"},
        // 7/20 wins over a character code that disagrees.
        EncodingCase{"cp1252_record_over_code", "WINDOWS-1252", 65001, nullptr, "Gr\xf6\xdf" "e",
                     "Gr\xf6\xdf" "e", "\xe9t\xe9", "Größe", "Größe", "été", "WINDOWS-1252"},
        // Shift_JIS: 0x5C ('\' in ASCII) as a second byte of a character.
        EncodingCase{"cp932", "windows-31j", 2, nullptr, "\x94\x4e\x97\xee", "\x95\x5c\x8e\xa6",
                     "\x94\x4e\x97\xee\x95\x5c", "年齢", "表示", "年齢表", "windows-31j"},
        EncodingCase{"gbk_by_caller", "windows-1252", 1252, "GBK", "\xd0\xd4\xb1\xf0", "\xd0\xd4\xb1\xf0",
                     "\xd0\xd4", "性别", "性别", "性", "GBK"}),
    [](const ::testing::TestParamInfo<EncodingCase>& i) { return std::string(i.param.what); });

// Strings of 300 and 32767 bytes read back from their segments, in both
// string forms, plain and compressed.
TEST_F(ModernReaderTest, VeryLongStringsFromTheirSegments) {
  // The first width needs two segments; the second needs 131, and the last ones of these hold no
  // text at all.
  for (std::int32_t w : {300, 32767}) {
    for (bool compressed : {false, true}) {
      SCOPED_TRACE(std::to_string(w) + (compressed ? " compressed" : ""));
      // Segments are counted by 252 bytes of width each, though each stores 255. For 300 this
      // gives 551 / 252 = 2, for 32767 it gives 33018 / 252 = 131.
      const std::int32_t n = (w + 251) / 252;
      // The last segment has what is left of the width: 300 - 252 = 48, or 32767 - 130 * 252 = 7.
      const std::int32_t last = w - (n - 1) * 252;
      // A full segment takes 32 slots, and the final 1 is for AFTER. A width of 300 gives 32 + 6 +
      // 1 = 39, a width of 32767 gives 4160 + 1 + 1 = 4162.
      const std::int32_t slots = (n - 1) * 32 + (last + 7) / 8 + 1;
      SysFile f;
      HeaderSpec h;
      h.compression = compressed ? 1 : 0;
      h.caseCount = 2;
      f.header(h, slots);
      for (std::int32_t k = 0; k < n; ++k) {
        // The names run LONG, LONG1, LONG2 and so on; with LONG130 they still fit into the eight
        // bytes of a short name.
        std::string name = k == 0 ? "LONG" : "LONG" + std::to_string(k);
        formattedVar(f, k + 1 < n ? 255 : last, name, stringFormat(k + 1 < n ? 255 : last));
      }
      f.var(0, "AFTER");
      intInfoWithCode(f, 65001);
      f.floatInfo();
      char tuple[32];
      std::snprintf(tuple, sizeof tuple, "LONG=%05d", w);
      // The length is passed because the text begins with a null byte, at which a string built
      // from the bare literal would end.
      textRecord(f, 14, std::string(tuple) + std::string("\0\t", 2));
      f.terminator();
      std::string values[2];
      // The alphabet repeats every 26 bytes, so segments joined after 252 or 256 bytes instead of
      // 255 would shift the letters and fail the comparison.
      for (std::int32_t i = 0; i < w; ++i) values[0].push_back(static_cast<char>('a' + i % 26));
      // A short value leaves nearly the whole width blank, and the reader has to trim across
      // segments to get it back.
      values[1] = "short one";
      Compressor z;
      for (int c = 0; c < 2; ++c) {
        std::string v = values[c];
        v.resize(static_cast<std::size_t>(w), ' ');
        std::string slotsBytes;
        for (std::int32_t k = 0; k < n; ++k) {
          // The text is cut every 255 bytes, not every 252 as in the count above.
          const std::size_t at = static_cast<std::size_t>(k) * 255;
          // With 32767 bytes the text ends in segment 128. Segment 129 would start at 32895, where
          // substr throws, so it and the one after it are written as blanks.
          std::string seg = at < v.size() ? v.substr(at, 255) : std::string();
          const std::int32_t segSlots = k + 1 < n ? 32 : (last + 7) / 8;
          // Filling up to whole slots adds the 256th byte of a full segment, which is no part of
          // the value and must not show up in the result.
          seg.resize(static_cast<std::size_t>(segSlots) * 8, ' ');
          slotsBytes += seg;
        }
        for (std::size_t i = 0; i < slotsBytes.size(); i += 8) {
          if (compressed) z.text(slotsBytes.substr(i, 8));
          else f.text8(slotsBytes.substr(i, 8));
        }
        // The number after the string comes out wrong if the reader counts the string's slots
        // wrongly.
        if (compressed) z.number(c + 7.0);
        else f.number(c + 7.0);
      }
      // One compressor runs through both cases, so its output is added once, after the last of
      // them.
      if (compressed) f.b().append(z.finish());
      auto r = open(write(f.bytes()));
      ASSERT_TRUE(r);
      const FileDictionary& d = r->dictionary();
      ASSERT_EQ(d.variables.size(), 2u) << allWarnings(d);
      EXPECT_EQ(d.variables[0].width, w);
      EXPECT_EQ(d.variables[0].layout.segments, n);
      // AFTER has the last slot of the case: 38 for the shorter string, 4161 for the longer.
      EXPECT_EQ(d.variables[1].layout.firstSlot, slots - 1);
      std::string text;
      std::int64_t off[3];
      std::vector<char> fixed(2 * static_cast<std::size_t>(w));
      double after[2];
      ColumnBuffer cols[3];
      cols[0].variable = 0;
      cols[0].text = &text;
      cols[0].offsets = off;
      // The same variable is asked for twice in one call, once as text and once in the fixed form.
      cols[1].variable = 0;
      cols[1].fixed = fixed.data();
      cols[1].fixedWidth = static_cast<std::size_t>(w);
      cols[2].variable = 1;
      cols[2].numbers = after;
      std::int64_t got = 0;
      Status s = r->read(2, cols, 3, &got);
      ASSERT_TRUE(s.ok()) << s.message;
      ASSERT_EQ(got, 2);
      EXPECT_EQ(text.substr(0, static_cast<std::size_t>(off[1])), values[0]);
      // With two cases the second value is everything from its offset on, so extra text behind it
      // would be noticed.
      EXPECT_EQ(text.substr(static_cast<std::size_t>(off[1])), values[1]);
      EXPECT_EQ(std::string(fixed.data(), static_cast<std::size_t>(w)), values[0]);
      std::string padded = values[1];
      padded.resize(static_cast<std::size_t>(w), ' ');
      EXPECT_EQ(std::string(fixed.data() + w, static_cast<std::size_t>(w)), padded);
      EXPECT_EQ(after[0], 7.0);
      EXPECT_EQ(after[1], 8.0);
    }
  }
}

// Damaged or strange records: each gives a warning and the file opens.
struct ToleranceCase {
  const char* what;
  void (*records)(SysFile&);
  const char* warning;  // part of one warning text
  void (*check)(const FileDictionary&);
};

class Tolerance : public ModernReaderTest, public ::testing::WithParamInterface<ToleranceCase> {};

// AGE numeric, COMMENT (255) + COMMENT1 (48), NAME string 8.
Bytes toleranceFile(void (*records)(SysFile&)) {
  SysFile f;
  HeaderSpec h;
  h.caseCount = 1;
  // 40 slots: AGE 1, COMMENT 32, COMMENT1 6 and NAME 1.
  f.header(h, 40);
  f.var(0, "AGE");
  formattedVar(f, 255, "COMMENT", stringFormat(255));
  formattedVar(f, 48, "COMMENT1", stringFormat(48));
  f.var(8, "NAME");
  intInfoWithCode(f, 2);
  f.floatInfo();
  // The records under test come after valid 7/3 and 7/4 records and before the terminator; a case
  // that writes 7/3 again adds a second one.
  records(f);
  f.terminator();
  f.number(3.0);
  // The single blank fills the 256th byte of the first segment, so that the 304 bytes make exactly
  // 38 slots.
  std::string seg = std::string(255, 'x') + " " + std::string(48, 'y');
  for (std::size_t i = 0; i < seg.size(); i += 8) f.text8(seg.substr(i, 8));
  f.text8("Ann");
  return f.bytes();
}

TEST_P(Tolerance, WarnsAndOpens) {
  const ToleranceCase& t = GetParam();
  auto r = open(write(toleranceFile(t.records)));
  ASSERT_TRUE(r);
  const FileDictionary& d = r->dictionary();
  EXPECT_TRUE(hasWarning(d, t.warning)) << allWarnings(d);
  t.check(d);
  // Reading a number afterwards proves that the reader passed over the odd record by its right
  // length and still finds the start of the data.
  double age;
  ColumnBuffer c;
  c.variable = 0;
  c.numbers = &age;
  std::int64_t got = 0;
  ASSERT_TRUE(r->read(1, &c, 1, &got).ok());
  EXPECT_EQ(got, 1);
  EXPECT_EQ(age, 3.0);
}

INSTANTIATE_TEST_SUITE_P(
    DamagedRecords, Tolerance,
    ::testing::Values(
        ToleranceCase{"long_names_damaged",
                      [](SysFile& f) {
                        // The length of 15 counts the 13 visible characters, the null and the tab.
                        // The record joins the two segments, which is why three variables are
                        // left.
                        textRecord(f, 14, std::string("COMMENT=00300\0\t", 15));
                        // Three entries are unusable: one without an equals sign, one for a
                        // variable that does not exist, and one with a name of 70 bytes. The good
                        // entry comes last, to show that the bad ones do not end the parsing.
                        textRecord(f, 13, "AGE\tNOSUCH=Other\tNAME=" + std::string(70, 'n') + "\tCOMMENT=Remark");
                      },
                      "7/13",
                      [](const FileDictionary& d) {
                        ASSERT_EQ(d.variables.size(), 3u);
                        EXPECT_EQ(d.variables[0].name, "AGE");
                        EXPECT_EQ(d.variables[1].name, "Remark");
                        EXPECT_EQ(d.variables[2].name, "NAME");
                      }},
        ToleranceCase{"very_long_string_mismatch",
                      [](SysFile& f) { textRecord(f, 14, std::string("COMMENT=00600\0\t", 15)); },
                      "7/14",
                      [](const FileDictionary& d) {
                        ASSERT_EQ(d.variables.size(), 4u);  // the segments stay separate strings
                        EXPECT_EQ(d.variables[1].width, 255);
                        EXPECT_EQ(d.variables[2].name, "COMMENT1");
                      }},
        ToleranceCase{"unknown_encoding_name",
                      [](SysFile& f) { textRecord(f, 20, "x-no-such-encoding"); },
                      "x-no-such-encoding",
                      [](const FileDictionary& d) { EXPECT_EQ(d.encoding, "windows-1252"); }},
        ToleranceCase{"display_params_wrong_count",
                      [](SysFile& f) { intRecord(f, 11, {1, 2, 3, 4, 5}); },
                      "7/11",
                      [](const FileDictionary& d) { EXPECT_EQ(d.variables[0].measure, Measure::Unknown); }},
        ToleranceCase{"case_count_wrong_size",
                      [](SysFile& f) { intRecord(f, 16, {1, 0, 5, 0}); },
                      "7/16",
                      [](const FileDictionary& d) { EXPECT_EQ(d.caseCount, 1); }},
        ToleranceCase{"empty_and_unknown_records",
                      [](SysFile& f) {
                        f.b().i32(7).i32(99).i32(0).i32(0);
                        textRecord(f, 98, "whatever");
                        // The text ends inside a quoted value. This is the record that must warn,
                        // since the check looks for 7/18.
                        textRecord(f, 18, "NAME:Broken('no end");
                      },
                      "7/18",
                      [](const FileDictionary& d) { EXPECT_EQ(d.variables.size(), 4u); }},
        ToleranceCase{"int_info_wrong_shape",
                      [](SysFile& f) { intRecord(f, 3, {7, 5, 0}); },
                      "7/3",
                      [](const FileDictionary& d) { EXPECT_EQ(d.variables.size(), 4u); }},
        ToleranceCase{"attributes_of_unknown_variable",
                      [](SysFile& f) { textRecord(f, 18, "Nobody:Unit('EUR'\n)/NAME:Unit('kg'\n)"); },
                      "Nobody",
                      [](const FileDictionary& d) {
                        ASSERT_EQ(d.variables.back().attributes.size(), 1u);
                        EXPECT_EQ(d.variables.back().attributes[0].values[0], "kg");
                      }},
        ToleranceCase{"long_string_labels_width_mismatch",
                      [](SysFile& f) {
                        binaryRecord(f, 21, [](ByteBuilder& p) {
                          // In order: length and text of the name, width, number of labels, then
                          // length and text of the value and of its label. The width says 10 where
                          // NAME has 8, so the labels are not attached.
                          p.i32(4).text("NAME", 4).i32(10).i32(1).i32(10).text("Ann", 10).i32(1).text("a", 1);
                        });
                      },
                      "7/21",
                      [](const FileDictionary& d) { EXPECT_TRUE(d.variables.back().valueLabels.empty()); }}),
    [](const ::testing::TestParamInfo<ToleranceCase>& i) { return std::string(i.param.what); });

// Names the long-name rules refuse are repaired; a duplicate long name
// keeps the short name.
TEST_F(ModernReaderTest, UnusableAndDuplicateNamesRepaired) {
  SysFile f;
  HeaderSpec h;
  f.header(h, 3);
  f.var(0, "X1");
  f.var(0, "X2");
  f.var(0, "X3");
  intInfoWithCode(f, 65001);
  f.floatInfo();
  // "total" equals "Total" when case is ignored, so X2 keeps its short name, while the entry after
  // it still applies.
  textRecord(f, 13, "X1=Total\tX2=total\tX3=Sum");
  f.terminator();
  auto r = open(write(f.bytes()));
  ASSERT_TRUE(r);
  const FileDictionary& d = r->dictionary();
  ASSERT_EQ(d.variables.size(), 3u);
  EXPECT_EQ(d.variables[0].name, "Total");
  EXPECT_EQ(d.variables[1].name, "X2");
  EXPECT_EQ(d.variables[2].name, "Sum");
}

// Old files put the first 8 bytes of a long string's missing values on its
// variable record: the classic open refuses them, this reader takes them.
TEST_F(ModernReaderTest, OldLongStringMissingValuesOnTheRecord) {
  SysFile f;
  HeaderSpec h;
  // A string of 12 bytes takes two slots.
  f.header(h, 2);
  // The two missing values stand on the variable record itself, though the string is longer than
  // the 8 bytes such a value can have there.
  f.var(12, "CODE", nullptr, 2, {}, {"NONE", "UNKNOWN"});
  intInfoWithCode(f, 65001);
  f.floatInfo();
  f.terminator();
  std::string p = write(f.bytes());
  auto r = open(p);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->dictionary().variables[0].missing.texts, (std::vector<std::string>{"NONE", "UNKNOWN"}));
  std::int16_t handle;
  // The classic interface is given the very same path, so the difference lies in the readers and
  // not in the file.
  EXPECT_EQ(KOVAOPENREAD(p.c_str(), &handle), RC_BAD_FILE);
}

TEST_F(ModernReaderTest, RefusalsSayWhy) {
  // The marker stands at byte 8, behind eight zero bytes, and is copied without a terminating
  // null; the rest is filler.
  Bytes enc(36, 0);
  std::memcpy(enc.data() + 8, "ENCRYPTED", 9);
  enc.resize(200, 0x5a);
  Status s;
  EXPECT_EQ(Reader::open(write(enc, "e.sys"), ReadOptions(), &s), nullptr);
  EXPECT_EQ(s.code, RC_BAD_FILE);
  EXPECT_NE(s.message.find("encrypted"), std::string::npos) << s.message;

  EXPECT_EQ(Reader::open(dir_.path("missing.sys"), ReadOptions(), &s), nullptr);
  // A file that cannot be opened has another code than one whose content is refused, so callers
  // can tell them apart.
  EXPECT_EQ(s.code, RC_OPEN_FAILED);

  // Bytes of a label that the encoding does not decode: an error naming the
  // variable, or U+FFFD when asked.
  SysFile f;
  HeaderSpec h;
  f.header(h, 1);
  // The byte 0xFF occurs nowhere in valid UTF-8, so this label cannot be decoded under code 65001.
  const std::string bad = "ab\xff";
  f.var(0, "V1", &bad);
  intInfoWithCode(f, 65001);
  f.floatInfo();
  f.terminator();
  std::string p = write(f.bytes(), "bad.sys");
  EXPECT_EQ(Reader::open(p, ReadOptions(), &s), nullptr);
  EXPECT_EQ(s.code, RC_BAD_FILE);
  EXPECT_NE(s.message.find("V1"), std::string::npos) << s.message;
  ReadOptions replace;
  replace.replaceUndecodable = true;
  auto r = open(p, replace);
  ASSERT_TRUE(r);
  // The last three bytes are U+FFFD in UTF-8: one replacement for the one bad byte, with the
  // letters before it kept.
  EXPECT_EQ(r->dictionary().variables[0].label, std::string("ab\xef\xbf\xbd"));
}

// Data that end inside a case: the cases before it are delivered (their
// numbers too, though they wait in the staging area), the error names the
// case; seeks beyond what a case number can be are refused.
TEST_F(ModernReaderTest, CutDataDeliversEarlierCasesAndNamesTheBadOne) {
  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed);
    Bytes bytes = everyRecordFile(false, compressed);
    // A plain case of 49 slots has 392 bytes, so a cut of 100 ends inside the third and last case.
    // The compressed data are much shorter, hence the smaller cut.
    bytes.resize(bytes.size() - (compressed ? 20 : 100));
    auto r = open(write(bytes));
    ASSERT_TRUE(r);
    double age[5] = {}, q3[5] = {};
    std::string comment;
    std::int64_t off[6];
    ColumnBuffer cols[3];
    cols[0].variable = 0;
    cols[0].numbers = age;
    cols[1].variable = 9;
    cols[1].numbers = q3;
    cols[2].variable = 4;
    cols[2].text = &comment;
    cols[2].offsets = off;
    std::int64_t got = -1;
    Status s = r->read(5, cols, 3, &got);
    EXPECT_EQ(s.code, RC_READ_FAILED) << s.message;
    EXPECT_NE(s.message.find("case 2"), std::string::npos) << s.message;
    // Error and count are valid together: the first two rows may be used although the status
    // reports a failure.
    ASSERT_EQ(got, 2);
    EXPECT_EQ(age[0], 1.5);
    EXPECT_EQ(bitsOf(age[1]), bitsOf(KOVASYSMISVAL()));
    EXPECT_EQ(q3[0], 0.0);
    EXPECT_EQ(q3[1], 1.0);
    // Taken from the offset to the end of the string, so that text left over from the broken case
    // 2 would show.
    EXPECT_EQ(comment.substr(static_cast<std::size_t>(off[1])), "Hello");
    EXPECT_EQ(r->seek(std::int64_t(1) << 40).code, RC_BAD_FILE);
    EXPECT_EQ(r->seek(-1).code, RC_BAD_FILE);
  }
}

// A zlib file reports its compression; a value too wide for a fixed column
// is an error naming the variable and the case.
TEST_F(ModernReaderTest, ZlibReportedAndFixedWidthOverflowNamed) {
  SysFile f;
  HeaderSpec h;
  // This header text goes with compression 2; the check below expects no warning about a mismatch
  // between the two.
  h.first24 = "$FL3@(#) KOVA DATA FILE";
  h.compression = 2;
  f.header(h, 1);
  f.var(0, "X");
  // The file ends after its dictionary: opening it and reporting the compression needs no
  // compressed data.
  f.floatInfo();
  f.terminator();
  auto r = open(write(f.bytes(), "z.sys"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->dictionary().compression, Compression::Zlib);
  EXPECT_FALSE(hasWarning(r->dictionary(), "magic")) << allWarnings(r->dictionary());

  SysFile g;
  HeaderSpec h2;
  g.header(h2, 1);
  g.var(8, "S");
  intInfoWithCode(g, 65001);
  g.floatInfo();
  g.terminator();
  g.text8("\xc3\xa4\xc3\xa4\xc3\xa4");  // three characters, six bytes
  // The first reader is released only after the new file has been written, so that file has a name
  // of its own.
  r = open(write(g.bytes(), "w.sys"));
  ASSERT_TRUE(r);
  char out[4];
  ColumnBuffer c;
  c.variable = 0;
  c.fixed = out;
  // The width counts bytes, not characters: three characters would seem to fit into 4, but their
  // six bytes do not.
  c.fixedWidth = 4;
  std::int64_t got = -1;
  Status s = r->read(1, &c, 1, &got);
  EXPECT_EQ(s.code, RC_BUFFER_TOO_SMALL);
  EXPECT_NE(s.message.find("case 0, variable S"), std::string::npos) << s.message;
  // The failing case is the first one, so no case counts as delivered.
  EXPECT_EQ(got, 0);
}

}  // namespace
}  // namespace kova_test

// Variable attributes read back from files: files written here and files
// made by hand as another machine would write them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/constants.h"
#include "kovaio16.h"
#include "platform/memory.h"
#include "tests/test_support.h"

namespace kova_test {
namespace {

ByteBuilder& varRecord(ByteBuilder& b, std::int32_t type, std::int32_t label, std::int32_t code,
                       std::int32_t print, std::int32_t write, const std::string& name) {
  // Label text and missing values are not part of this helper. A caller that passes a nonzero
  // label or code has to append them itself, label first.
  return b.i32(2).i32(type).i32(label).i32(code).i32(print).i32(write).text(name, 8);
}

// The 176-byte header of a hand-made file.
ByteBuilder& header(ByteBuilder& b, std::int32_t layout, std::int32_t caseSize,
                    std::int32_t weight) {
  // The pieces add up to the full header: 4 + 60 + 5 * 4 + 8 + 9 + 8 + 64 + 3 = 176 bytes.
  // Changing the length of one of them moves everything behind it.
  b.text("$FL2", 4).text("@(#) KOVA DATA FILE some other machine", 60);
  b.i32(layout).i32(caseSize).i32(0).i32(weight).i32(0).f64(100.0);
  return b.text("01 Jan 99", 9).text("12:00:00", 8).text("hand made", 64).zeros(3);
}

// An extension record opens with 7, a subtype, the element size and the element count. Here
// subtype 3 carries eight 4-byte integers.
ByteBuilder& intInfo(ByteBuilder& b) {
  b.i32(7).i32(3).i32(4).i32(8);
  for (std::int32_t v : {1, 2, 3, 4, 5, 6, 7, 8}) b.i32(v);
  return b;
}

// Subtype 4 carries three 8-byte doubles. Their order matters: highest comes before lowest, both
// in the record and in the parameters.
ByteBuilder& floatInfo(ByteBuilder& b, double sysmis, double highest, double lowest) {
  return b.i32(7).i32(4).i32(8).i32(3).f64(sysmis).f64(highest).f64(lowest);
}

// Ends the dictionary: 999 followed by a filler integer.
ByteBuilder& terminator(ByteBuilder& b) { return b.i32(999).i32(0); }

class ReadAttributesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kova::seam::resetAllocations();
    baseline_ = kova::seam::liveBlocks();
  }
  // The handle is closed before the blocks are counted, because an open file still holds its
  // dictionary.
  void TearDown() override {
    if (h_ >= 0) {
      EXPECT_EQ(KOVACLOSEREAD(h_), RC_OK);
    }
    EXPECT_EQ(kova::seam::liveBlocks(), baseline_);
  }
  std::int16_t open(const Bytes& bytes) {
    writeFile(dir_.path("in.kov"), bytes);
    std::int16_t rc = KOVAOPENREAD(dir_.path("in.kov").c_str(), &h_);
    // A failed open leaves nothing to close, and -1 tells TearDown so.
    if (rc != RC_OK) h_ = -1;
    return rc;
  }
  void missing(const char* name, std::int16_t* code, double v[3]) {
    // A fatal assertion returns only from this helper, not from the test that called it, so the
    // checks behind the call still run.
    ASSERT_EQ(KOVAGETVARNMISSINGVALUES(h_, name, code, &v[0], &v[1], &v[2]), RC_OK) << name;
  }

  TempDir dir_;
  std::int16_t h_ = -1;
  long baseline_ = 0;
};

TEST_F(ReadAttributesTest, WrittenFileReadsBack) {
  std::string path = dir_.path("w.kov");
  std::int16_t w = -1;
  ASSERT_EQ(KOVAOPENWRITE(path.c_str(), &w), RC_OK);
  ASSERT_EQ(KOVASETVARNAME(w, "NAME", 10), RC_OK);
  ASSERT_EQ(KOVASETVARNAME(w, "AGE", 0), RC_OK);
  ASSERT_EQ(KOVASETVARNAME(w, "CODE", 2), RC_OK);
  ASSERT_EQ(KOVASETVARNAME(w, "INCOME", 0), RC_OK);
  std::string long300(300, 'L');
  // The warning does not mean refusal: the first 256 characters are stored and come back below.
  ASSERT_EQ(KOVASETVARLABEL(w, "AGE", long300.c_str()), RC_W_VAR_LABEL_TRUNCATED);
  ASSERT_EQ(KOVASETVARLABEL(w, "NAME", "Full name"), RC_OK);
  ASSERT_EQ(KOVASETVARPRINTFORMAT(w, "AGE", 5, 0, 3), RC_OK);
  ASSERT_EQ(KOVASETVARWRITEFORMAT(w, "AGE", 17, 1, 7), RC_OK);
  ASSERT_EQ(KOVASETVARPRINTFORMAT(w, "NAME", 2, 0, 20), RC_OK);
  ASSERT_EQ(KOVASETVARNMISSINGVALUES(w, "AGE", -3, 0, 17, 99), RC_OK);
  // Code -2 is a range from the first value to the second. With the lowest value as its start it
  // is open at the bottom.
  ASSERT_EQ(KOVASETVARNMISSINGVALUES(w, "INCOME", -2, kova::lowestValue(), 0, 0), RC_OK);
  ASSERT_EQ(KOVASETVARCMISSINGVALUES(w, "CODE", 2, "X", "  ", nullptr), RC_OK);
  ASSERT_EQ(KOVASETCASEWEIGHTVAR(w, "INCOME"), RC_OK);
  ASSERT_EQ(KOVACOMMITHEADER(w), RC_OK);
  ASSERT_EQ(KOVACLOSEWRITE(w), RC_OK);

  ASSERT_EQ(KOVAOPENREAD(path.c_str(), &h_), RC_OK);
  char buf[300];
  std::int16_t len = 0;
  EXPECT_EQ(KOVAGETVARLABELLONG(h_, "AGE", buf, 300, &len), RC_OK);
  EXPECT_EQ(len, 256);
  EXPECT_EQ(std::string(buf), long300.substr(0, 256));
  EXPECT_EQ(KOVAGETVARLABEL(h_, "NAME", buf), RC_OK);
  EXPECT_STREQ(buf, "Full name");
  EXPECT_EQ(KOVAGETVARLABEL(h_, "CODE", buf), RC_W_NO_LABEL);

  std::int16_t t, d, wd;
  EXPECT_EQ(KOVAGETVARPRINTFORMAT(h_, "AGE", &t, &d, &wd), RC_OK);
  EXPECT_EQ((std::vector<int>{t, d, wd}), (std::vector<int>{5, 0, 3}));
  EXPECT_EQ(KOVAGETVARWRITEFORMAT(h_, "AGE", &t, &d, &wd), RC_OK);
  EXPECT_EQ((std::vector<int>{t, d, wd}), (std::vector<int>{17, 1, 7}));
  EXPECT_EQ(KOVAGETVARPRINTFORMAT(h_, "NAME", &t, &d, &wd), RC_OK);
  EXPECT_EQ((std::vector<int>{t, d, wd}), (std::vector<int>{2, 0, 20}));
  EXPECT_EQ(KOVAGETVARWRITEFORMAT(h_, "INCOME", &t, &d, &wd), RC_OK);
  // INCOME was given no write format, so this is the default of a numeric variable: type 5, two
  // decimals, width 8.
  EXPECT_EQ((std::vector<int>{t, d, wd}), (std::vector<int>{5, 2, 8}));

  std::int16_t code;
  double v[3];
  missing("AGE", &code, v);
  EXPECT_EQ(code, -3);
  EXPECT_EQ((std::vector<double>{v[0], v[1], v[2]}), (std::vector<double>{0, 17, 99}));
  missing("INCOME", &code, v);
  EXPECT_EQ(code, -2);
  // Compares the bit pattern, which is stricter than comparing the numbers and shows that no
  // rounding took place on the way.
  EXPECT_EQ(kova::bitsOfDouble(v[0]), kova::kLowestBits);
  EXPECT_EQ(v[1], 0);
  char b1[9], b2[9], b3[9];
  EXPECT_EQ(KOVAGETVARCMISSINGVALUES(h_, "CODE", &code, b1, b2, b3), RC_OK);
  EXPECT_EQ(code, 2);
  // Values come back at the width of the variable: CODE is 2 wide, so "X" gains one blank.
  EXPECT_STREQ(b1, "X ");
  EXPECT_STREQ(b2, "  ");
  // NAME is 10 wide, and string missing values exist only for variables of up to 8 characters.
  EXPECT_EQ(KOVAGETVARCMISSINGVALUES(h_, "NAME", &code, b1, b2, b3), RC_NEEDS_SHORT_STRING);

  char weight[9];
  EXPECT_EQ(KOVAGETCASEWEIGHTVAR(h_, weight), RC_OK);
  EXPECT_STREQ(weight, "INCOME");
  // The setters refuse on a read handle.
  EXPECT_EQ(KOVASETVARLABEL(h_, "AGE", "x"), RC_NOT_WRITE_MODE);
}

// A file of another machine, in both byte orders: its extreme values differ
// from ours, and ranges ending in them are open-ended.
TEST_F(ReadAttributesTest, OtherMachinesExtremesBecomeOurs) {
  const double lo = -1e300, hi = 1e300;
  // The same file is built once in each byte order, and both must give the same answers.
  for (bool swap : {false, true}) {
    SCOPED_TRACE(swap);
    ByteBuilder b(swap);
    header(b, 2, 4, 0);
    varRecord(b, 0, 0, -2, 0x050802, 0x050802, "LOW").f64(lo).f64(10);
    varRecord(b, 0, 0, -2, 0x050802, 0x050802, "HIGH").f64(5).f64(hi);
    // The first two values are the range and the third is a single value. Only the range ends are
    // translated, which is why v[2] is still lo below.
    varRecord(b, 0, 0, -3, 0x050802, 0x050802, "BOTH").f64(lo).f64(hi).f64(lo);
    // Code 3 means three single values. Although two of them equal the extremes of the other
    // machine, they must come back unchanged.
    varRecord(b, 0, 0, 3, 0x050802, 0x050802, "DISC").f64(lo).f64(hi).f64(1.25);
    intInfo(b);
    // Tells the reader which values the writing machine used as its extremes. Without this record
    // lo and hi would be ordinary numbers. It stands behind the variables, so the ranges can be
    // translated only after it has been read.
    floatInfo(b, -2e300, hi, lo);
    terminator(b);
    ASSERT_EQ(open(b.bytes()), RC_OK);
    std::int16_t code;
    double v[3];
    missing("LOW", &code, v);
    EXPECT_EQ(code, -2);
    EXPECT_EQ(v[0], kova::lowestValue());
    EXPECT_EQ(v[1], 10);
    missing("HIGH", &code, v);
    EXPECT_EQ(v[0], 5);
    EXPECT_EQ(v[1], kova::highestValue());
    missing("BOTH", &code, v);
    EXPECT_EQ(code, -3);
    EXPECT_EQ(v[0], kova::lowestValue());
    EXPECT_EQ(v[1], kova::highestValue());
    EXPECT_EQ(v[2], lo);
    missing("DISC", &code, v);
    EXPECT_EQ(code, 3);
    EXPECT_EQ((std::vector<double>{v[0], v[1], v[2]}), (std::vector<double>{lo, hi, 1.25}));
    EXPECT_EQ(KOVACLOSEREAD(h_), RC_OK);
    // The handle is closed already, so TearDown must not close it a second time after the last
    // pass.
    h_ = -1;
  }
}

// Counterpart of the test above: no subtype 4 record names the extremes, so -1e300 and 1e300 are
// taken as plain range ends.
TEST_F(ReadAttributesTest, WithoutFloatInfoRangesStayAsStored) {
  const double lo = -1e300, hi = 1e300;
  ByteBuilder b;
  header(b, 2, 1, 0);
  varRecord(b, 0, 0, -2, 0x050802, 0x050802, "R").f64(lo).f64(hi);
  intInfo(b);
  terminator(b);
  ASSERT_EQ(open(b.bytes()), RC_OK);
  std::int16_t code;
  double v[3];
  missing("R", &code, v);
  EXPECT_EQ(v[0], lo);
  EXPECT_EQ(v[1], hi);
}

TEST_F(ReadAttributesTest, LabelsNamesAndWeightOfAHandMadeFile) {
  ByteBuilder b;
  // Slots count from 1: AGE has slot 1, the string has 2 and 3, "lower" has 4 and V2 has 5, which
  // gives the case size of 5.
  header(b, 2, 5, 2);  // the weight index points at the string
  // The label is longer than the 256 characters kept. The file still opens with RC_OK, and the
  // query below reports a length of 256.
  varRecord(b, 0, 1, 0, 0x050802, 0x050802, "AGE").i32(300).text(std::string(300, 'a'), 300);
  varRecord(b, 9, 0, 0, 0x010900, 0x010900, "3RD");
  varRecord(b, -1, 0, 0, 0x010900, 0x010900, "");
  varRecord(b, 0, 1, 1, 0x050802, 0x050802, "lower").i32(5).text("Hello", 8).f64(7);
  varRecord(b, 0, 0, 0, 0x050802, 0x050802, "V2");
  intInfo(b);
  terminator(b);
  ASSERT_EQ(open(b.bytes()), RC_OK);
  std::int16_t n = 0;
  char** names = nullptr;
  std::int16_t* types = nullptr;
  ASSERT_EQ(KOVAGETVARNAMES(h_, &n, &names, &types), RC_OK);
  std::vector<std::string> got(names, names + n);
  // Unusable names are replaced by V and the position among the variables, not the slot: "lower"
  // sits in slot 4 but is the third variable, so it becomes V3. "3RD" would become V2, but a later
  // variable really has that name, so an A is appended.
  EXPECT_EQ(got, (std::vector<std::string>{"AGE", "V2A", "V3", "V2"}));
  EXPECT_EQ(KOVAFREEVARNAMES(names, types, n), RC_OK);
  char buf[300];
  std::int16_t len = 0;
  EXPECT_EQ(KOVAGETVARLABELLONG(h_, "AGE", buf, 300, &len), RC_OK);
  EXPECT_EQ(len, 256);
  EXPECT_EQ(KOVAGETVARLABEL(h_, "V3", buf), RC_OK);
  EXPECT_STREQ(buf, "Hello");
  std::int16_t code;
  double v[3];
  missing("V3", &code, v);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(v[0], 7);
  char weight[9] = "junk";
  // A string cannot be a weight. The bad index does not stop the file from opening; it shows only
  // in this query, which also empties the buffer.
  EXPECT_EQ(KOVAGETCASEWEIGHTVAR(h_, weight), RC_BAD_WEIGHT_VAR);
  EXPECT_STREQ(weight, "");
  std::int16_t count = 0;
  EXPECT_EQ(KOVAGETNUMBEROFVARIABLES(h_, &count), RC_OK);
  EXPECT_EQ(count, 4);
  char name[9];
  std::int16_t type = 0;
  // The index counts variables from 0, so 1 is the string, reported under its replacement name and
  // with its width 9 as the type.
  EXPECT_EQ(KOVAGETVARINFO(h_, 1, name, &type), RC_OK);
  EXPECT_STREQ(name, "V2A");
  EXPECT_EQ(type, 9);
}

// In layout 1 a label has no length in front of it and takes a fixed 40 bytes. The trailing blanks
// must go, while a label that fills the 40 bytes stays whole.
TEST_F(ReadAttributesTest, OldLayoutLabels) {
  ByteBuilder b;
  header(b, 1, 2, 0);
  varRecord(b, 0, 1, 0, 0x050802, 0x050802, "A").text("Forty character label", 40);
  varRecord(b, 0, 1, 0, 0x050802, 0x050802, "B").text(std::string(40, 'x'), 40);
  intInfo(b);
  terminator(b);
  ASSERT_EQ(open(b.bytes()), RC_OK);
  char buf[121];
  EXPECT_EQ(KOVAGETVARLABEL(h_, "A", buf), RC_OK);
  EXPECT_STREQ(buf, "Forty character label");
  EXPECT_EQ(KOVAGETVARLABEL(h_, "B", buf), RC_OK);
  EXPECT_EQ(std::string(buf), std::string(40, 'x'));
}

TEST_F(ReadAttributesTest, BrokenVariableRecordsRefuseTheFile) {
  auto file = [](auto vars) {
    ByteBuilder b;
    header(b, 2, 2, 0);
    vars(b);
    intInfo(b);
    terminator(b);
    return b.bytes();
  };
  // The faults in order: a width above the limit of 255, missing values on a string wider than 8,
  // a 9-wide string without its second slot, and a negative label length.
  Bytes cases[] = {
      file([](ByteBuilder& b) { varRecord(b, 256, 0, 0, 0, 0, "A"); }),
      file([](ByteBuilder& b) { varRecord(b, 9, 0, 1, 0, 0, "A").text("x", 8); }),
      file([](ByteBuilder& b) { varRecord(b, 9, 0, 0, 0, 0, "A"); }),  // continuation missing
      file([](ByteBuilder& b) { varRecord(b, 0, 1, 0, 0, 0, "A").i32(-5); }),
  };
  for (const Bytes& c : cases) {
    std::int16_t rc = open(c);
    EXPECT_EQ(rc, RC_BAD_FILE);
    // Runs only if a broken file was accepted. Closing it keeps the next open from overwriting a
    // live handle.
    if (rc == RC_OK) {
      KOVACLOSEREAD(h_);
      h_ = -1;
    }
  }
}

}  // namespace
}  // namespace kova_test

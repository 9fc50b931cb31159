// Variable attributes through the exported setters and getters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "core/constants.h"
#include "dictionary/dictionary_fixture.h"
#include "dictionary/var_names.h"

namespace kova_test {
namespace {

// Gives each test two numeric variables and strings of 3, 8 and 9 characters, so the widest string
// that may have missing values and the first that may not are both at hand.
class AttributesTest : public WriteHandleTest {
 protected:
  void SetUp() override {
    // The base part must run first, because the definitions below use the handle it opens.
    WriteHandleTest::SetUp();
    ASSERT_EQ(KOVASETVARNAME(h_, "N", 0), RC_OK);
    ASSERT_EQ(KOVASETVARNAME(h_, "S3", 3), RC_OK);
    ASSERT_EQ(KOVASETVARNAME(h_, "S8", 8), RC_OK);
    ASSERT_EQ(KOVASETVARNAME(h_, "S9", 9), RC_OK);
    ASSERT_EQ(KOVASETVARNAME(h_, "M", 0), RC_OK);
  }
  // The name goes straight to findVar without being normalized and the result is dereferenced
  // unchecked, so it must be a defined variable in its stored form.
  kova::VarEntry& var(const char* name) { return *kova::findVar(ctx().dict.vars, name); }
};

TEST_F(AttributesTest, SettersShareThePreamble) {
  // Every argument apart from the handle is valid, so a refusal can only come from the handle or
  // its state. A braced list evaluates its elements in order, which keeps each result at a fixed
  // place.
  auto all = [&](std::int16_t h) {
    return std::vector<std::int16_t>{
        KOVASETVARLABEL(h, "N", "x"),
        KOVASETVARPRINTFORMAT(h, "N", 5, 2, 8),
        KOVASETVARWRITEFORMAT(h, "N", 5, 2, 8),
        KOVASETVARNMISSINGVALUES(h, "N", 1, 1, 0, 0),
        KOVASETVARCMISSINGVALUES(h, "S3", 1, "A", nullptr, nullptr),
        KOVASETCASEWEIGHTVAR(h, "N"),
    };
  };
  EXPECT_EQ(all(-1), std::vector<std::int16_t>(6, RC_BAD_HANDLE));
  EXPECT_EQ(all(20), std::vector<std::int16_t>(6, RC_BAD_HANDLE));
  // The state is set by hand, so the guard is tested without a real commit.
  ctx().committed = 1;
  EXPECT_EQ(all(h_), std::vector<std::int16_t>(6, RC_HEADER_COMMITTED));
  // The committed flag is still 1 here, yet the mode is what gets reported: the mode is checked
  // first.
  ctx().mode = kova::kModeRead;
  EXPECT_EQ(all(h_), std::vector<std::int16_t>(6, RC_NOT_WRITE_MODE));
  ctx().mode = kova::kModeAppend;
  EXPECT_EQ(all(h_), std::vector<std::int16_t>(6, RC_NOT_WRITE_MODE));
  // Nothing was changed by the refused calls; the getters answer in any mode.
  char label[121];
  // The handle is still marked as committed and in append mode, so these calls also show that the
  // getters do not depend on either.
  EXPECT_EQ(KOVAGETVARLABEL(h_, "N", label), RC_W_NO_LABEL);
  std::int16_t t, d, w;
  EXPECT_EQ(KOVAGETVARPRINTFORMAT(h_, "N", &t, &d, &w), RC_OK);
  char weight[9];
  EXPECT_EQ(KOVAGETCASEWEIGHTVAR(h_, weight), RC_W_NO_WEIGHT_VAR);
  // With the state restored the same six calls succeed, which shows that the refusals above did
  // not come from their arguments.
  ctx().mode = kova::kModeWrite;
  ctx().committed = 0;
  EXPECT_EQ(all(h_), std::vector<std::int16_t>(6, RC_OK));
}

// One table drives all eleven functions, which therefore have to agree on the code for each bad
// name. A leading blank and a ninth character are faults of form, while 1X passes the form check
// and is merely not found.
TEST_F(AttributesTest, NameErrorsOfEveryFunction) {
  std::int16_t t, d, w, code, count;
  double v1, v2, v3;
  char buf[257], b1[9], b2[9], b3[9];
  for (auto [name, rc] : {std::pair<const char*, std::int16_t>{" N", RC_BAD_VAR_NAME},
                          {"ABCDEFGHI", RC_BAD_VAR_NAME},
                          {"NOPE", RC_NO_SUCH_VARIABLE},
                          {"1X", RC_NO_SUCH_VARIABLE}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(KOVASETVARLABEL(h_, name, "x"), rc);
    EXPECT_EQ(KOVASETVARPRINTFORMAT(h_, name, 5, 2, 8), rc);
    EXPECT_EQ(KOVASETVARWRITEFORMAT(h_, name, 5, 2, 8), rc);
    // The missing code and the count in these calls are valid on purpose: a bad one could be
    // reported ahead of an unknown name.
    EXPECT_EQ(KOVASETVARNMISSINGVALUES(h_, name, 1, 1, 0, 0), rc);
    EXPECT_EQ(KOVASETVARCMISSINGVALUES(h_, name, 1, "A", nullptr, nullptr), rc);
    EXPECT_EQ(KOVASETCASEWEIGHTVAR(h_, name), rc);
    EXPECT_EQ(KOVAGETVARLABEL(h_, name, buf), rc);
    EXPECT_EQ(KOVAGETVARPRINTFORMAT(h_, name, &t, &d, &w), rc);
    EXPECT_EQ(KOVAGETVARWRITEFORMAT(h_, name, &t, &d, &w), rc);
    EXPECT_EQ(KOVAGETVARNMISSINGVALUES(h_, name, &code, &v1, &v2, &v3), rc);
    EXPECT_EQ(KOVAGETVARCMISSINGVALUES(h_, name, &count, b1, b2, b3), rc);
  }
  // The lowercase form of a name is found.
  EXPECT_EQ(KOVASETVARLABEL(h_, "n  ", "found"), RC_OK);
  // The label was set under a lowercase name with trailing blanks and is read back without them;
  // both forms lead to the variable N.
  EXPECT_EQ(KOVAGETVARLABEL(h_, "n", buf), RC_OK);
  EXPECT_STREQ(buf, "found");
}

TEST_F(AttributesTest, LabelsAreCutToTheBuffer) {
  std::string s300;
  // The letters run through the alphabet, so a copy that starts at the wrong place would not
  // compare equal.
  for (int i = 0; i < 300; ++i) s300 += static_cast<char>('a' + i % 26);
  // The text is cut once here, when it is stored, and may be cut again by each getter to the size
  // of its buffer.
  EXPECT_EQ(KOVASETVARLABEL(h_, "N", s300.c_str()), RC_W_VAR_LABEL_TRUNCATED);

  char buf[300];
  // The filler shows which bytes a call has written and makes a forgotten terminator visible.
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(KOVAGETVARLABEL(h_, "N", buf), RC_OK);
  // The short getter's fixed buffer of 121 leaves 120 characters.
  EXPECT_EQ(std::string(buf), s300.substr(0, 120));

  std::int16_t len = -1;
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(KOVAGETVARLABELLONG(h_, "N", buf, 257, &len), RC_OK);
  // A length of 257 leaves room for 256 characters, and all of them are filled, so at least that
  // much of the text was stored.
  EXPECT_EQ(len, 256);
  EXPECT_EQ(std::string(buf), s300.substr(0, 256));

  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(KOVAGETVARLABELLONG(h_, "N", buf, 5, &len), RC_OK);  // cut without a warning
  EXPECT_EQ(len, 4);
  EXPECT_STREQ(buf, "abcd");
  // Four letters and the terminator take bytes 0 to 4; byte 5 is the first that must stay
  // untouched.
  EXPECT_EQ(buf[5], '#');

  std::memset(buf, '#', sizeof buf);
  // With a length of 1 the room is 0, so only the terminator is written.
  EXPECT_EQ(KOVAGETVARLABELLONG(h_, "N", buf, 1, &len), RC_OK);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(buf[0], '\0');
  EXPECT_EQ(buf[1], '#');

  // A buffer length below 1 writes nothing at all.
  for (std::int16_t n : {0, -1, -32768}) {
    std::memset(buf, '#', sizeof buf);
    len = -1;
    // The variable has a label, so the call succeeds although nothing can be copied, and the
    // reported length is 0.
    EXPECT_EQ(KOVAGETVARLABELLONG(h_, "N", buf, n, &len), RC_OK);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(buf[0], '#');
  }
  // The length pointer may be absent.
  EXPECT_EQ(KOVAGETVARLABELLONG(h_, "N", buf, 3, nullptr), RC_OK);
  EXPECT_STREQ(buf, "ab");
}

TEST_F(AttributesTest, LabelFailuresStillTerminateTheBuffer) {
  ASSERT_EQ(KOVASETVARLABEL(h_, "N", "Some label"), RC_OK);
  char buf[50];
  std::int16_t len;
  // A handle of 0 in the table is replaced by the fixture's own handle, which is not known until
  // the test runs; the other handles are used as they stand.
  struct Case {
    std::int16_t handle;
    const char* name;
    std::int16_t rc;
  } cases[] = {{-1, "N", RC_BAD_HANDLE},
               {20, "N", RC_BAD_HANDLE},
               {0, " N", RC_BAD_VAR_NAME},
               {0, "NOPE", RC_NO_SUCH_VARIABLE},
               {0, "M", RC_W_NO_LABEL}};
  for (const Case& c : cases) {
    std::int16_t h = c.handle == 0 ? h_ : c.handle;
    std::memset(buf, '#', sizeof buf);
    // Starting from 99 proves that the call itself stores the 0.
    len = 99;
    EXPECT_EQ(KOVAGETVARLABELLONG(h, c.name, buf, 50, &len), c.rc) << c.name;
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(len, 0);
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(KOVAGETVARLABEL(h, c.name, buf), c.rc) << c.name;
    EXPECT_EQ(buf[0], '\0');
  }
  // An empty text removes the label.
  EXPECT_EQ(KOVASETVARLABEL(h_, "N", ""), RC_OK);
  // The flag and the pointer are cleared together; the getter treats either one as no label.
  EXPECT_EQ(var("N").hasLabel, 0);
  EXPECT_EQ(var("N").label, nullptr);
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(KOVAGETVARLABEL(h_, "N", buf), RC_W_NO_LABEL);
  EXPECT_STREQ(buf, "");
}

TEST_F(AttributesTest, LabelAllocationFailureKeepsTheOldLabel) {
  ASSERT_EQ(KOVASETVARLABEL(h_, "N", "old"), RC_OK);
  // Taken while the old label is stored, so an equal count later means that the old block was kept
  // and no new one was leaked.
  long live = kova::seam::liveBlocks();
  // Makes the next allocation fail, which is the one for the new label.
  kova::seam::failAllocation(1);
  EXPECT_EQ(KOVASETVARLABEL(h_, "N", "new"), RC_OUT_OF_MEMORY);
  kova::seam::resetAllocations();
  EXPECT_EQ(kova::seam::liveBlocks(), live);
  char buf[121];
  EXPECT_EQ(KOVAGETVARLABEL(h_, "N", buf), RC_OK);
  EXPECT_STREQ(buf, "old");
  // A variable without a label stays without one.
  kova::seam::failAllocation(1);
  EXPECT_EQ(KOVASETVARLABEL(h_, "M", "new"), RC_OUT_OF_MEMORY);
  kova::seam::resetAllocations();
  EXPECT_EQ(KOVAGETVARLABEL(h_, "M", buf), RC_W_NO_LABEL);
  // Still the count from before both failures, so the attempt on M left nothing behind either.
  EXPECT_EQ(kova::seam::liveBlocks(), live);
}

TEST_F(AttributesTest, FormatsSetAndReportedOrRefusedWithoutChange) {
  std::int16_t t = 0, d = 0, w = 0;
  // These are the formats a variable has from its definition: 5, 2, 8 for a numeric one, and type
  // 1 with the variable's own width for a string.
  EXPECT_EQ(KOVAGETVARPRINTFORMAT(h_, "N", &t, &d, &w), RC_OK);
  EXPECT_EQ((std::vector<int>{t, d, w}), (std::vector<int>{5, 2, 8}));
  EXPECT_EQ(KOVAGETVARWRITEFORMAT(h_, "S9", &t, &d, &w), RC_OK);
  EXPECT_EQ((std::vector<int>{t, d, w}), (std::vector<int>{1, 0, 9}));

  EXPECT_EQ(KOVASETVARPRINTFORMAT(h_, "N", 17, 3, 12), RC_OK);
  EXPECT_EQ(KOVASETVARWRITEFORMAT(h_, "N", 6, 0, 4), RC_OK);  // write only
  EXPECT_EQ(KOVASETVARPRINTFORMAT(h_, "N", 6, 0, 4), RC_BAD_PRINT_FORMAT);
  // Too narrow: a width of 2 cannot take two decimals. The next call tries the other end, with a
  // width that is too large.
  EXPECT_EQ(KOVASETVARPRINTFORMAT(h_, "N", 5, 2, 2), RC_BAD_PRINT_FORMAT);
  EXPECT_EQ(KOVASETVARWRITEFORMAT(h_, "N", 5, 2, 41), RC_BAD_WRITE_FORMAT);
  // Type 1 is the string format seen on S9 above, so a numeric variable refuses it.
  EXPECT_EQ(KOVASETVARWRITEFORMAT(h_, "N", 1, 0, 8), RC_BAD_WRITE_FORMAT);
  // Type 2 takes two places for each character, so the nine characters of S9 need a width of 18.
  EXPECT_EQ(KOVASETVARPRINTFORMAT(h_, "S9", 2, 0, 18), RC_OK);
  // Type 1 has to match the width of the string exactly, and 10 is not 9.
  EXPECT_EQ(KOVASETVARPRINTFORMAT(h_, "S9", 1, 0, 10), RC_BAD_PRINT_FORMAT);
  // 17 is 0x11, 12 is 0x0C, and the decimals are 3. The word still holds the accepted format,
  // although two refused calls came after it.
  EXPECT_EQ(var("N").printFormat, 0x00110C03u);
  EXPECT_EQ(var("N").writeFormat, 0x00060400u);
  // Type 2, width 18 (0x12) and no decimals; the refused width of 10 left no trace.
  EXPECT_EQ(var("S9").printFormat, 0x00021200u);

  EXPECT_EQ(KOVAGETVARPRINTFORMAT(h_, "N", &t, &d, &w), RC_OK);
  EXPECT_EQ((std::vector<int>{t, d, w}), (std::vector<int>{17, 3, 12}));
  EXPECT_EQ(KOVAGETVARWRITEFORMAT(h_, "N", &t, &d, &w), RC_OK);
  EXPECT_EQ((std::vector<int>{t, d, w}), (std::vector<int>{6, 0, 4}));
  // A word read from a file is split byte by byte whatever it holds.
  var("M").printFormat = 0xAB28FF10u;
  // The top byte 0xAB is ignored. The width byte 0xFF comes back as 255, not as -1, because the
  // word is unsigned and the result fits 16 bits.
  EXPECT_EQ(KOVAGETVARPRINTFORMAT(h_, "M", &t, &d, &w), RC_OK);
  EXPECT_EQ((std::vector<int>{t, d, w}), (std::vector<int>{0x28, 0x10, 0xFF}));
}

// Each code is stored with the same three values, and the reader must hand back exactly as many of
// them as the code uses.
TEST_F(AttributesTest, NumericMissingValuesEveryCode) {
  struct Case {
    std::int16_t code;
    int used;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {-2, 2}, {-3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ASSERT_EQ(KOVASETVARNMISSINGVALUES(h_, "N", c.code, 1.5, 2.5, -3.5), RC_OK);
    std::int16_t code = 99;
    // The filler -1 differs from all three stored values, so an output that should have been left
    // alone is told from one that was written.
    double v[3] = {-1, -1, -1};
    ASSERT_EQ(KOVAGETVARNMISSINGVALUES(h_, "N", &code, &v[0], &v[1], &v[2]), RC_OK);
    EXPECT_EQ(code, c.code);
    const double want[3] = {1.5, 2.5, -3.5};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(v[i], i < c.used ? want[i] : -1.0) << i;
  }
  // A range whose ends are equal is accepted; the third value of -3 is not
  // compared with the range.
  EXPECT_EQ(KOVASETVARNMISSINGVALUES(h_, "N", -2, 5, 5, 0), RC_OK);
  EXPECT_EQ(KOVASETVARNMISSINGVALUES(h_, "N", -3, 1, 2, 100), RC_OK);
}

TEST_F(AttributesTest, NumericMissingValuesOrderOfChecks) {
  // Every comparison with NaN is false, so the setter has to test for not low <= high; a test for
  // low > high would let both NaN rows through.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Several rows carry two faults at once, and the expected code shows which check runs first. In
  // the last row the range is reversed and the variable is a string; the range is reported.
  struct Case {
    const char* name;
    std::int16_t code;
    double v1, v2;
    std::int16_t rc;
  } cases[] = {
      {"NOPE", -1, 0, 0, RC_BAD_MISSING_SPEC},  // the code before the lookup
      {"NOPE", 4, 0, 0, RC_BAD_MISSING_SPEC},
      {"NOPE", -2, 5, 1, RC_BAD_MISSING_SPEC},
      {" N", 4, 0, 0, RC_BAD_VAR_NAME},         // the name form before the code
      {"N", -2, 5, 1, RC_BAD_MISSING_SPEC},
      {"N", -3, 5, 1, RC_BAD_MISSING_SPEC},
      {"N", -2, nan, 1, RC_BAD_MISSING_SPEC},
      {"N", -2, 1, nan, RC_BAD_MISSING_SPEC},
      {"N", 2, 5, 1, RC_OK},                    // discrete values need no order
      {"NOPE", 1, 0, 0, RC_NO_SUCH_VARIABLE},
      {"S3", 1, 0, 0, RC_NEEDS_NUMERIC},
      {"S3", -2, 5, 1, RC_BAD_MISSING_SPEC},
  };
  // Gives M a value that the refused calls could spoil, so that the check after the loop has
  // something to compare.
  ASSERT_EQ(KOVASETVARNMISSINGVALUES(h_, "M", 1, 42, 0, 0), RC_OK);
  for (const Case& c : cases)
    EXPECT_EQ(KOVASETVARNMISSINGVALUES(h_, c.name, c.code, c.v1, c.v2, 0), c.rc)
        << c.name << " " << c.code;
  // Refused calls left M alone.
  std::int16_t code;
  double v1 = 0, v2 = 0, v3 = 0;
  EXPECT_EQ(KOVAGETVARNMISSINGVALUES(h_, "M", &code, &v1, &v2, &v3), RC_OK);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(v1, 42);
  // The getter refuses a string variable as the setter does.
  EXPECT_EQ(KOVAGETVARNMISSINGVALUES(h_, "S3", &code, &v1, &v2, &v3), RC_NEEDS_NUMERIC);
}

TEST_F(AttributesTest, OpenEndedRangesReportOurExtremes) {
  const double ours_lo = kova::lowestValue(), ours_hi = kova::highestValue();
  std::int16_t code;
  double v1, v2, v3;
  // On a write handle the machine information is this library's own.
  ASSERT_EQ(KOVASETVARNMISSINGVALUES(h_, "N", -3, ours_lo, 10, ours_lo), RC_OK);
  ASSERT_EQ(KOVAGETVARNMISSINGVALUES(h_, "N", &code, &v1, &v2, &v3), RC_OK);
  // The bit patterns are compared, which leaves no room for rounding. The mapping replaces the
  // lowest value by itself here, so the result is the value that was stored.
  EXPECT_EQ(kova::bitsOfDouble(v1), kova::kLowestBits);
  EXPECT_EQ(v2, 10);
  // Another machine's extremes, as its 7/4 record would give them.
  const double theirs_lo = -1e300, theirs_hi = 1e300;
  // Writing to the handle's machine information imitates a file from elsewhere. The two values are
  // far from the library's own extremes, so a mapped end is easily told from an unmapped one.
  ctx().header.floatInfo[1] = theirs_hi;
  ctx().header.floatInfo[2] = theirs_lo;
  ASSERT_EQ(KOVASETVARNMISSINGVALUES(h_, "N", -3, theirs_lo, theirs_hi, theirs_lo), RC_OK);
  ASSERT_EQ(KOVAGETVARNMISSINGVALUES(h_, "N", &code, &v1, &v2, &v3), RC_OK);
  EXPECT_EQ(v1, ours_lo);
  EXPECT_EQ(v2, ours_hi);
  EXPECT_EQ(v3, theirs_lo);  // the discrete value is never mapped
  // Only the low end is compared with the lowest, only the high end with
  // the highest.
  ASSERT_EQ(KOVASETVARNMISSINGVALUES(h_, "N", -2, theirs_lo, theirs_lo, 0), RC_OK);
  ASSERT_EQ(KOVAGETVARNMISSINGVALUES(h_, "N", &code, &v1, &v2, &v3), RC_OK);
  // Both ends were stored as the foreign lowest value, but only the low end changes.
  EXPECT_EQ(v1, ours_lo);
  EXPECT_EQ(v2, theirs_lo);
  // Discrete values are reported as stored.
  ASSERT_EQ(KOVASETVARNMISSINGVALUES(h_, "N", 2, theirs_lo, theirs_hi, 0), RC_OK);
  ASSERT_EQ(KOVAGETVARNMISSINGVALUES(h_, "N", &code, &v1, &v2, &v3), RC_OK);
  // Code 2 is no range, so even values equal to the foreign extremes come back unchanged.
  EXPECT_EQ(v1, theirs_lo);
  EXPECT_EQ(v2, theirs_hi);
  // Without the record nothing is mapped.
  ASSERT_EQ(KOVASETVARNMISSINGVALUES(h_, "N", -2, theirs_lo, theirs_hi, 0), RC_OK);
  // Freed by hand because clearing the pointer on the next line would otherwise leak the block.
  // The getter decides by that null pointer whether to map at all.
  kova::freeBlock(ctx().header.floatInfo);
  ctx().header.floatInfo = nullptr;
  ASSERT_EQ(KOVAGETVARNMISSINGVALUES(h_, "N", &code, &v1, &v2, &v3), RC_OK);
  EXPECT_EQ(v1, theirs_lo);
  EXPECT_EQ(v2, theirs_hi);
}

TEST_F(AttributesTest, StringMissingValues) {
  std::int16_t count = 0;
  char b1[9], b2[9], b3[9];
  // The name is malformed as well, but the count of 4 is reported. Two lines below, the same name
  // with a valid count gets as far as the name check.
  EXPECT_EQ(KOVASETVARCMISSINGVALUES(h_, " bad", 4, "A", "B", "C"), RC_BAD_MISSING_SPEC);
  EXPECT_EQ(KOVASETVARCMISSINGVALUES(h_, "NOPE", -1, "A", "B", "C"), RC_BAD_MISSING_SPEC);
  EXPECT_EQ(KOVASETVARCMISSINGVALUES(h_, " bad", 1, "A", "B", "C"), RC_BAD_VAR_NAME);
  EXPECT_EQ(KOVASETVARCMISSINGVALUES(h_, "NOPE", 1, "A", "B", "C"), RC_NO_SUCH_VARIABLE);
  EXPECT_EQ(KOVASETVARCMISSINGVALUES(h_, "N", 1, "A", "B", "C"), RC_NEEDS_STRING);
  EXPECT_EQ(KOVASETVARCMISSINGVALUES(h_, "S9", 1, "A", "B", "C"), RC_NEEDS_SHORT_STRING);
  EXPECT_EQ(KOVAGETVARCMISSINGVALUES(h_, "N", &count, b1, b2, b3), RC_NEEDS_STRING);
  EXPECT_EQ(KOVAGETVARCMISSINGVALUES(h_, "S9", &count, b1, b2, b3), RC_NEEDS_SHORT_STRING);

  // Padded to the width; trailing blanks beyond the width are accepted.
  ASSERT_EQ(KOVASETVARCMISSINGVALUES(h_, "S3", 3, "AB", "ABC  ", ""), RC_OK);
  // All nine bytes are filled, so the comparisons below also prove that a terminator is written
  // after the third character.
  std::memset(b1, '#', 9);
  std::memset(b2, '#', 9);
  std::memset(b3, '#', 9);
  ASSERT_EQ(KOVAGETVARCMISSINGVALUES(h_, "S3", &count, b1, b2, b3), RC_OK);
  EXPECT_EQ(count, 3);
  // For a width of 3, AB gains one blank, ABC loses its two trailing ones, and the empty text
  // becomes three blanks.
  EXPECT_STREQ(b1, "AB ");
  EXPECT_STREQ(b2, "ABC");
  EXPECT_STREQ(b3, "   ");

  // Fewer values leave the other buffers alone.
  ASSERT_EQ(KOVASETVARCMISSINGVALUES(h_, "S8", 1, "12345678", nullptr, nullptr), RC_OK);
  // Only the second buffer needs the filler: with a count of 1 it must come back as it was.
  std::memset(b2, '#', 9);
  ASSERT_EQ(KOVAGETVARCMISSINGVALUES(h_, "S8", &count, b1, b2, b3), RC_OK);
  EXPECT_EQ(count, 1);
  EXPECT_STREQ(b1, "12345678");
  EXPECT_EQ(b2[0], '#');

  // A value that does not fit leaves the variable with no missing values.
  EXPECT_EQ(KOVASETVARCMISSINGVALUES(h_, "S3", 2, "X", "ABCD", nullptr), RC_STRING_TOO_LONG);
  ASSERT_EQ(KOVAGETVARCMISSINGVALUES(h_, "S3", &count, b1, b2, b3), RC_OK);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(var("S3").missingCode, 0);
  // The fourth character is not a blank, so the value is too long for a width of 3, unlike one
  // with only blanks past the width.
  EXPECT_EQ(KOVASETVARCMISSINGVALUES(h_, "S3", 1, "AB C", nullptr, nullptr), RC_STRING_TOO_LONG);

  // Count 0 removes them.
  ASSERT_EQ(KOVASETVARCMISSINGVALUES(h_, "S8", 0, nullptr, nullptr, nullptr), RC_OK);
  ASSERT_EQ(KOVAGETVARCMISSINGVALUES(h_, "S8", &count, b1, b2, b3), RC_OK);
  EXPECT_EQ(count, 0);
}

TEST_F(AttributesTest, CaseWeight) {
  // Starts out non-empty, so the test can tell that the getter clears the name even when it has
  // none to report.
  char name[9] = "junk";
  EXPECT_EQ(KOVAGETCASEWEIGHTVAR(h_, name), RC_W_NO_WEIGHT_VAR);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(KOVASETCASEWEIGHTVAR(h_, "S3"), RC_NEEDS_NUMERIC);
  // The type is checked before the index is stored, so the refused string leaves the file without
  // a weight.
  EXPECT_EQ(ctx().dict.weightIndex, 0);
  EXPECT_EQ(KOVASETCASEWEIGHTVAR(h_, "n"), RC_OK);
  EXPECT_EQ(KOVAGETCASEWEIGHTVAR(h_, name), RC_OK);
  EXPECT_STREQ(name, "N");
  EXPECT_EQ(KOVASETCASEWEIGHTVAR(h_, "M"), RC_OK);  // replaces the weight
  EXPECT_EQ(ctx().dict.weightIndex, var("M").slotIndex);
  EXPECT_EQ(KOVAGETCASEWEIGHTVAR(h_, name), RC_OK);
  EXPECT_STREQ(name, "M");
  // A weight index read from a file may point at a string or at no variable.
  for (std::int32_t index : {var("S3").slotIndex, var("S9").slotIndex + 1, 999}) {
    ctx().dict.weightIndex = index;
    std::strcpy(name, "junk");
    EXPECT_EQ(KOVAGETCASEWEIGHTVAR(h_, name), RC_BAD_WEIGHT_VAR) << index;
    EXPECT_STREQ(name, "");
  }
  // The name is emptied even though the handle is refused.
  std::strcpy(name, "junk");
  EXPECT_EQ(KOVAGETCASEWEIGHTVAR(-1, name), RC_BAD_HANDLE);
  EXPECT_STREQ(name, "");
}

// Everything that needs memory is done first, since storing a label allocates. Failures are
// switched on after that, so a call that tried to allocate would show up both in its result and in
// the count.
TEST_F(AttributesTest, QueriesAllocateNothing) {
  ASSERT_EQ(KOVASETVARLABEL(h_, "N", "label"), RC_OK);
  ASSERT_EQ(KOVASETVARNMISSINGVALUES(h_, "N", 1, 1, 0, 0), RC_OK);
  ASSERT_EQ(KOVASETCASEWEIGHTVAR(h_, "N"), RC_OK);
  kova::seam::failAllocation(1, true);
  char buf[121], b1[9], b2[9], b3[9];
  std::int16_t t, d, w, code;
  double v1, v2, v3;
  EXPECT_EQ(KOVAGETVARLABEL(h_, "N", buf), RC_OK);
  EXPECT_EQ(KOVAGETVARPRINTFORMAT(h_, "N", &t, &d, &w), RC_OK);
  EXPECT_EQ(KOVAGETVARNMISSINGVALUES(h_, "N", &code, &v1, &v2, &v3), RC_OK);
  EXPECT_EQ(KOVAGETVARCMISSINGVALUES(h_, "S3", &code, b1, b2, b3), RC_OK);
  EXPECT_EQ(KOVAGETCASEWEIGHTVAR(h_, buf), RC_OK);
  // These setters write into fields the variable already has, so they too must succeed without
  // memory.
  EXPECT_EQ(KOVASETVARPRINTFORMAT(h_, "N", 5, 0, 4), RC_OK);
  EXPECT_EQ(KOVASETVARNMISSINGVALUES(h_, "N", -2, 1, 2, 0), RC_OK);
  EXPECT_EQ(KOVASETVARCMISSINGVALUES(h_, "S3", 1, "A", nullptr, nullptr), RC_OK);
  EXPECT_EQ(kova::seam::allocationCount(), 0);
  kova::seam::resetAllocations();
}

}  // namespace
}  // namespace kova_test

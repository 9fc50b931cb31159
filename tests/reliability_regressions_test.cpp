// Faults found by the failure sweeps and the fuzz targets, each pinned by the
// smallest case that shows it.
#include <gtest/gtest.h>

#include "kovaio16.h"
#include "platform/file.h"
#include "tests/handle_support.h"
#include "tests/test_support.h"

namespace {

// Writes one numeric variable with the given cases, uncompressed.
void writeCases(const std::string& path, std::initializer_list<double> values) {
  int16_t h = -1;
  ASSERT_EQ(KOVAOPENWRITE(path.c_str(), &h), RC_OK);
  ASSERT_EQ(KOVASETVARNAME(h, "X", 0), RC_OK);
  ASSERT_EQ(KOVACOMMITHEADER(h), RC_OK);
  VarHandle vh;
  ASSERT_EQ(KOVAGETVARHANDLE(h, "X", &vh), RC_OK);
  for (double v : values) {
    ASSERT_EQ(KOVASETVALUENUMERIC(h, vh, v), RC_OK);
    ASSERT_EQ(KOVACOMMITCASERECORD(h), RC_OK);
  }
  ASSERT_EQ(KOVACLOSEWRITE(h), RC_OK);
}

// A read of uncompressed case data that fails before the end of the file is
// a failed read, not the end of the data: reporting the end would make a
// client stop early and lose the remaining cases without notice. The case is
// then read again by the next call.
TEST(ReliabilityRegression, FailedReadOfUncompressedCaseIsNotEndOfData) {
  kova_test::TempDir dir;
  kova_test::CloseAllOnExit guard;
  std::string path = dir.path("u.kov");
  writeCases(path, {1, 2, 3});
  int16_t h = -1;
  ASSERT_EQ(KOVAOPENREAD(path.c_str(), &h), RC_OK);
  VarHandle vh;
  ASSERT_EQ(KOVAGETVARHANDLE(h, "X", &vh), RC_OK);
  ASSERT_EQ(KOVAREADCASERECORD(h), RC_OK);
  kova::seam::failFileOp(1, kova::seam::kOpRead);
  EXPECT_EQ(KOVAREADCASERECORD(h), RC_READ_FAILED);
  kova::seam::failFileOp(0);
  double d = 0;
  EXPECT_EQ(KOVAGETVALUENUMERIC(h, vh, &d), RC_NO_CASE_LOADED);
  ASSERT_EQ(KOVAREADCASERECORD(h), RC_OK);
  ASSERT_EQ(KOVAGETVALUENUMERIC(h, vh, &d), RC_OK);
  EXPECT_EQ(d, 2);
  ASSERT_EQ(KOVAREADCASERECORD(h), RC_OK);
  EXPECT_EQ(KOVAREADCASERECORD(h), RC_W_END_OF_DATA);
  EXPECT_EQ(KOVACLOSEREAD(h), RC_OK);
}

}  // namespace

namespace {

// A minimal hand-made file: one numeric variable whose 8-byte name field is
// given, the machine records, the terminator, no cases.
kova_test::Bytes fileWithName(const char (&name)[9]) {
  kova_test::ByteBuilder b;
  b.text("$FL2", 4).text("@(#) KOVA DATA FILE hand made", 60);
  b.i32(2).i32(1).i32(0).i32(0).i32(0).f64(100.0);
  b.text("05 Jan 96", 9).text("14:03:09", 8).text("", 64).zeros(3);
  const std::int32_t f = 5 * 65536 + 8 * 256 + 2;
  b.i32(2).i32(0).i32(0).i32(0).i32(f).i32(f).raw(name, 8);
  b.i32(999).i32(0);
  return b.bytes();
}

// Found by fuzzing: a name field holding a blank and then a NUL ("AB \0...")
// passed the naming rules as "AB" but kept its blank, so no lookup by name
// could reach the variable. Such a name is now replaced like any other
// unusable name; a NUL-padded name without blanks stays usable.
TEST(ReliabilityRegression, NameFieldWithBlankBeforeNulIsRepaired) {
  kova_test::TempDir dir;
  kova_test::CloseAllOnExit guard;
  struct Case {
    char field[9];
    const char* expect;
  } cases[] = {
      {{'A', 'B', ' ', '\0', 'X', ' ', ' ', ' ', 0}, "V1"},
      {{'A', 'B', ' ', '\0', '\0', '\0', '\0', '\0', 0}, "V1"},
      {{'A', 'B', '\0', 'Q', ' ', ' ', ' ', ' ', 0}, "V1"},
      {{'A', 'B', '\0', '\0', '\0', '\0', '\0', '\0', 0}, "AB"},
      {{'A', 'B', ' ', ' ', ' ', ' ', ' ', ' ', 0}, "AB"},
  };
  for (const Case& c : cases) {
    std::string path = dir.path("n.kov");
    kova_test::writeFile(path, fileWithName(c.field));
    int16_t h = -1;
    ASSERT_EQ(KOVAOPENREAD(path.c_str(), &h), RC_OK);
    char name[9] = "";
    int16_t type = -1;
    ASSERT_EQ(KOVAGETVARINFO(h, 0, name, &type), RC_OK);
    EXPECT_STREQ(name, c.expect);
    VarHandle vh;
    EXPECT_EQ(KOVAGETVARHANDLE(h, name, &vh), RC_OK) << c.expect;
    EXPECT_EQ(KOVACLOSEREAD(h), RC_OK);
  }
}

}  // namespace

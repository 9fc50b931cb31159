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

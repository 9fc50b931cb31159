#include "cases/case_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/constants.h"
#include "core/file_context.h"
#include "kovaio16.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "tests/test_support.h"

namespace kova {
namespace {

using kova_test::ByteBuilder;
using kova_test::Bytes;

// A committed-looking context of two slots (a numeric value and a string of
// width 8) over a file of its own.
class CaseWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.path("w.kov");
    ASSERT_TRUE(ctx_.stream.open(path_.c_str(), File::Access::Write));
    ctx_.dict.caseSize = 2;
    ctx_.caseBuffer = static_cast<unsigned char*>(allocBlock(16));
    ctx_.writer.resetImage = static_cast<unsigned char*>(allocBlock(16));
    const double sysmis = sysmisValue();
    std::memcpy(ctx_.writer.resetImage, &sysmis, 8);
    std::memset(ctx_.writer.resetImage + 8, ' ', 8);
    std::memcpy(ctx_.caseBuffer, ctx_.writer.resetImage, 16);
  }
  void TearDown() override { seam::failFileOp(0); }
  void fill(double v, const char* text8) {
    std::memcpy(ctx_.caseBuffer, &v, 8);
    std::memcpy(ctx_.caseBuffer + 8, text8, 8);
  }
  bool bufferIsInitial() const { return std::memcmp(ctx_.caseBuffer, ctx_.writer.resetImage, 16) == 0; }
  Bytes written() {
    ctx_.stream.close();
    return kova_test::readFile(path_);
  }

  kova_test::TempDir dir_;
  std::string path_;
  FileContext ctx_;
};

TEST_F(CaseWriterTest, UncompressedCasesAreTheBufferImages) {
  fill(1.5, "ABCDEFGH");
  ASSERT_EQ(commitCaseRecord(ctx_), RC_OK);
  EXPECT_TRUE(bufferIsInitial());
  // Nothing set: the initial case is written.
  ASSERT_EQ(commitCaseRecord(ctx_), RC_OK);
  fill(-3, "x       ");
  ASSERT_EQ(commitCaseRecord(ctx_), RC_OK);
  EXPECT_EQ(ctx_.header.caseCount, 3);
  EXPECT_EQ(ctx_.currentCase, 3);
  ByteBuilder want;
  want.f64(1.5).text("ABCDEFGH", 8).bits64(kSysmisBits).text("", 8).f64(-3).text("x", 8);
  EXPECT_EQ(written(), want.bytes());
}

TEST_F(CaseWriterTest, CompressedCasesGoThroughTheEncoder) {
  ctx_.header.compression = 1;
  fill(7, "ABCDEFGH");
  ASSERT_EQ(commitCaseRecord(ctx_), RC_OK);
  EXPECT_TRUE(bufferIsInitial());
  ASSERT_EQ(commitCaseRecord(ctx_), RC_OK);
  EXPECT_EQ(ctx_.header.caseCount, 2);
  ASSERT_EQ(finishCompressedData(ctx_), RC_OK);
  ByteBuilder want;
  const unsigned char codes[8] = {107, 253, 255, 254, 252, 0, 0, 0};
  want.raw(codes, 8).text("ABCDEFGH", 8);
  EXPECT_EQ(written(), want.bytes());
}

TEST_F(CaseWriterTest, FailedWriteStillCountsAndResets) {
  fill(1, "ABCDEFGH");
  seam::failFileOp(1, seam::kOpWrite);
  EXPECT_EQ(commitCaseRecord(ctx_), RC_WRITE_FAILED);
  EXPECT_EQ(ctx_.header.caseCount, 1);
  EXPECT_EQ(ctx_.currentCase, 1);
  EXPECT_TRUE(bufferIsInitial());
  seam::failFileOp(0);
  fill(2, "IJKLMNOP");
  ASSERT_EQ(commitCaseRecord(ctx_), RC_OK);
  EXPECT_EQ(ctx_.header.caseCount, 2);
  ByteBuilder want;
  want.f64(2).text("IJKLMNOP", 8);
  EXPECT_EQ(written(), want.bytes());
}

TEST_F(CaseWriterTest, FailedCompressedBlockStillCountsAndResets) {
  ctx_.header.compression = 1;
  for (int i = 0; i < 4; ++i) ASSERT_EQ(commitCaseRecord(ctx_), RC_OK);  // 8 codes pending
  fill(1, "ABCDEFGH");
  seam::failFileOp(1, seam::kOpWrite);
  EXPECT_EQ(commitCaseRecord(ctx_), RC_WRITE_FAILED);
  EXPECT_EQ(ctx_.header.caseCount, 5);
  EXPECT_TRUE(bufferIsInitial());
  EXPECT_EQ(ctx_.writer.controlCount, 0);
}

}  // namespace
}  // namespace kova

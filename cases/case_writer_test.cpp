#include "cases/case_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cases/case_encoder.h"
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

// After a failed write no case data follows: later commits fail too (still
// counting and resetting), and the close counts only what is in the file.
TEST_F(CaseWriterTest, FailedWriteStopsTheCaseData) {
  fill(1, "ABCDEFGH");
  ASSERT_EQ(commitCaseRecord(ctx_), RC_OK);
  fill(2, "IJKLMNOP");
  seam::failFileOp(1, seam::kOpWrite);
  EXPECT_EQ(commitCaseRecord(ctx_), RC_WRITE_FAILED);
  EXPECT_EQ(ctx_.header.caseCount, 2);
  EXPECT_EQ(ctx_.currentCase, 2);
  EXPECT_TRUE(bufferIsInitial());
  seam::failFileOp(0);
  fill(3, "QRSTUVWX");
  EXPECT_EQ(commitCaseRecord(ctx_), RC_WRITE_FAILED);
  EXPECT_EQ(ctx_.header.caseCount, 3);
  EXPECT_TRUE(bufferIsInitial());
  std::int32_t count = -1;
  EXPECT_EQ(finishCaseData(ctx_, &count), RC_WRITE_FAILED);
  EXPECT_EQ(count, 1);
  ByteBuilder want;
  want.f64(1).text("ABCDEFGH", 8);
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

TEST_F(CaseWriterTest, CloseWithoutFailureCountsEveryCase) {
  for (int compression : {0, 1}) {
    ctx_.header.compression = compression;
    ctx_.header.caseCount = 0;
    for (int i = 0; i < 3; ++i) ASSERT_EQ(commitCaseRecord(ctx_), RC_OK);
    std::int32_t count = -1;
    EXPECT_EQ(finishCaseData(ctx_, &count), RC_OK) << compression;
    EXPECT_EQ(count, 3) << compression;
  }
}

// A buffer that reaches the file only in part (a full disk, the file-size
// limit): the stream goes on where the bytes in the file end, nothing more is
// written, and the close counts the cases that are wholly in the file, never
// one more. Cases are either big enough for every case end to be known
// exactly, or so small that the count may lag behind.
struct HalfWrittenRow {
  const char* what;
  int compression;
  int slots;     // per case
  double value;  // of every slot
  int caseBytes;  // of one case in the file
  bool exact;    // the count must be exactly the cases in the file
};

// Printed by name: gtest would otherwise print the row's bytes, padding
// included, which valgrind reports as uninitialised.
void PrintTo(const HalfWrittenRow& row, std::ostream* out) { *out << row.what; }
// Sixteen cases to a stream buffer: few enough for the case ledger to know
// every case end.
constexpr int kLargeSlots = static_cast<int>(kStreamBufferSize / 8 / 16);
static_assert(kLargeSlots * 8 <= static_cast<int>(kMaxBlock), "a case buffer is one block");

class HalfWrittenBuffer : public ::testing::TestWithParam<HalfWrittenRow> {};

TEST_P(HalfWrittenBuffer, CountsOnlyCasesWhollyInTheFile) {
  const HalfWrittenRow& row = GetParam();
  kova_test::TempDir dir;
  const std::string path = dir.path("h.kov");
  FileContext ctx;
  ASSERT_TRUE(ctx.stream.open(path.c_str(), File::Access::Write));
  ctx.header.compression = row.compression;
  ctx.dict.caseSize = static_cast<std::uint16_t>(row.slots);
  const std::size_t bytes = static_cast<std::size_t>(row.slots) * 8;
  ctx.caseBuffer = static_cast<unsigned char*>(allocBlock(bytes));
  ctx.writer.resetImage = static_cast<unsigned char*>(allocBlock(bytes));
  for (int s = 0; s < row.slots; ++s) std::memcpy(ctx.writer.resetImage + 8 * s, &row.value, 8);
  std::memcpy(ctx.caseBuffer, ctx.writer.resetImage, bytes);

  // The second buffer written out gets half-way.
  seam::failFileOp(2, seam::kOpTransfer);
  int ok = 0;
  while (commitCaseRecord(ctx) == RC_OK) {
    ++ok;
    ASSERT_LT(ok, static_cast<int>(4 * kStreamBufferSize)) << "no write failed";
  }
  seam::failFileOp(0);
  const std::int64_t end = ctx.stream.position();
  EXPECT_EQ(end, static_cast<std::int64_t>(kStreamBufferSize + kStreamBufferSize / 2));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(commitCaseRecord(ctx), RC_WRITE_FAILED);
  std::int32_t count = -1;
  EXPECT_EQ(finishCaseData(ctx, &count), RC_WRITE_FAILED);
  ctx.stream.close();
  const Bytes file = kova_test::readFile(path);
  ASSERT_EQ(static_cast<std::int64_t>(file.size()), end) << "nothing behind the failure";
  const std::int32_t inFile = static_cast<std::int32_t>(file.size()) / row.caseBytes;
  EXPECT_LE(count, inFile);
  if (row.exact)
    EXPECT_EQ(count, inFile);
  else
    EXPECT_GE(count, static_cast<std::int32_t>(kStreamBufferSize) / row.caseBytes)
        << "the first buffer reached the file whole";
  EXPECT_LE(inFile, ok);
  // What reached the file is the data as written without a failure.
  for (std::size_t i = 0; i + 8 <= file.size(); i += 8) {
    if (row.compression == 0) {
      ASSERT_EQ(std::memcmp(file.data() + i, &row.value, 8), 0) << "slot at " << i;
    }
  }
  if (row.compression != 0) {
    // Every case is a full block of 253 codes and its eight items.
    for (std::size_t at = 0; at + 72 <= file.size(); at += 72) {
      for (int c = 0; c < 8; ++c) ASSERT_EQ(file[at + c], kCodeData) << at;
      for (int s = 0; s < 8; ++s) ASSERT_EQ(std::memcmp(file.data() + at + 8 + 8 * s, &row.value, 8), 0) << at;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    CaseWriter, HalfWrittenBuffer,
    ::testing::Values(HalfWrittenRow{"LargeUncompressed", 0, kLargeSlots, 1.5, kLargeSlots * 8, true},
                      HalfWrittenRow{"LargeCompressed", 1, kLargeSlots, 0.5, kLargeSlots / 8 * 72, true},
                      HalfWrittenRow{"SmallUncompressed", 0, 1, 2.5, 8, false},
                      HalfWrittenRow{"SmallCompressed", 1, 8, 0.25, 72, false}),
    [](const ::testing::TestParamInfo<HalfWrittenRow>& i) { return std::string(i.param.what); });

}  // namespace
}  // namespace kova

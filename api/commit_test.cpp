/*
 * Commits small dictionaries and checks what is left in memory, in the handle table and in the
 * file. A refusal before the first write, for want of variables or memory, must leave the handle
 * open and the file empty. A failed write must close the handle and release all it owned. Failures
 * are injected through the counters of kova::seam, which outlast a single call, so each test
 * switches them off before it goes on.
 */
#include <gtest/gtest.h>

#include <string>

#include "dictionary/dictionary_fixture.h"
#include "core/handle_table.h"
#include "kovaio16.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "tests/test_support.h"

namespace kova {
namespace {

using kova_test::WriteHandleTest;

class CommitTest : public WriteHandleTest {
 protected:
  std::string path() const { return dir_.path("t.kov"); }
  // Takes four slots in a case: one for AGE and three for the 20 characters of NAME.
  void defineExample() {
    ASSERT_EQ(KOVASETVARNAME(h_, "AGE", 0), RC_OK);
    ASSERT_EQ(KOVASETVARNAME(h_, "NAME", 20), RC_OK);
  }
  void TearDown() override {
    // Disarmed before the base class cleans up, so a test that stopped early cannot make the
    // closing fail as well.
    seam::failFileOp(0);
    WriteHandleTest::TearDown();
  }
};

TEST_F(CommitTest, WithoutVariablesNothingIsWrittenAndTheHandleStaysOpen) {
  EXPECT_EQ(KOVACOMMITHEADER(h_), RC_NO_VARIABLES_DEFINED);
  ASSERT_NE(contextAt(h_), nullptr);
  EXPECT_EQ(ctx().committed, 0);
  EXPECT_EQ(ctx().caseBuffer, nullptr);
  // Without the flush, bytes still held in the stream would be missed and the file would look
  // empty.
  ASSERT_TRUE(ctx().stream.flush());
  EXPECT_TRUE(kova_test::readFile(path()).empty());
  ASSERT_EQ(KOVASETVARNAME(h_, "X", 0), RC_OK);
  EXPECT_EQ(KOVACOMMITHEADER(h_), RC_OK);
  EXPECT_EQ(KOVACOMMITHEADER(h_), RC_HEADER_COMMITTED);
}

TEST_F(CommitTest, CaseImagesHoldTheInitialCase) {
  ASSERT_EQ(KOVASETVARNAME(h_, "A", 0), RC_OK);
  ASSERT_EQ(KOVASETVARNAME(h_, "S", 20), RC_OK);
  ASSERT_EQ(KOVASETVARNAME(h_, "B", 0), RC_OK);
  ASSERT_EQ(KOVACOMMITHEADER(h_), RC_OK);
  // A takes 1 slot, S takes 3 because 20 characters round up to 24 bytes, and B takes 1. Five
  // slots of 8 bytes make the 40 bytes below.
  EXPECT_EQ(ctx().dict.caseSize, 5);
  EXPECT_EQ(ctx().header.nominalCaseSize, 5);
  std::int32_t bytes = 0;
  ASSERT_EQ(KOVAGETCASESIZE(h_, &bytes), RC_OK);
  EXPECT_EQ(bytes, 40);
  kova_test::Bytes want =
      kova_test::ByteBuilder().bits64(0xFFEFFFFFFFFFFFFFull).text("", 24).bits64(0xFFEFFFFFFFFFFFFFull).bytes();
  // Both images start out alike: the numeric slots hold the bit pattern above and the string slots
  // an empty text padded to 24 bytes.
  EXPECT_EQ(kova_test::Bytes(ctx().writer.resetImage, ctx().writer.resetImage + 40), want);
  EXPECT_EQ(kova_test::Bytes(ctx().caseBuffer, ctx().caseBuffer + 40), want);
  // The stream stands behind the terminator, where the first case goes.
  ASSERT_TRUE(ctx().stream.flush());
  kova_test::Bytes file = kova_test::readFile(path());
  // Keeps the step back of 8 bytes from the end inside the data.
  ASSERT_GE(file.size(), 8u);
  EXPECT_EQ(ctx().stream.tell(), static_cast<std::int64_t>(file.size()));
  EXPECT_EQ(kova_test::Bytes(file.end() - 8, file.end()), kova_test::ByteBuilder().i32(999).i32(0).bytes());
}

TEST_F(CommitTest, OutOfMemoryForEitherCaseImageLeavesTheHandleOpen) {
  defineExample();
  const long before = seam::liveBlocks();
  // The first round fails the first image. The second fails the other one, when the first already
  // exists and has to be freed again; the block count would show a leak.
  for (long n : {1L, 2L}) {
    seam::failAllocation(n);
    EXPECT_EQ(KOVACOMMITHEADER(h_), RC_OUT_OF_MEMORY) << n;
    seam::resetAllocations();
    ASSERT_NE(contextAt(h_), nullptr);
    EXPECT_EQ(ctx().committed, 0);
    EXPECT_EQ(ctx().caseBuffer, nullptr);
    EXPECT_EQ(ctx().writer.resetImage, nullptr);
    EXPECT_EQ(seam::liveBlocks(), before) << n;
    EXPECT_EQ(KOVACOMMITCASERECORD(h_), RC_HEADER_NOT_COMMITTED);
  }
  ASSERT_TRUE(ctx().stream.flush());
  EXPECT_TRUE(kova_test::readFile(path()).empty());
  // The dictionary can still grow, and the commit then succeeds.
  ASSERT_EQ(KOVASETVARNAME(h_, "LATE", 0), RC_OK);
  ASSERT_EQ(KOVACOMMITHEADER(h_), RC_OK);
  // The four slots of the example and one for LATE.
  EXPECT_EQ(ctx().dict.caseSize, 5);
}

// Counts the write calls of a successful commit of the example dictionary.
long writesOfExampleCommit(const std::string& path) {
  std::int16_t h = -1;
  EXPECT_EQ(KOVAOPENWRITE(path.c_str(), &h), RC_OK);
  EXPECT_EQ(KOVASETVARNAME(h, "AGE", 0), RC_OK);
  EXPECT_EQ(KOVASETVARNAME(h, "NAME", 20), RC_OK);
  // Arms no failure but starts the count of write calls here, so that opening the file is not
  // included.
  seam::failFileOp(0, seam::kOpWrite);
  EXPECT_EQ(KOVACOMMITHEADER(h), RC_OK);
  // Read before the handle is closed, so that writes made by closing do not count.
  long writes = seam::fileOpCount();
  EXPECT_EQ(KOVACLOSEWRITE(h), RC_OK);
  return writes;
}

TEST_F(CommitTest, FailedWriteClosesTheHandle) {
  close();
  // Measured and not fixed, so the terminator row still hits the last write when the number of
  // records changes.
  const long total = writesOfExampleCommit(dir_.path("count.kov"));
  ASSERT_GE(total, 6);  // header, two variables, 7/3, 7/4, terminator at least
  struct Row {
    const char* where;
    long write;
    // 176 is the header alone, as the second write is the one that fails. The terminator row does
    // not use its 0: its size is that of the complete file less 8 bytes.
    std::size_t bytesLeft;  // what the file holds afterwards
  };
  // Header first, then AGE's record; the terminator is the last write.
  const Row rows[] = {{"header", 1, 0}, {"variable record", 2, 176}, {"terminator", total, 0}};
  for (const Row& r : rows) {
    // Taken before the handle is opened, so the context itself is part of what must be released.
    const long live = seam::liveBlocks();
    std::int16_t h = -1;
    const std::string p = dir_.path(std::string("fail") + std::to_string(r.write) + ".kov");
    ASSERT_EQ(KOVAOPENWRITE(p.c_str(), &h), RC_OK);
    ASSERT_EQ(KOVASETVARNAME(h, "AGE", 0), RC_OK);
    ASSERT_EQ(KOVASETVARNAME(h, "NAME", 20), RC_OK);
    seam::failFileOp(r.write, seam::kOpWrite);
    EXPECT_EQ(KOVACOMMITHEADER(h), RC_WRITE_FAILED) << r.where;
    seam::failFileOp(0);
    EXPECT_EQ(contextAt(h), nullptr) << r.where;
    // The failed commit has already closed the handle, so the caller must not close it again.
    EXPECT_EQ(KOVACLOSEWRITE(h), RC_BAD_HANDLE) << r.where;
    EXPECT_EQ(seam::liveBlocks(), live) << r.where;  // the context, buffers and all
    const kova_test::Bytes file = kova_test::readFile(p);
    if (r.write == total)
      EXPECT_EQ(file.size(), kova_test::readFile(dir_.path("count.kov")).size() - 8) << r.where;
    else
      EXPECT_EQ(file.size(), r.bytesLeft) << r.where;
  }
}

}  // namespace
}  // namespace kova

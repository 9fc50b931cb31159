/*
 * Checks the handle table from two sides: through the exported open and close calls, and directly
 * through findFreeSlot, createContext and releaseContext. The tests share one process-wide table,
 * so those that open files keep a CloseAllOnExit, and several compare exact handle numbers that
 * hold only if the table was empty at the start. Failures are injected through the seam functions,
 * and the counts of open handles and live blocks then show whether a refused call left anything
 * behind.
 */
#include "core/handle_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "kovaio16.h"
#include "platform/memory.h"
#include "tests/handle_support.h"
#include "tests/test_support.h"

namespace kova {
namespace {

using kova_test::CloseAllOnExit;
using kova_test::forceClose;
using kova_test::openHandles;
using kova_test::TempDir;

bool exists(const std::string& p) { return access(p.c_str(), F_OK) == 0; }

TEST(HandleTable, OutOfRangeHandlesHaveNoContext) {
  // -1 and 20 lie just outside the valid range 0..19; the other two are the extremes of the 16-bit
  // handle type.
  for (int h : {-1, 20, 32767, -32768}) EXPECT_EQ(contextAt(static_cast<std::int16_t>(h)), nullptr) << h;
}

TEST(HandleTable, TwentyFilesThenFull) {
  TempDir dir;
  CloseAllOnExit closer;
  for (int i = 0; i < kMaxHandles; ++i) {
    int16_t h = -1;
    ASSERT_EQ(KOVAOPENWRITE(dir.path("f" + std::to_string(i)).c_str(), &h), RC_OK) << i;
    EXPECT_EQ(h, i) << "handles come from the lowest free slot";
  }
  std::string extra = dir.path("extra");
  // The table is full here, so each kind of open has to be refused for lack of a slot, before the
  // missing file could matter.
  for (auto open : {KOVAOPENWRITE, KOVAOPENREAD, KOVAOPENAPPEND}) {
    int16_t h = -1;
    EXPECT_EQ(open(extra.c_str(), &h), RC_HANDLE_TABLE_FULL);
    EXPECT_FALSE(exists(extra)) << "a refused open creates no file";
  }
  // Even an existing file is not touched.
  kova_test::writeFile(extra, {1, 2, 3});
  int16_t h = -1;
  EXPECT_EQ(KOVAOPENWRITE(extra.c_str(), &h), RC_HANDLE_TABLE_FULL);
  // Still 3 bytes: the refused write open did not truncate the file.
  EXPECT_EQ(kova_test::readFile(extra).size(), 3u);

  // Handle 7 is closed the way a client does it; 12 is dropped uncommitted.
  ASSERT_EQ(KOVASETVARNAME(7, "X", 0), RC_OK);
  ASSERT_EQ(KOVACOMMITHEADER(7), RC_OK);
  ASSERT_EQ(KOVACLOSEWRITE(7), RC_OK);
  ASSERT_TRUE(forceClose(12));
  EXPECT_EQ(openHandles(), kMaxHandles - 2);
  h = -1;
  ASSERT_EQ(KOVAOPENWRITE(dir.path("again7").c_str(), &h), RC_OK);
  // Slots 7 and 12 are both free at this point, so getting 7 first and 12 next shows the search
  // runs upwards; the open after them finds the table full again.
  EXPECT_EQ(h, 7);
  ASSERT_EQ(KOVAOPENWRITE(dir.path("again12").c_str(), &h), RC_OK);
  EXPECT_EQ(h, 12);
  EXPECT_EQ(KOVAOPENWRITE(dir.path("more").c_str(), &h), RC_HANDLE_TABLE_FULL);
}

TEST(HandleTable, FailedOpensOccupyNoSlot) {
  TempDir dir;
  CloseAllOnExit closer;
  int16_t first = -1;
  ASSERT_EQ(KOVAOPENWRITE(dir.path("a").c_str(), &first), RC_OK);
  int16_t h = -1;
  EXPECT_EQ(KOVAOPENREAD(dir.path("missing").c_str(), &h), RC_OPEN_FAILED);
  EXPECT_EQ(KOVAOPENAPPEND(dir.path("missing").c_str(), &h), RC_OPEN_FAILED);
  EXPECT_EQ(KOVAOPENWRITE(dir.path("no/such/dir/x").c_str(), &h), RC_OPEN_FAILED);
  EXPECT_EQ(KOVAOPENWRITE(dir.path("a").c_str(), &h), RC_OPEN_FAILED) << "already open for writing";
  EXPECT_EQ(KOVAOPENREAD(nullptr, &h), RC_OPEN_FAILED);
  EXPECT_EQ(openHandles(), 1);
  h = -1;
  ASSERT_EQ(KOVAOPENWRITE(dir.path("b").c_str(), &h), RC_OK);
  // The next slot after the first handle is still free, so none of the five refused opens above
  // kept one.
  EXPECT_EQ(h, first + 1);
}

// Every allocation of a write open, failed in turn: each gives
// RC_OUT_OF_MEMORY, leaves no slot occupied and no block behind; the file
// stays created and empty.
TEST(HandleTable, AllocationFailureDuringOpen) {
  TempDir dir;
  CloseAllOnExit closer;
  std::string p = dir.path("oom");
  long live = seam::liveBlocks();
  int failures = 0;
  // The loop has no end condition of its own. Once n exceeds the number of allocations an open
  // makes, nothing fails, the open succeeds and the return below ends the test.
  for (long n = 1;; ++n) {
    for (bool sticky : {false, true}) {
      seam::failAllocation(n, sticky);
      int16_t h = -1;
      int16_t rc = KOVAOPENWRITE(p.c_str(), &h);
      // Injection is switched off before any check, so that forceClose and the file helpers run
      // with normal allocation.
      seam::resetAllocations();
      if (rc == RC_OK) {
        EXPECT_EQ(h, 0);
        ASSERT_TRUE(forceClose(h));
        EXPECT_EQ(seam::liveBlocks(), live);
        EXPECT_GE(failures, 3) << "the context, intInfo and floatInfo are allocated";
        return;
      }
      ASSERT_EQ(rc, RC_OUT_OF_MEMORY) << "allocation " << n;
      EXPECT_EQ(openHandles(), 0) << "allocation " << n;
      EXPECT_EQ(seam::liveBlocks(), live) << "allocation " << n;
      EXPECT_TRUE(exists(p));
      EXPECT_EQ(kova_test::readFile(p).size(), 0u);
      ++failures;
    }
    // Stops the test if opens keep failing however large n becomes.
    ASSERT_LT(n, 1000);
  }
}

TEST(HandleTable, FileFailureDuringOpen) {
  TempDir dir;
  seam::failFileOp(1, seam::kOpOpen);
  int16_t h = -1;
  EXPECT_EQ(KOVAOPENWRITE(dir.path("x").c_str(), &h), RC_OPEN_FAILED);
  seam::failFileOp(0);
  EXPECT_EQ(openHandles(), 0);
}

// Builds a context without opening a file, so the initial values can be seen before an open
// changes them.
TEST(HandleTable, ContextReleaseEmptiesTheSlot) {
  long live = seam::liveBlocks();
  int slot = findFreeSlot();
  ASSERT_GE(slot, 0);
  ASSERT_EQ(createContext(slot), RC_OK);
  FileContext* ctx = contextAt(static_cast<std::int16_t>(slot));
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(ctx->mode, kModeNone);
  EXPECT_EQ(ctx->committed, 0);
  EXPECT_EQ(ctx->header.layoutCode, 2);
  EXPECT_EQ(ctx->dataStart, -1);
  EXPECT_EQ(ctx->reader.estimatedCases, -1);
  // The two blocks have different owners: intInfo is freed by the header's destructor, caseBuffer
  // by the context's own. The live count returns to its start only if both run.
  ctx->header.intInfo = allocArray<std::int32_t>(8);
  ctx->caseBuffer = static_cast<unsigned char*>(allocBlock(64));
  releaseContext(slot);
  EXPECT_EQ(contextAt(static_cast<std::int16_t>(slot)), nullptr);
  EXPECT_EQ(seam::liveBlocks(), live) << "owned blocks go with the context";

  seam::failAllocation(1);
  // The slot was emptied above, so it may be reused; createContext returns before storing a
  // pointer, which is why the lookup below still gives null.
  EXPECT_EQ(createContext(slot), RC_OUT_OF_MEMORY);
  seam::resetAllocations();
  EXPECT_EQ(contextAt(static_cast<std::int16_t>(slot)), nullptr);
}

}  // namespace
}  // namespace kova

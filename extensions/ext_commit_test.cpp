// The extension records as the dictionary commit writes them.
#include <gtest/gtest.h>

#include "extensions/ext_file_fixture.h"

namespace kova {
namespace {

using kova_test::ByteBuilder;
using kova_test::Bytes;
using kova_test::Content;
using kova_test::extensionTail;
using kova_test::ExtFile;
using kova_test::fullContent;
using kova_test::pattern;

// Commits dictionaries through the exported calls and compares the bytes on disk with records
// built by hand. startWrite sets the content on a handle, the commit writes it, and extensionTail
// and layoutCode read the file once the handle is closed. The later tests follow the spool file
// and make file operations fail during the commit. A failed commit closes the handle itself, while
// a successful one still needs KOVACLOSEWRITE.
TEST_F(ExtFile, CommitWritesTheRecordsInOrderBeforeTheTerminator) {
  for (std::size_t zebSize : {std::size_t(0), std::size_t(2), std::size_t(65504), std::size_t(100000)}) {
    SCOPED_TRACE(zebSize);
    Content c = fullContent(zebSize);
    std::string name = path("order.kov");
    writeFileWith(name, c);
    ByteBuilder expect;
    expect.i32(7).i32(5).i32(1).i32(100).text(c.varSets, 100);
    expect.i32(7).i32(6).i32(4).i32(12);
    for (std::int32_t v : c.dates) expect.i32(v);
    // The count is in bytes and no padding follows: 18 bytes here, with the next record right
    // behind them.
    expect.i32(7).i32(7).i32(1).i32(static_cast<std::int32_t>(c.multResp.size())).text(c.multResp, c.multResp.size());
    if (zebSize > 0) expect.i32(7).i32(8).i32(1).i32(static_cast<std::int32_t>(zebSize)).append(c.zeb);
    expect.i32(999).i32(0);
    EXPECT_TRUE(extensionTail(name) == expect.bytes());
    EXPECT_EQ(layoutCode(name), 3);
  }
  // Nothing set: only the terminator follows 7/4.
  std::string name = path("none.kov");
  writeFileWith(name, Content());
  EXPECT_EQ(extensionTail(name), ByteBuilder().i32(999).i32(0).bytes());
  EXPECT_EQ(layoutCode(name), 2);
}

TEST_F(ExtFile, LayoutCodeIsThreeExactlyWithMultipleResponseOrZebData) {
  struct Case {
    const char* what;
    Content content;
    std::int32_t layout;
  };
  Content sets, dates, mult, zeb1, all;
  sets.varSets = "s";
  dates.dates.assign(9, 1);
  mult.multResp = "m";
  // startWrite splits this into pieces of 1 and 0 bytes, so the empty second piece must be
  // accepted with RC_OK as well.
  zeb1.zeb = Bytes(1, 9);
  all = fullContent(10);
  const Case cases[] = {{"nothing", Content(), 2},
                        {"variable sets", sets, 2},
                        {"date variables", dates, 2},
                        {"multiple response", mult, 3},
                        {"one byte of ZEB data", zeb1, 3},
                        {"everything", all, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = path("layout.kov");
    writeFileWith(name, c.content);
    EXPECT_EQ(layoutCode(name), c.layout);
  }
  // Cleared content counts as none.
  std::string name = path("cleared.kov");
  std::int16_t h = startWrite(name, all);
  EXPECT_EQ(KOVASETMULTRESPDEFS(h, ""), RC_W_MULT_RESP_CLEARED);
  // startZeb discards the held data before it looks at its arguments, so a null pointer clears and
  // gives a warning code, not RC_OK.
  EXPECT_EQ(KOVASETZEBFIRST(h, nullptr, 0), RC_W_ZEB_CLEARED);
  EXPECT_EQ(KOVASETVARIABLESETS(h, nullptr), RC_W_VAR_SETS_CLEARED);
  ASSERT_EQ(KOVACOMMITHEADER(h), RC_OK);
  ASSERT_EQ(KOVACLOSEWRITE(h), RC_OK);
  EXPECT_EQ(layoutCode(name), 2);
  ByteBuilder dateRecord;
  dateRecord.i32(7).i32(6).i32(4).i32(12);
  for (std::int32_t v : all.dates) dateRecord.i32(v);
  EXPECT_EQ(extensionTail(name), dateRecord.i32(999).i32(0).bytes());
}

TEST_F(ExtFile, SpoolFailureDuringTheCommitClosesTheHandle) {
  Content c = fullContent(100000);
  struct Case {
    const char* what;
    unsigned mask;
  };
  for (const Case& k : {Case{"reading the spool file", seam::kOpRead}}) {
    SCOPED_TRACE(k.what);
    std::int16_t h = startWrite(path("c.kov"), c);
    // Armed only after startWrite, whose own file operations must succeed. writeZebRecord reports
    // a failed read of the spool file as RC_SPOOL_FILE_FAILED, but a failed write to the data file
    // as RC_WRITE_FAILED.
    seam::failFileOp(1, k.mask);
    EXPECT_EQ(KOVACOMMITHEADER(h), RC_SPOOL_FILE_FAILED);
    seam::failFileOp(0);
    std::int32_t total = 0, tail = 0;
    EXPECT_EQ(KOVAGETZEBINFO(h, &total, &tail), RC_BAD_HANDLE);
    EXPECT_TRUE(spoolFiles().empty());
  }
}


TEST_F(ExtFile, SpoolFileOutlivesTheCommitButNotTheClose) {
  Content c = fullContent(100000);
  std::string name = path("spool.kov");
  std::int16_t h = startWrite(name, c);
  EXPECT_EQ(spoolFiles().size(), 1u);
  ASSERT_EQ(KOVACOMMITHEADER(h), RC_OK);
  // Still readable after the commit, from the same spool file.
  EXPECT_EQ(spoolFiles().size(), 1u);
  // writeZebRecord closes the spool stream but keeps its name, by which readZebFirst opens the
  // file again.
  EXPECT_TRUE(readBack(h).zeb == c.zeb);
  ASSERT_EQ(KOVACLOSEWRITE(h), RC_OK);
  EXPECT_TRUE(spoolFiles().empty());
}

TEST_F(ExtFile, FailingCommitOperationsCloseTheHandleAndLeaveNoSpoolFile) {
  for (std::size_t size : {std::size_t(100), std::size_t(100000)}) {
    SCOPED_TRACE(size);
    Content c = fullContent(size);
    long n = 1;
    for (;; ++n) {
      SCOPED_TRACE(n);
      std::int16_t h = startWrite(path("wf.kov"), c);
      seam::failFileOp(n);
      std::int16_t rc = KOVACOMMITHEADER(h);
      long ops = seam::fileOpCount();
      seam::failFileOp(0);
      if (rc == RC_OK) {
        ASSERT_EQ(KOVACLOSEWRITE(h), RC_OK);
      } else {
        EXPECT_TRUE(rc == RC_WRITE_FAILED || rc == RC_SPOOL_FILE_FAILED) << rc;
        std::int32_t total = 0, tail = 0;
        EXPECT_EQ(KOVAGETZEBINFO(h, &total, &tail), RC_BAD_HANDLE);
      }
      EXPECT_TRUE(spoolFiles().empty());
      EXPECT_EQ(leakedBlocks(), 0);
      // Fewer operations than n means the failure was never reached, so each one has had its turn.
      // With 12 operations, n = 1 to 12 hit one each and n = 13 ends the loop.
      if (ops < n) break;
    }
    // Without this, a seam that counted nothing would end the loop at n = 1 and the test would
    // pass untried.
    EXPECT_GT(n, 5);
  }
}

}  // namespace
}  // namespace kova

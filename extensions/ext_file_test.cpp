// The extension records through whole files: committed, closed and opened
// again; files of the opposite byte order made by hand; the spool file
// across failed opens.
#include <gtest/gtest.h>

#include "extensions/ext_file_fixture.h"

namespace kova {
namespace {

using kova_test::ByteBuilder;
using kova_test::Bytes;
using kova_test::Content;
using kova_test::craftedFile;
using kova_test::ExtFile;
using kova_test::fullContent;
using kova_test::pattern;

// Takes extension records through whole files and checks what a reopened handle reports. Files
// come either from writeFileWith, which commits and closes, or from craftedFile and fileStart,
// which build the bytes by hand so that the byte order can be swapped or a record damaged.
// readBack then collects the content for expectSame. The tests also count spool files, which may
// exist only while a handle with large ZEB data is open, and the last two fail one allocation or
// file operation after another during the open.
TEST_F(ExtFile, EveryRecordRoundTripsThroughCommitAndOpen) {
  // 1, 4 and 5 lie around the four bytes the tail holds; 65504 is the largest size kept in memory
  // on reading, and 65505 the first that needs a spool file.
  for (std::size_t zebSize : {std::size_t(1), std::size_t(4), std::size_t(5), std::size_t(65504),
                              std::size_t(65505), std::size_t(140000)}) {
    SCOPED_TRACE(zebSize);
    Content c = fullContent(zebSize);
    std::string name = path("all.kov");
    writeFileWith(name, c);
    EXPECT_TRUE(spoolFiles().empty());
    EXPECT_EQ(layoutCode(name), 3);
    std::int16_t h = -1;
    ASSERT_EQ(KOVAOPENREAD(name.c_str(), &h), RC_OK);
    EXPECT_EQ(spoolFiles().size(), zebSize > 65504 ? 1u : 0u);
    expectSame(readBack(h), c);
    // The tail survives the file as well.
    std::int32_t total = 0, tail = 0;
    ASSERT_EQ(KOVAGETZEBINFO(h, &total, &tail), RC_OK);
    EXPECT_EQ(total, static_cast<std::int32_t>(zebSize));
    std::uint32_t expect = 0;
    // The last byte ends up most significant. Size 5 holds 17 to 21, of which 18 to 21 count,
    // giving 0x15141312; size 1 holds only 17 and gives 0x11000000.
    for (std::size_t i = zebSize < 4 ? 0 : zebSize - 4; i < zebSize; ++i)
      expect = (expect >> 8) | (std::uint32_t(c.zeb[i]) << 24);
    EXPECT_EQ(static_cast<std::uint32_t>(tail), expect);
    ASSERT_EQ(KOVACLOSEREAD(h), RC_OK);
    EXPECT_TRUE(spoolFiles().empty());
  }
}

TEST_F(ExtFile, ClearedContentIsNotReadBack) {
  Content all = fullContent(10);
  std::string name = path("cleared.kov");
  std::int16_t h = startWrite(name, all);
  EXPECT_EQ(KOVASETMULTRESPDEFS(h, ""), RC_W_MULT_RESP_CLEARED);
  EXPECT_EQ(KOVASETZEBFIRST(h, nullptr, 0), RC_W_ZEB_CLEARED);
  EXPECT_EQ(KOVASETVARIABLESETS(h, nullptr), RC_W_VAR_SETS_CLEARED);
  ASSERT_EQ(KOVACOMMITHEADER(h), RC_OK);
  ASSERT_EQ(KOVACLOSEWRITE(h), RC_OK);
  ASSERT_EQ(KOVAOPENREAD(name.c_str(), &h), RC_OK);
  Content back = readBack(h);
  EXPECT_EQ(back.varSets, "");
  EXPECT_EQ(back.multResp, "");
  EXPECT_EQ(back.dates, all.dates);
  EXPECT_TRUE(back.zeb.empty());
  char* text = reinterpret_cast<char*>(1);
  // readBack turns a warning code into empty content, so the codes themselves are checked here.
  EXPECT_EQ(KOVAGETVARIABLESETS(h, &text), RC_W_NO_VAR_SETS);
  std::int32_t total = 1, tail = 1;
  EXPECT_EQ(KOVAGETZEBINFO(h, &total, &tail), RC_W_NO_ZEB_DATA);
  ASSERT_EQ(KOVACLOSEREAD(h), RC_OK);
}

TEST_F(ExtFile, BothByteOrdersGiveTheSameRecordsAndOppositeZebDataIsDropped) {
  for (std::size_t zebSize : {std::size_t(3), std::size_t(70000)}) {
    SCOPED_TRACE(zebSize);
    Content c = fullContent(zebSize);
    for (bool swap : {false, true}) {
      SCOPED_TRACE(swap);
      std::string name = path(swap ? "swapped.kov" : "plain.kov");
      kova_test::writeFile(name, craftedFile(swap, c));
      std::int16_t h = -1;
      ASSERT_EQ(KOVAOPENREAD(name.c_str(), &h), RC_OK);
      Content want = c;
      // loadZeb skips ZEB data of the opposite byte order by its count and still returns RC_OK, so
      // the records around it must arrive unchanged.
      if (swap) want.zeb.clear();
      expectSame(readBack(h), want);
      std::int32_t total = 1, tail = 1;
      EXPECT_EQ(KOVAGETZEBINFO(h, &total, &tail), swap ? RC_W_NO_ZEB_DATA : RC_OK);
      ASSERT_EQ(KOVACLOSEREAD(h), RC_OK);
      EXPECT_TRUE(spoolFiles().empty());
    }
  }
}

TEST_F(ExtFile, MalformedExtensionRecordsFailTheOpen) {
  struct Case {
    const char* what;
    std::int32_t subtype, size, count;
    std::size_t dataBytes;
    std::int16_t rc;
  };
  // The 16376 date values would take 65504 bytes and are refused, whereas
  // LargestDateListOpensAgain opens 16374 of them, 65496 bytes. loadZeb checks element size and
  // count before it looks at the byte order, so those ZEB cases fail alike in both orders.
  const Case cases[] = {
      {"variable sets of element size 4", 5, 4, 2, 8, RC_BAD_FILE},
      {"multiple response of count 0", 7, 1, 0, 0, RC_BAD_FILE},
      {"16376 date values", 6, 4, 16376, 65504, RC_BAD_FILE},
      {"ZEB data of count 0", 8, 1, 0, 0, RC_BAD_FILE},
      {"ZEB data of element size 2", 8, 2, 5, 10, RC_BAD_FILE},
      {"ZEB data of 2 bytes", 8, 1, 2, 2, RC_OK},
      {"ZEB data cut short", 8, 1, 100, 60, RC_BAD_FILE},
  };
  for (const Case& c : cases) {
    for (bool swap : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (swap ? " swapped" : ""));
      // The layout code stays 2 even for the multiple response and ZEB cases, and the well-formed
      // ZEB record must open all the same.
      ByteBuilder b = kova_test::fileStart(swap, 2);
      b.i32(7).i32(c.subtype).i32(c.size).i32(c.count).zeros(c.dataBytes);
      // Only the case cut short, 60 bytes of a declared 100, goes without a terminator, so that
      // the file really ends inside its data.
      if (c.dataBytes >= static_cast<std::size_t>(c.size) * static_cast<std::size_t>(c.count)) b.i32(999).i32(0);
      std::string name = path("bad.kov");
      kova_test::writeFile(name, b.bytes());
      std::int16_t h = -1;
      std::int16_t rc = KOVAOPENREAD(name.c_str(), &h);
      // Data cut short is a bad file where it is read; skipped (opposite byte
      // order), the file ends where the next record type should stand.
      std::int16_t want = c.rc;
      // Matches just the case cut short, the one row with count 100.
      if (swap && c.dataBytes < 100 && c.count == 100) want = RC_READ_FAILED;
      EXPECT_EQ(rc, want);
      if (rc == RC_OK) {
        EXPECT_EQ(KOVACLOSEREAD(h), RC_OK);
      }
    }
  }
}

TEST_F(ExtFile, LargestDateListOpensAgain) {
  Content c;
  for (int i = 0; i < 16374; ++i) c.dates.push_back(i);
  std::string name = path("dates.kov");
  writeFileWith(name, c);
  std::int16_t h = -1;
  ASSERT_EQ(KOVAOPENREAD(name.c_str(), &h), RC_OK);
  EXPECT_EQ(readBack(h).dates, c.dates);
  ASSERT_EQ(KOVACLOSEREAD(h), RC_OK);
}

TEST_F(ExtFile, SpoolFileOfAReadOrAppendHandleGoesWithItsHandle) {
  Content c = fullContent(100000);
  std::string name = path("spool.kov");
  writeFileWith(name, c);
  std::int16_t h = -1;
  ASSERT_EQ(KOVAOPENAPPEND(name.c_str(), &h), RC_OK);
  EXPECT_EQ(spoolFiles().size(), 1u);
  EXPECT_TRUE(readBack(h).zeb == c.zeb);
  ASSERT_EQ(KOVACLOSEAPPEND(h), RC_OK);
  EXPECT_TRUE(spoolFiles().empty());
  // The appended file still carries its ZEB data.
  ASSERT_EQ(KOVAOPENREAD(name.c_str(), &h), RC_OK);
  expectSame(readBack(h), c);
  ASSERT_EQ(KOVACLOSEREAD(h), RC_OK);

  // A failed open after the ZEB record was loaded removes its spool file.
  Bytes bytes = craftedFile(false, c);
  // Drops the 8 bytes of the terminator, 999 and 0. The ZEB record before it is intact and
  // readZebRecord succeeds, so its spool file has to be removed by the cleanup of the failed open,
  // not by readZebRecord.
  bytes.resize(bytes.size() - 8);
  bytes.insert(bytes.end(), {3, 0, 0, 0});  // a type-3 record after the extensions
  kova_test::writeFile(path("bad.kov"), bytes);
  EXPECT_EQ(KOVAOPENREAD(path("bad.kov").c_str(), &h), RC_TERMINATOR_MISSING);
  EXPECT_TRUE(spoolFiles().empty());
  // So does a failed append open.
  EXPECT_EQ(KOVAOPENAPPEND(path("bad.kov").c_str(), &h), RC_TERMINATOR_MISSING);
  EXPECT_TRUE(spoolFiles().empty());
}

TEST_F(ExtFile, FailingAllocationsDuringOpenLeaveNothing) {
  // 70000 bytes are too many for the memory buffer, so the open also creates a spool file and has
  // to keep its name.
  Content c = fullContent(70000);
  std::string name = path("alloc.kov");
  writeFileWith(name, c);
  long n = 1;
  for (;; ++n) {
    SCOPED_TRACE(n);
    seam::failAllocation(n);
    std::int16_t h = -1;
    std::int16_t rc = KOVAOPENREAD(name.c_str(), &h);
    // Taken before the seam is switched off and before readBack, so that it stands for the open
    // alone.
    long attempts = seam::allocationCount();
    seam::failAllocation(0);
    if (rc == RC_OK) {
      expectSame(readBack(h), c);
      ASSERT_EQ(KOVACLOSEREAD(h), RC_OK);
    } else {
      // The second code comes from createSpool, which fails when the copy of the spool file name
      // cannot be made.
      EXPECT_TRUE(rc == RC_OUT_OF_MEMORY || rc == RC_SPOOL_FILE_FAILED) << rc;
      // If the open left h at -1, slot 0 is looked at instead; TearDown goes through all slots.
      EXPECT_EQ(contextAt(h < 0 ? 0 : h), nullptr);
    }
    EXPECT_TRUE(spoolFiles().empty());
    EXPECT_EQ(leakedBlocks(), 0);
    if (attempts < n) break;
  }
  EXPECT_GT(n, 5);
}

TEST_F(ExtFile, FailingFileOperationsDuringOpenLeaveNoSpoolFile) {
  // loadZeb copies this in pieces of 512 bytes, 136 full ones and a last one of 368, so failures
  // can also strike with the spool file half written.
  Content c = fullContent(70000);
  std::string name = path("ops.kov");
  writeFileWith(name, c);
  long n = 1;
  for (;; ++n) {
    SCOPED_TRACE(n);
    seam::failFileOp(n);
    std::int16_t h = -1;
    std::int16_t rc = KOVAOPENREAD(name.c_str(), &h);
    long ops = seam::fileOpCount();
    seam::failFileOp(0);
    if (rc == RC_OK) {
      expectSame(readBack(h), c);
      ASSERT_EQ(KOVACLOSEREAD(h), RC_OK);
    }
    EXPECT_TRUE(spoolFiles().empty());
    EXPECT_EQ(leakedBlocks(), 0);
    // Ends only when the open used fewer operations than n, not at the first RC_OK.
    if (ops < n) break;
  }
  EXPECT_GT(n, 10);
}

}  // namespace
}  // namespace kova

/*
 * Tests ZEB data from two sides: the Zeb fixture goes through the exported functions on a write
 * handle, while ZebRecord calls the internal functions on a FileContext to write and load record
 * 7/8. Sizes on both sides of 65504 bytes take the data through memory and through the spool file.
 * Failures come from the seam functions, which arm the nth following file operation or allocation;
 * this state is shared, so a test disarms it with 0 before relying on normal behaviour. Both
 * fixtures end by requiring that no memory block is leaked and no spool file is left.
 */
#include "extensions/zeb_data.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "extensions/ext_test_util.h"
#include "core/byte_order.h"

namespace kova {
namespace {

using kova_test::ByteBuilder;
using kova_test::Bytes;
using kova_test::pattern;

// ZEB data set and read through the exported functions on a write handle.
class Zeb : public kova_test::SpoolDirFixture {
 protected:
  void SetUp() override {
    SpoolDirFixture::SetUp();
    ASSERT_EQ(KOVAOPENWRITE(path("w.kov").c_str(), &handle_), RC_OK);
  }
  // The handle goes first, because data still held by it owns memory and perhaps a spool file,
  // which the two checks would otherwise count as leaks.
  void TearDown() override {
    drop();
    EXPECT_EQ(leakedBlocks(), 0);
    EXPECT_TRUE(spoolFiles().empty());
    SpoolDirFixture::TearDown();
  }
  // May run twice in one test: BlockLimitDecidesBetweenMemoryAndSpoolFile calls it and TearDown
  // calls it again, the second time with handle -1.
  void drop() {
    kova_test::dropHandle(handle_);
    handle_ = -1;
  }
  // Null while nothing is held. Fetch it anew after each setting call, since starting, clearing or
  // a failed piece discards the holder an earlier result pointed to.
  ZebData* zeb() { return contextAt(handle_)->aux.zebData; }
  // Maps the result codes so that an empty handle (0) stays distinct from a call that failed (-1).
  std::int32_t total() {
    std::int32_t t = -1, tail = -1;
    std::int16_t rc = KOVAGETZEBINFO(handle_, &t, &tail);
    return rc == RC_OK ? t : rc == RC_W_NO_ZEB_DATA ? 0 : -1;
  }
  // Sets bytes in pieces of the given size.
  void set(const Bytes& b, std::size_t piece) {
    // The piece at offset 0 starts new data and later ones append; the last may be shorter, so
    // 65504 bytes in pieces of 1000 make 65 full pieces and one of 504. Empty input makes no call
    // and leaves earlier data as it was. A failed ASSERT here leaves only this helper, not the
    // calling test.
    for (std::size_t at = 0; at < b.size(); at += piece) {
      std::size_t n = b.size() - at < piece ? b.size() - at : piece;
      std::int16_t rc = at == 0 ? KOVASETZEBFIRST(handle_, b.data(), static_cast<std::int32_t>(n))
                                : KOVASETZEBNEXT(handle_, b.data() + at, static_cast<std::int32_t>(n));
      ASSERT_EQ(rc, RC_OK) << at;
    }
  }
  // Reads everything back from the start in pieces of the given size.
  Bytes readAll(std::int32_t piece) {
    Bytes out;
    Bytes buf(static_cast<std::size_t>(piece));
    std::int32_t got = -1;
    std::int16_t rc = KOVAGETZEBFIRST(handle_, buf.data(), piece, &got);
    // The end of the data shows as RC_OK with got 0, not as a code of its own. Passing got again
    // without resetting it works because the exported getter sets it to 0 before reading; readBack
    // below has to do that itself.
    while (rc == RC_OK && got > 0) {
      out.insert(out.end(), buf.begin(), buf.begin() + got);
      rc = KOVAGETZEBNEXT(handle_, buf.data(), piece, &got);
    }
    EXPECT_EQ(rc, RC_OK);
    return out;
  }
  std::int16_t handle_ = -1;
};

TEST_F(Zeb, TailHoldsTheLastFourBytesAcrossPieces) {
  const unsigned char data[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
  struct Case {
    std::vector<int> pieces;
  };
  // The splits build the tail from several short pieces ({3, 2}), replace it by one longer than
  // four bytes ({1, 6}), or leave it partly filled ({2}). No split may add up to more than the 7
  // bytes of data. Each case begins with a first piece, which discards the data of the case
  // before.
  const Case cases[] = {{{3, 2}}, {{1, 1, 1, 1, 1}}, {{5}}, {{2}}, {{1}}, {{6, 1}}, {{1, 6}}, {{3, 1, 3}}};
  for (const Case& c : cases) {
    int at = 0;
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      std::int16_t rc = i == 0 ? KOVASETZEBFIRST(handle_, data, c.pieces[i])
                               : KOVASETZEBNEXT(handle_, data + at, c.pieces[i]);
      ASSERT_EQ(rc, RC_OK);
      at += c.pieces[i];
    }
    std::int32_t t = -1, tail = -1;
    ASSERT_EQ(KOVAGETZEBINFO(handle_, &t, &tail), RC_OK);
    EXPECT_EQ(t, at);
    // The last four bytes as stored, byte 0 the least significant; missing
    // leading bytes are zero.
    std::uint32_t expect = 0;
    // Each step shifts older bytes down and puts the new one on top. With at = 5 the bytes 0x22 to
    // 0x55 give 0x55443322; with at = 2 the rounds for i = -2 and -1 bring in zeros and the result
    // is 0x22110000, so short data sits in the high bytes.
    for (int i = at - 4; i < at; ++i) expect = (expect >> 8) | (i >= 0 ? std::uint32_t(data[i]) << 24 : 0);
    EXPECT_EQ(static_cast<std::uint32_t>(tail), expect) << at;
  }
  std::int32_t t = 0, tail = 0;
  ASSERT_EQ(KOVASETZEBFIRST(handle_, data, 3), RC_OK);
  ASSERT_EQ(KOVASETZEBNEXT(handle_, data + 3, 2), RC_OK);
  ASSERT_EQ(KOVAGETZEBINFO(handle_, &t, &tail), RC_OK);
  EXPECT_EQ(t, 5);
  // The expected value is written out here, so an error in the formula of the loop above cannot
  // hide the same error in the tail.
  EXPECT_EQ(static_cast<std::uint32_t>(tail), 0x55443322u);
}

TEST_F(Zeb, StartingClearingAndIgnoredPieces) {
  const unsigned char data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(KOVASETZEBNEXT(handle_, data, 8), RC_ZEB_NOT_STARTED);
  // Starts at a value the getter would not return, so the check for 0 proves that the output is
  // written even when there is no data.
  std::int32_t got = 9;
  unsigned char buf[8];
  EXPECT_EQ(KOVAGETZEBFIRST(handle_, buf, 8, &got), RC_W_NO_ZEB_DATA);
  EXPECT_EQ(got, 0);
  got = 9;
  EXPECT_EQ(KOVAGETZEBNEXT(handle_, buf, 8, &got), RC_ZEB_NOT_STARTED);
  EXPECT_EQ(got, 0);

  ASSERT_EQ(KOVASETZEBFIRST(handle_, data, 8), RC_OK);
  // A null pointer, a length of 0 and a negative length are harmless in a later piece, whereas in
  // a first piece a null pointer or a length of 0 clears the data, as checked further down.
  EXPECT_EQ(KOVASETZEBNEXT(handle_, nullptr, 5), RC_OK);
  EXPECT_EQ(KOVASETZEBNEXT(handle_, data, 0), RC_OK);
  EXPECT_EQ(KOVASETZEBNEXT(handle_, data, -3), RC_OK);
  EXPECT_EQ(total(), 8);
  EXPECT_TRUE(hasZebData(contextAt(handle_)->aux));

  EXPECT_EQ(KOVASETZEBFIRST(handle_, data, 0), RC_W_ZEB_CLEARED);
  EXPECT_EQ(zeb(), nullptr);
  EXPECT_FALSE(hasZebData(contextAt(handle_)->aux));
  std::int32_t t = 7, tail = 7;
  EXPECT_EQ(KOVAGETZEBINFO(handle_, &t, &tail), RC_W_NO_ZEB_DATA);
  EXPECT_EQ(t, 0);
  EXPECT_EQ(tail, 0);
  // Clearing removes the holder itself rather than emptying it, so appending needs a new first
  // piece.
  EXPECT_EQ(KOVASETZEBNEXT(handle_, data, 8), RC_ZEB_NOT_STARTED);
  ASSERT_EQ(KOVASETZEBFIRST(handle_, data, 8), RC_OK);
  EXPECT_EQ(KOVASETZEBFIRST(handle_, nullptr, 8), RC_W_ZEB_CLEARED);
  EXPECT_EQ(zeb(), nullptr);

  // Bad handles: outputs cleared all the same.
  t = tail = got = 5;
  EXPECT_EQ(KOVAGETZEBINFO(20, &t, &tail), RC_BAD_HANDLE);
  EXPECT_EQ(t + tail, 0);
  EXPECT_EQ(KOVAGETZEBFIRST(-1, buf, 8, &got), RC_BAD_HANDLE);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(KOVASETZEBFIRST(19, data, 8), RC_BAD_HANDLE);
}

TEST_F(Zeb, BlockLimitDecidesBetweenMemoryAndSpoolFile) {
  // 65505 is larger than the block and so sets it in a single call; the smaller pieces make the
  // buffer grow over many calls, with 7 leaving a last piece of 5 bytes.
  for (std::size_t piece : {std::size_t(65505), std::size_t(1000), std::size_t(8192), std::size_t(7)}) {
    SCOPED_TRACE(piece);
    Bytes block = pattern(65504, static_cast<unsigned>(piece));
    set(block, piece);
    ASSERT_NE(zeb(), nullptr);
    EXPECT_NE(zeb()->buffer, nullptr);
    EXPECT_TRUE(spoolFiles().empty());
    EXPECT_EQ(readAll(4096), block);

    // One byte more moves the whole block to a spool file of the owner only.
    unsigned char one = 0xA5;
    ASSERT_EQ(KOVASETZEBNEXT(handle_, &one, 1), RC_OK);
    block.push_back(one);
    EXPECT_EQ(zeb()->buffer, nullptr);
    auto files = spoolFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(kova_test::fileMode(files[0]), 0600u);
    EXPECT_EQ(total(), 65505);
    EXPECT_EQ(readAll(65505), block);
    EXPECT_EQ(readAll(7777), block);
    // The file holds the bare data from offset 0; the head of record 7/8 is not part of it.
    EXPECT_EQ(kova_test::readFile(files[0]), block);

    // A new start removes the spool file.
    ASSERT_EQ(KOVASETZEBFIRST(handle_, &one, 1), RC_OK);
    EXPECT_TRUE(spoolFiles().empty());
  }
  // Set in one piece beyond the block limit: straight to the spool file.
  Bytes big = pattern(200000, 3);
  set(big, big.size());
  EXPECT_EQ(spoolFiles().size(), 1u);
  EXPECT_EQ(readAll(10000), big);
  drop();
  EXPECT_TRUE(spoolFiles().empty());
}

TEST_F(Zeb, ReadingInPiecesAndSkipping) {
  // 25 bytes stay in memory and 70000 are spooled, so both storage forms run through the same
  // reads.
  for (std::size_t size : {std::size_t(25), std::size_t(70000)}) {
    SCOPED_TRACE(size);
    Bytes data = pattern(size, 11);
    set(data, size);
    // 0 for 25 bytes and 69975 for 70000, so both sizes go on to read the same final stretch in
    // steps of 10, 10, 5 and 0.
    std::int32_t start = static_cast<std::int32_t>(size) - 25;  // the last 25 bytes
    unsigned char buf[16];
    std::int32_t got = -1;
    if (start > 0) {  // skip up to the last 25 bytes with a null destination
      ASSERT_EQ(KOVAGETZEBFIRST(handle_, nullptr, start, &got), RC_OK);
      // A skip moves the read position but reports 0 bytes, so a caller cannot tell from got how
      // far it went.
      EXPECT_EQ(got, 0);
      ASSERT_EQ(KOVAGETZEBNEXT(handle_, buf, 10, &got), RC_OK);
    } else {
      ASSERT_EQ(KOVAGETZEBFIRST(handle_, buf, 10, &got), RC_OK);
    }
    EXPECT_EQ(got, 10);
    EXPECT_EQ(std::memcmp(buf, &data[start], 10), 0);
    ASSERT_EQ(KOVAGETZEBNEXT(handle_, buf, 10, &got), RC_OK);
    EXPECT_EQ(got, 10);
    EXPECT_EQ(std::memcmp(buf, &data[start + 10], 10), 0);
    ASSERT_EQ(KOVAGETZEBNEXT(handle_, buf, 10, &got), RC_OK);
    EXPECT_EQ(got, 5);
    EXPECT_EQ(std::memcmp(buf, &data[start + 20], 5), 0);
    ASSERT_EQ(KOVAGETZEBNEXT(handle_, buf, 10, &got), RC_OK);
    EXPECT_EQ(got, 0);

    // Skipping in the middle, and lengths of 0 or less transfer nothing.
    ASSERT_EQ(KOVAGETZEBFIRST(handle_, buf, 3, &got), RC_OK);
    ASSERT_EQ(KOVAGETZEBNEXT(handle_, nullptr, 4, &got), RC_OK);
    EXPECT_EQ(got, 0);
    ASSERT_EQ(KOVAGETZEBNEXT(handle_, buf, 0, &got), RC_OK);
    EXPECT_EQ(got, 0);
    ASSERT_EQ(KOVAGETZEBNEXT(handle_, buf, -5, &got), RC_OK);
    EXPECT_EQ(got, 0);
    ASSERT_EQ(KOVAGETZEBNEXT(handle_, buf, 5, &got), RC_OK);
    EXPECT_EQ(got, 5);
    // 3 bytes read and 4 skipped put the position at 7; the calls with lengths 0 and -5 must not
    // have moved it.
    EXPECT_EQ(std::memcmp(buf, &data[7], 5), 0);
  }
}

TEST_F(Zeb, PiecesSetAfterReadingBackLandAtTheEnd) {
  // 100 bytes stay in memory throughout, 70000 are spooled from the start, and 65500 pass the
  // block limit with the 3000 appended below, so there the read position has to survive the move
  // to the spool file between two reads.
  for (std::size_t size : {std::size_t(100), std::size_t(65500), std::size_t(70000)}) {
    SCOPED_TRACE(size);
    Bytes data = pattern(size, 5);
    set(data, size);
    unsigned char buf[50];
    std::int32_t got = 0;
    ASSERT_EQ(KOVAGETZEBFIRST(handle_, buf, 50, &got), RC_OK);
    Bytes more = pattern(3000, 99);
    ASSERT_EQ(KOVASETZEBNEXT(handle_, more.data(), 3000), RC_OK);
    // Reading goes on where it stopped.
    ASSERT_EQ(KOVAGETZEBNEXT(handle_, buf, 50, &got), RC_OK);
    EXPECT_EQ(std::memcmp(buf, &data[50], 50), 0);
    // The read just before left the position at 100, yet this piece must land at size + 3000.
    ASSERT_EQ(KOVASETZEBNEXT(handle_, more.data(), 10), RC_OK);
    data.insert(data.end(), more.begin(), more.end());
    data.insert(data.end(), more.begin(), more.begin() + 10);
    EXPECT_EQ(readAll(8192), data);
  }
}

TEST_F(Zeb, SpoolFailuresWhileSettingDiscardTheData) {
  Bytes big = pattern(70000);
  struct Case {
    const char* what;
    std::size_t first;  // bytes set before the failing piece
    long n;
    unsigned mask;
  };
  // n counts only operations of the kind in mask, starting when the failure is armed. With 60000
  // bytes held, the first write is the move of those bytes; with none held it already carries the
  // new piece. The last case needs the 70000 bytes to reach the file in at least three writes.
  const Case cases[] = {
      {"create fails", 0, 1, seam::kOpOpen},
      {"create fails on the move", 60000, 1, seam::kOpOpen},
      {"moving the held bytes fails", 60000, 1, seam::kOpWrite},
      {"first piece to the spool fails", 0, 1, seam::kOpWrite},
      {"a later piece to the spool fails", 0, 3, seam::kOpWrite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const unsigned char* rest = big.data() + c.first;
    // 10000 bytes remain after a first piece of 60000, enough to pass the block limit and force
    // the move to the spool file.
    std::int32_t restLen = static_cast<std::int32_t>(big.size() - c.first);
    if (c.first > 0) {
      ASSERT_EQ(KOVASETZEBFIRST(handle_, big.data(), static_cast<std::int32_t>(c.first)), RC_OK);
      seam::failFileOp(c.n, c.mask);
      EXPECT_EQ(KOVASETZEBNEXT(handle_, rest, restLen), RC_SPOOL_FILE_FAILED);
    } else {
      seam::failFileOp(c.n, c.mask);
      EXPECT_EQ(KOVASETZEBFIRST(handle_, big.data(), restLen), RC_SPOOL_FILE_FAILED);
    }
    seam::failFileOp(0);
    EXPECT_EQ(zeb(), nullptr);
    EXPECT_TRUE(spoolFiles().empty());
    EXPECT_EQ(total(), 0);
    EXPECT_EQ(KOVASETZEBNEXT(handle_, big.data(), 10), RC_ZEB_NOT_STARTED);
    // Starting again works.
    ASSERT_EQ(KOVASETZEBFIRST(handle_, big.data(), 10), RC_OK);
    EXPECT_EQ(total(), 10);
    ASSERT_EQ(KOVASETZEBFIRST(handle_, nullptr, 0), RC_W_ZEB_CLEARED);
  }
  // After reading back, a piece must first position the spool stream at the
  // end; that failing discards the data as well.
  ASSERT_EQ(KOVASETZEBFIRST(handle_, big.data(), 70000), RC_OK);
  Bytes buf(1000);
  std::int32_t got = 0;
  // Leaves the spool stream at offset 1000 while the next piece belongs at 70000, so the append
  // has to seek.
  ASSERT_EQ(KOVAGETZEBFIRST(handle_, buf.data(), 1000, &got), RC_OK);
  seam::failFileOp(1, seam::kOpSeek);
  EXPECT_EQ(KOVASETZEBNEXT(handle_, big.data(), 10), RC_SPOOL_FILE_FAILED);
  seam::failFileOp(0);
  EXPECT_EQ(zeb(), nullptr);
  EXPECT_TRUE(spoolFiles().empty());
}

TEST_F(Zeb, AllocationFailuresWhileSetting) {
  Bytes data = pattern(70000);
  // The holder of a first piece.
  seam::failAllocation(1);
  EXPECT_EQ(KOVASETZEBFIRST(handle_, data.data(), 10), RC_OUT_OF_MEMORY);
  seam::failAllocation(0);
  EXPECT_EQ(zeb(), nullptr);
  // The copy of the spool file name: nothing left on disk.
  ASSERT_EQ(KOVASETZEBFIRST(handle_, data.data(), 10), RC_OK);
  seam::failAllocation(1);
  // The new total of 70000 is beyond the block, so no larger buffer is tried and the first
  // allocation is the one for the spool file name.
  EXPECT_EQ(KOVASETZEBNEXT(handle_, data.data() + 10, 69990), RC_SPOOL_FILE_FAILED);
  seam::failAllocation(0);
  EXPECT_EQ(zeb(), nullptr);
  EXPECT_TRUE(spoolFiles().empty());
  // A buffer that cannot grow moves the data to a spool file instead.
  ASSERT_EQ(KOVASETZEBFIRST(handle_, data.data(), 100), RC_OK);
  seam::failAllocation(1);
  // 9100 bytes would fit in the block, so here the first allocation is the larger buffer. Only
  // that one fails; the spool file name that follows can still be allocated.
  ASSERT_EQ(KOVASETZEBNEXT(handle_, data.data() + 100, 9000), RC_OK);
  seam::failAllocation(0);
  EXPECT_EQ(zeb()->buffer, nullptr);
  EXPECT_EQ(spoolFiles().size(), 1u);
  ASSERT_EQ(KOVASETZEBNEXT(handle_, data.data() + 9100, 60900), RC_OK);
  EXPECT_EQ(readAll(5000), data);
}

TEST_F(Zeb, SpoolReadFailureIsReported) {
  Bytes data = pattern(70000);
  set(data, data.size());
  unsigned char buf[100];
  std::int32_t got = -1;
  // A failed read, unlike a failed append, keeps the data: the same bytes are read back in full at
  // the end of the test.
  seam::failFileOp(1, seam::kOpRead);
  EXPECT_EQ(KOVAGETZEBFIRST(handle_, buf, 100, &got), RC_SPOOL_FILE_FAILED);
  EXPECT_EQ(got, 0);
  seam::failFileOp(1, seam::kOpSeek);
  EXPECT_EQ(KOVAGETZEBFIRST(handle_, buf, 100, &got), RC_SPOOL_FILE_FAILED);
  seam::failFileOp(0);
  EXPECT_EQ(readAll(100), data);
}

TEST_F(Zeb, EveryFailingFileOperationLeavesConsistentState) {
  Bytes data = pattern(80000);
  long n = 1;
  // Runs the same four calls again and again, failing the first file operation, then the second
  // and so on, until the calls finish with fewer operations than n.
  for (;; ++n) {
    SCOPED_TRACE(n);
    seam::failFileOp(n);
    std::int16_t rcs[4];
    rcs[0] = KOVASETZEBFIRST(handle_, data.data(), 70000);
    Bytes buf(5000);
    std::int32_t got = 0;
    rcs[1] = KOVAGETZEBFIRST(handle_, buf.data(), 5000, &got);
    rcs[2] = KOVASETZEBNEXT(handle_, data.data() + 70000, 10000);
    rcs[3] = KOVAGETZEBNEXT(handle_, buf.data(), 5000, &got);
    // Taken before the failure is disarmed and before the read-back below, so that it covers the
    // four calls alone.
    long ops = seam::fileOpCount();
    seam::failFileOp(0);
    for (std::int16_t rc : rcs)
      EXPECT_TRUE(rc == RC_OK || rc == RC_SPOOL_FILE_FAILED || rc == RC_ZEB_NOT_STARTED ||
                  rc == RC_W_NO_ZEB_DATA)
          << rc;
    // Whatever is still held is whole: it reads back as what was set.
    if (zeb() != nullptr) {
      Bytes back = readAll(9000);
      Bytes expect(data.begin(), data.begin() + static_cast<long>(back.size()));
      // A piece is kept whole or not at all; data cut off inside a piece would show as some other
      // size.
      EXPECT_TRUE(back.size() == 70000 || back.size() == 80000) << back.size();
      EXPECT_EQ(back, expect);
    }
    ASSERT_EQ(KOVASETZEBFIRST(handle_, nullptr, 0), RC_W_ZEB_CLEARED);
    EXPECT_TRUE(spoolFiles().empty());
    if (ops < n) break;  // the scenario ran without reaching the failure
  }
  // Guards against a sweep that ends early: the loop stops at the first n above the operation
  // count, so n > 20 means at least 20 operations were each made to fail.
  EXPECT_GT(n, 20);  // the spool file is created, written, positioned and read
}

TEST_F(Zeb, TotalCannotPassTheLargest32BitCount) {
  unsigned char byte = 1;
  ASSERT_EQ(KOVASETZEBFIRST(handle_, &byte, 1), RC_OK);
  // Only the count is changed and the buffer still holds one byte, so nothing may read this data
  // back before it is discarded.
  zeb()->total = INT32_MAX;  // as if 2^31 - 1 bytes had been set
  EXPECT_EQ(KOVASETZEBNEXT(handle_, &byte, 1), RC_SPOOL_FILE_FAILED);
  EXPECT_EQ(zeb(), nullptr);
}

// Record 7/8 written and read on contexts built by hand.
class ZebRecord : public kova_test::SpoolDirFixture {
 protected:
  // The contexts are locals of the tests and already destroyed here. Tests that never call
  // discardZebData, such as WriteFailures, thus also check that destroying a context releases its
  // data and spool file.
  void TearDown() override {
    EXPECT_EQ(leakedBlocks(), 0);
    EXPECT_TRUE(spoolFiles().empty());
    SpoolDirFixture::TearDown();
  }
  // The trailing 999 is not part of the record; it marks the spot where a reader must have
  // stopped. size changes only the element size field, while the count stays the number of data
  // bytes.
  static Bytes record(const Bytes& data, bool swap = false, std::int32_t size = 1) {
    return ByteBuilder(swap).i32(7).i32(8).i32(size).i32(static_cast<std::int32_t>(data.size()))
        .append(data).i32(999).bytes();
  }
  // Opens a file with bytes in ctx and reads past type and subtype.
  void load(FileContext& ctx, const Bytes& bytes, bool swap) {
    std::string name = path("in.bin");
    kova_test::writeFile(name, bytes);
    ASSERT_TRUE(ctx.stream.open(name.c_str(), File::Access::Read));
    ctx.header.swapBytes = swap ? 1 : 0;
    unsigned char head[8];
    // readZebRecord expects the stream just behind type and subtype, at the element size.
    ASSERT_TRUE(ctx.stream.readExact(head, 8));
  }
  // Reads the body in the byte order load gave ctx.
  static std::int16_t readBody(FileContext& ctx) {
    return readZebRecord(ctx.stream, ctx.header.swapBytes != 0, ctx.aux);
  }
  static Bytes readBack(FileContext& ctx) {
    Bytes out;
    unsigned char buf[3000];
    std::int32_t got = 0;
    std::int16_t rc = readZebFirst(ctx.aux, buf, sizeof buf, &got);
    while (rc == RC_OK && got > 0) {
      out.insert(out.end(), buf, buf + got);
      // readZebNext adds to got instead of setting it. Without this reset a second full round
      // would report 6000 bytes and the insert would run past the 3000 bytes of buf.
      got = 0;
      rc = readZebNext(ctx.aux, buf, sizeof buf, &got);
    }
    EXPECT_EQ(rc, RC_OK);
    return out;
  }
  static std::uint32_t tailOf(const Bytes& d) {
    std::uint32_t t = 0;
    // Data shorter than four bytes starts at index 0 and ends up in the high bytes, the same
    // layout the stored tail has.
    for (std::size_t i = d.size() < 4 ? 0 : d.size() - 4; i < d.size(); ++i) t = (t >> 8) | (std::uint32_t(d[i]) << 24);
    return t;
  }
};

TEST_F(ZebRecord, WrittenFromMemoryAndFromTheSpoolFile) {
  for (std::size_t size : {std::size_t(1), std::size_t(4), std::size_t(5), std::size_t(65504),
                           std::size_t(65505), std::size_t(150000)}) {
    SCOPED_TRACE(size);
    Bytes data = pattern(size, 1);
    std::string name = path("out.bin");
    FileContext ctx;
    ASSERT_TRUE(ctx.stream.open(name.c_str(), File::Access::Write));
    ASSERT_EQ(startZeb(ctx.aux, data.data(), static_cast<std::int32_t>(size)), RC_OK);
    ASSERT_EQ(writeZebRecord(ctx.stream, ctx.aux), RC_OK);
    ASSERT_TRUE(ctx.stream.close());
    Bytes expect = record(data);
    expect.resize(expect.size() - 4);  // no terminator
    EXPECT_EQ(kova_test::readFile(name), expect);
    // The spool file stays until the data goes, and is read again by name.
    EXPECT_EQ(spoolFiles().size(), size > 65504 ? 1u : 0u);
    // Writing the record closed the spool stream, so for spooled sizes the first read has to open
    // the file again.
    EXPECT_EQ(readBack(ctx), data);
    discardZebData(ctx.aux);
  }
  FileContext empty;
  ASSERT_TRUE(empty.stream.open(path("none.bin").c_str(), File::Access::Write));
  EXPECT_EQ(writeZebRecord(empty.stream, empty.aux), RC_OK);
  // Without data not even the head of a record is written.
  EXPECT_EQ(empty.stream.tell(), 0);
}

TEST_F(ZebRecord, WriteFailures) {
  Bytes data = pattern(70000);
  struct Case {
    long n;
    unsigned mask;
    std::int16_t rc;
  };
  const Case cases[] = {
      {1, seam::kOpWrite, RC_WRITE_FAILED},        // the head
      {2, seam::kOpWrite, RC_WRITE_FAILED},        // the data
      {1, seam::kOpSeek, RC_SPOOL_FILE_FAILED},    // rewinding the spool file
      {1, seam::kOpRead, RC_SPOOL_FILE_FAILED},    // reading it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n * 100 + c.mask);
    FileContext ctx;
    ASSERT_TRUE(ctx.stream.open(path("out.bin").c_str(), File::Access::Write));
    // Done before the failure is armed, so that the writes filling the spool file are not counted.
    ASSERT_EQ(startZeb(ctx.aux, data.data(), 70000), RC_OK);
    seam::failFileOp(c.n, c.mask);
    EXPECT_EQ(writeZebRecord(ctx.stream, ctx.aux), c.rc);
    seam::failFileOp(0);
  }
  // A spool file that cannot be reopened.
  FileContext ctx;
  ASSERT_TRUE(ctx.stream.open(path("out.bin").c_str(), File::Access::Write));
  ASSERT_EQ(startZeb(ctx.aux, data.data(), 70000), RC_OK);
  // With the stream closed the writer must open the spool file by name, which gives the armed open
  // failure something to hit.
  ctx.aux.zebData->spoolStream.close();
  seam::failFileOp(1, seam::kOpOpen);
  EXPECT_EQ(writeZebRecord(ctx.stream, ctx.aux), RC_SPOOL_FILE_FAILED);
  seam::failFileOp(0);
}

TEST_F(ZebRecord, ReadIntoMemoryOrSpoolFile) {
  for (std::size_t size : {std::size_t(1), std::size_t(2), std::size_t(4), std::size_t(5),
                           std::size_t(65504), std::size_t(65505), std::size_t(100000)}) {
    SCOPED_TRACE(size);
    Bytes data = pattern(size, 7);
    FileContext ctx;
    load(ctx, record(data), false);
    ASSERT_EQ(readBody(ctx), RC_OK);
    ASSERT_NE(ctx.aux.zebData, nullptr);
    EXPECT_EQ(ctx.aux.zebData->total, static_cast<std::int32_t>(size));
    EXPECT_EQ(ctx.aux.zebData->tail, tailOf(data));
    EXPECT_EQ(ctx.aux.zebData->buffer == nullptr, size > 65504);
    auto files = spoolFiles();
    ASSERT_EQ(files.size(), size > 65504 ? 1u : 0u);
    if (!files.empty()) {
      EXPECT_EQ(kova_test::fileMode(files[0]), 0600u);
    }
    // Before the first-piece call a spooled block has nothing open to read.
    std::int32_t got = 0;
    unsigned char b[4];
    EXPECT_EQ(readZebNext(ctx.aux, b, 4, &got), size > 65504 ? RC_ZEB_NOT_STARTED : RC_OK);
    // In the memory case the call above has already consumed up to 4 bytes; readBack still returns
    // all of them because it starts by rewinding.
    EXPECT_EQ(readBack(ctx), data);
    std::int32_t next = 0;
    ASSERT_TRUE(ctx.stream.readExact(&next, 4));
    // Proves that loading consumed exactly the counted bytes and left the stream at the next
    // record.
    EXPECT_EQ(next, 999);
    discardZebData(ctx.aux);
    EXPECT_TRUE(spoolFiles().empty());
  }
}

TEST_F(ZebRecord, OppositeByteOrderDataIsDropped) {
  for (std::size_t size : {std::size_t(3), std::size_t(70000)}) {
    FileContext ctx;
    load(ctx, record(pattern(size), true), true);
    // Dropped data is not an error: the load succeeds and only the null holder shows that nothing
    // was kept.
    ASSERT_EQ(readBody(ctx), RC_OK);
    EXPECT_EQ(ctx.aux.zebData, nullptr);
    EXPECT_FALSE(hasZebData(ctx.aux));
    std::int32_t next = 0;
    ASSERT_TRUE(ctx.stream.readExact(&next, 4));
    // The marker was built in the opposite byte order too, so it is swapped before comparing.
    EXPECT_EQ(swap32(next, true), 999);
  }
}

TEST_F(ZebRecord, LaterRecordReplacesEarlierOne) {
  Bytes first = record(pattern(70000, 1));
  // Cuts off the 999 marker so that the second record follows the first directly.
  first.resize(first.size() - 4);
  Bytes second = record(pattern(9, 2));
  first.insert(first.end(), second.begin(), second.end());
  FileContext ctx;
  load(ctx, first, false);
  ASSERT_EQ(readBody(ctx), RC_OK);
  EXPECT_EQ(spoolFiles().size(), 1u);
  unsigned char head[8];
  ASSERT_TRUE(ctx.stream.readExact(head, 8));
  ASSERT_EQ(readBody(ctx), RC_OK);
  EXPECT_TRUE(spoolFiles().empty());
  EXPECT_EQ(readBack(ctx), pattern(9, 2));
}

TEST_F(ZebRecord, BadOrFailedLoadsLeaveNothing) {
  Bytes small = record(pattern(100));
  Bytes big = record(pattern(70000));
  // Removes the 4-byte marker and 10 data bytes: the head still promises 100 bytes but 90 are
  // there.
  Bytes shortSmall(small.begin(), small.end() - 14);
  Bytes shortBig(big.begin(), big.end() - 14);
  // Keeps type, subtype and element size and ends where the count should be.
  Bytes shortHead(small.begin(), small.begin() + 12);
  struct Case {
    const char* what;
    Bytes bytes;
    bool swap;
    long n;
    unsigned mask;
    // Number of the allocation to fail, 0 for none. The holder is the first; for data beyond the
    // block no buffer is allocated, so the spool file name is the second.
    long alloc;
    std::int16_t rc;
  };
  const Case cases[] = {
      {"count 0", record(Bytes()), false, 0, 0, 0, RC_BAD_FILE},
      {"count 0 swapped", record(Bytes(), true), true, 0, 0, 0, RC_BAD_FILE},
      {"element size 2", record(pattern(10), false, 2), false, 0, 0, 0, RC_BAD_FILE},
      {"element size 0 swapped", record(pattern(10), true, 0), true, 0, 0, 0, RC_BAD_FILE},
      {"negative count", ByteBuilder().i32(7).i32(8).i32(1).i32(-5).bytes(), false, 0, 0, 0, RC_BAD_FILE},
      {"short head", shortHead, false, 0, 0, 0, RC_BAD_FILE},
      {"short data in memory", shortSmall, false, 0, 0, 0, RC_BAD_FILE},
      {"short data to the spool file", shortBig, false, 0, 0, 0, RC_READ_FAILED},
      {"spool create fails", big, false, 1, seam::kOpOpen, 0, RC_SPOOL_FILE_FAILED},
      {"spool write fails", big, false, 1, seam::kOpWrite, 0, RC_SPOOL_FILE_FAILED},
      {"spool flush fails", big, false, 1, seam::kOpClose, 0, RC_SPOOL_FILE_FAILED},
      {"skip fails", record(pattern(10), true), true, 1, seam::kOpSeek, 0, RC_BAD_FILE},
      {"holder allocation", small, false, 0, 0, 1, RC_OUT_OF_MEMORY},
      {"spool name allocation", big, false, 0, 0, 2, RC_SPOOL_FILE_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileContext ctx;
    load(ctx, c.bytes, c.swap);
    // Armed only after load, whose own open and reads would otherwise be counted.
    seam::failFileOp(c.n, c.mask);
    seam::failAllocation(c.alloc);
    EXPECT_EQ(readBody(ctx), c.rc);
    seam::failAllocation(0);
    seam::failFileOp(0);
    EXPECT_EQ(ctx.aux.zebData, nullptr);
    EXPECT_TRUE(spoolFiles().empty());
  }
}

TEST_F(ZebRecord, BufferAllocationFailureSpoolsTheData) {
  // 300 bytes fit easily in memory, so a spool file can appear only because the buffer was
  // refused.
  Bytes data = pattern(300);
  FileContext ctx;
  load(ctx, record(data), false);
  seam::failAllocation(2);  // the holder succeeds, the buffer fails
  ASSERT_EQ(readBody(ctx), RC_OK);
  seam::failAllocation(0);
  EXPECT_EQ(ctx.aux.zebData->buffer, nullptr);
  EXPECT_EQ(spoolFiles().size(), 1u);
  EXPECT_EQ(ctx.aux.zebData->tail, tailOf(data));
  EXPECT_EQ(readBack(ctx), data);
  // A spool file that cannot be reopened by the first-piece call.
  ctx.aux.zebData->spoolStream.close();
  // readBack left the spool stream open; with it closed again, rewinding depends on an open that
  // now fails.
  seam::failFileOp(1, seam::kOpOpen);
  std::int32_t got = 0;
  unsigned char b[4];
  EXPECT_EQ(readZebFirst(ctx.aux, b, 4, &got), RC_SPOOL_FILE_FAILED);
  seam::failFileOp(0);
}

}  // namespace
}  // namespace kova

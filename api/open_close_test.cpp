/*
 * Drives the exported open and close calls and then checks their effect in two places: the
 * FileContext behind the handle, reached with contextAt, and the bytes of the file on disk. One
 * group of tests follows a write handle from its defaults through refused, successful and failing
 * closes. The other checks which opens may share a file, first inside one process and then against
 * a child process. Failures are injected through the seam functions, which hold global state, so
 * each test that arms a failure disarms it right after the call under test. Helpers such as
 * CloseAllOnExit and openHandles exist because the handle table is shared by all tests of the
 * process.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "core/constants.h"
#include "core/handle_table.h"
#include "kovaio16.h"
#include "platform/file.h"
#include "tests/fork_support.h"
#include "tests/handle_support.h"
#include "tests/test_support.h"

namespace kova {
namespace {

using kova_test::Bytes;
using kova_test::CloseAllOnExit;
using kova_test::forceClose;
using kova_test::HoldingChild;
using kova_test::inChild;
using kova_test::openHandles;
using kova_test::readFile;
using kova_test::TempDir;
using kova_test::writeFile;

// Copies the bytes because the offset need not be aligned for an int32. There is no bounds check:
// reading at offset 80 needs at least 84 bytes.
std::int32_t i32At(const Bytes& b, std::size_t off) {
  std::int32_t v;
  std::memcpy(&v, b.data() + off, 4);
  return v;
}

TEST(OpenWrite, DefaultsOfANewFile) {
  TempDir dir;
  CloseAllOnExit closer;
  std::string p = dir.path("new");
  // Old content of 300 bytes makes the truncation visible; a missing file would also end up with
  // size 0.
  writeFile(p, Bytes(300, 0x55));
  int16_t h = -1;
  ASSERT_EQ(KOVAOPENWRITE(p.c_str(), &h), RC_OK);
  EXPECT_EQ(readFile(p).size(), 0u) << "an existing file is truncated";
  FileContext* ctx = contextAt(h);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(ctx->mode, kModeWrite);
  EXPECT_EQ(ctx->committed, 0);
  EXPECT_EQ(ctx->header.layoutCode, 2);
  EXPECT_EQ(ctx->header.compression, 0);
  EXPECT_EQ(ctx->dict.weightIndex, 0);
  EXPECT_EQ(ctx->header.caseCount, 0);
  EXPECT_STREQ(ctx->header.idString, "");
  EXPECT_STREQ(ctx->header.systemString, "MS WINDOWS Release 7.5 KOVAIO16.DLL");
  EXPECT_EQ(std::strlen(ctx->header.timeStamp), 17u);
  // Must be an ASSERT, since the memcmp below reads through the pointer.
  ASSERT_NE(ctx->header.intInfo, nullptr);
  const std::int32_t info[8] = {7, 5, 0, 720, 1, 1, 2, 2};
  EXPECT_EQ(std::memcmp(ctx->header.intInfo, info, sizeof info), 0);
  ASSERT_NE(ctx->header.floatInfo, nullptr);
  // Compares bit patterns, so that only the exact double passes and not one that is merely close.
  EXPECT_EQ(bitsOfDouble(ctx->header.floatInfo[0]), kSysmisBits);
  EXPECT_EQ(bitsOfDouble(ctx->header.floatInfo[1]), kHighestBits);
  EXPECT_EQ(bitsOfDouble(ctx->header.floatInfo[2]), kLowestBits);
  EXPECT_TRUE(ctx->stream.isOpen());
}

// Goes through the refusals of both close functions by changing the mode of one open handle, and
// checks after them that the context is still there. Only the accepted close at the end may empty
// the slot.
TEST(Close, RefusalsLeaveTheHandleOpen) {
  TempDir dir;
  CloseAllOnExit closer;
  int16_t h = -1;
  ASSERT_EQ(KOVAOPENWRITE(dir.path("w").c_str(), &h), RC_OK);
  EXPECT_EQ(KOVACLOSEREAD(h), RC_NOT_READ_MODE);
  // The mode fits here, so the refusal comes from the missing commit.
  EXPECT_EQ(KOVACLOSEWRITE(h), RC_HEADER_NOT_COMMITTED);
  EXPECT_EQ(KOVACLOSEAPPEND(h), RC_HEADER_NOT_COMMITTED);
  EXPECT_NE(contextAt(h), nullptr);
  // A read handle (the mode as a read open leaves it).
  contextAt(h)->mode = kModeRead;
  // With the commit flag set, a missing commit cannot be the reason for the refusals that follow;
  // only the mode is left.
  contextAt(h)->committed = 1;
  EXPECT_EQ(KOVACLOSEWRITE(h), RC_NOT_WRITE_MODE);
  EXPECT_EQ(KOVACLOSEAPPEND(h), RC_NOT_WRITE_MODE);
  EXPECT_NE(contextAt(h), nullptr);
  // An append handle.
  contextAt(h)->mode = kModeAppend;
  EXPECT_EQ(KOVACLOSEREAD(h), RC_NOT_READ_MODE);
  EXPECT_NE(contextAt(h), nullptr);
  // Back to read mode, so that the same handle is now accepted by KOVACLOSEREAD.
  contextAt(h)->mode = kModeRead;
  EXPECT_EQ(KOVACLOSEREAD(h), RC_OK);
  EXPECT_EQ(contextAt(h), nullptr);
  // The slot was emptied by the close before, so a second close finds no context.
  EXPECT_EQ(KOVACLOSEREAD(h), RC_BAD_HANDLE);
}

// Lets a fresh write handle pass as committed, with a header-sized block
// written (the commit itself belongs to the dictionary).
void fakeCommit(int16_t h, std::int32_t cases) {
  FileContext* ctx = contextAt(h);
  ASSERT_NE(ctx, nullptr);
  // The filler 0xAA lets a test see exactly which bytes the close overwrites. An ASSERT that fails
  // in this helper ends only the helper, not the calling test.
  Bytes header(176, 0xAA);
  ASSERT_TRUE(ctx->stream.write(header.data(), header.size()));
  ctx->committed = 1;
  ctx->header.caseCount = cases;
}

TEST(Close, WritesTheCaseCountAtOffset80) {
  TempDir dir;
  CloseAllOnExit closer;
  // Both close functions must do the same for a write handle. The second round opens the same path
  // again and so starts from a truncated file.
  for (auto close : {KOVACLOSEWRITE, KOVACLOSEAPPEND}) {
    std::string p = dir.path("c");
    int16_t h = -1;
    ASSERT_EQ(KOVAOPENWRITE(p.c_str(), &h), RC_OK);
    fakeCommit(h, 3);
    ASSERT_EQ(close(h), RC_OK);
    EXPECT_EQ(contextAt(h), nullptr);
    Bytes b = readFile(p);
    // The size stays at 176, so the count was patched in place and not appended. It fills bytes 80
    // to 83; the neighbours 79 and 84 must still hold the filler.
    ASSERT_EQ(b.size(), 176u);
    EXPECT_EQ(i32At(b, 80), 3);
    EXPECT_EQ(b[79], 0xAA);
    EXPECT_EQ(b[84], 0xAA);
  }
  // The file is free for the next writer.
  int16_t h = -1;
  // Would fail with RC_OPEN_FAILED if one of the closes had left the file open.
  ASSERT_EQ(KOVAOPENWRITE(dir.path("c").c_str(), &h), RC_OK);
}

// The header says 0 cases from the commit until the close; the close writes
// the count, which after a failed finish of the compressed data counts only
// the cases in the file.
TEST(Close, TheCloseWritesTheCaseCount) {
  TempDir dir;
  CloseAllOnExit closer;
  // Round 0 ends with a normal close, round 1 with a close whose write fails.
  for (int16_t compression : {0, 1}) {
    std::string p = dir.path("count" + std::to_string(compression));
    int16_t h = -1;
    ASSERT_EQ(KOVAOPENWRITE(p.c_str(), &h), RC_OK);
    ASSERT_EQ(KOVASETVARNAME(h, "X", 0), RC_OK);
    ASSERT_EQ(KOVASETCOMPRESSION(h, compression), RC_OK);
    ASSERT_EQ(KOVACOMMITHEADER(h), RC_OK);
    VarHandle x;
    ASSERT_EQ(KOVAGETVARHANDLE(h, "X", &x), RC_OK);
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(KOVASETVALUENUMERIC(h, x, 1.5 + i), RC_OK);
      ASSERT_EQ(KOVACOMMITCASERECORD(h), RC_OK);
    }
    // Brings the buffered data to disk while the handle is open, so that the file can be compared
    // before and after the close.
    ASSERT_TRUE(contextAt(h)->stream.flush());
    Bytes before = readFile(p);
    ASSERT_GE(before.size(), 84u);
    // Three cases are committed, yet the count on disk is still 0.
    EXPECT_EQ(i32At(before, 80), 0) << compression;
    if (compression == 0) {
      ASSERT_EQ(KOVACLOSEWRITE(h), RC_OK);
      EXPECT_EQ(i32At(readFile(p), 80), 3);
    } else {
      // The three codes of the last block cannot be written out.
      seam::failFileOp(1, seam::kOpWrite);
      // The close reports the failure but has released the handle all the same, so it cannot be
      // repeated.
      EXPECT_EQ(KOVACLOSEWRITE(h), RC_WRITE_FAILED);
      seam::failFileOp(0);
      EXPECT_EQ(contextAt(h), nullptr);
      Bytes after = readFile(p);
      EXPECT_EQ(after.size(), before.size()) << "nothing behind the dictionary";
      EXPECT_EQ(i32At(after, 80), 0) << "the failed finish left no case in the file";
    }
  }
}

TEST(Close, FailedWritesStillReleaseTheHandle) {
  TempDir dir;
  CloseAllOnExit closer;
  // Patching the count behind 176 written bytes takes a seek, a write and then the close of the
  // file. Each round lets one of these fail.
  const unsigned kinds[] = {seam::kOpSeek, seam::kOpWrite, seam::kOpClose};
  for (unsigned kind : kinds) {
    int16_t h = -1;
    // Opening the same path in every round also shows that the round before let go of the file,
    // even when its close operation failed.
    ASSERT_EQ(KOVAOPENWRITE(dir.path("f").c_str(), &h), RC_OK);
    fakeCommit(h, 5);
    seam::failFileOp(1, kind);
    EXPECT_EQ(KOVACLOSEWRITE(h), RC_WRITE_FAILED) << kind;
    seam::failFileOp(0);
    EXPECT_EQ(contextAt(h), nullptr) << kind;
    // No other handle is open in this test, so 0 means that the failed close left nothing behind.
    EXPECT_EQ(openHandles(), 0);
  }
}

TEST(OpenWrite, SharingWithinTheProcess) {
  TempDir dir;
  CloseAllOnExit closer;
  std::string p = dir.path("s");
  int16_t h = -1, h2 = -1;
  ASSERT_EQ(KOVAOPENWRITE(p.c_str(), &h), RC_OK);
  // Four flushed bytes serve as a marker: a refused open that truncated the file first would leave
  // size 0.
  ASSERT_TRUE(contextAt(h)->stream.write("data", 4));
  ASSERT_TRUE(contextAt(h)->stream.flush());
  EXPECT_EQ(KOVAOPENWRITE(p.c_str(), &h2), RC_OPEN_FAILED);
  EXPECT_EQ(KOVAOPENAPPEND(p.c_str(), &h2), RC_OPEN_FAILED);
  EXPECT_EQ(readFile(p).size(), 4u);
  EXPECT_EQ(openHandles(), 1);
  // A reader may open it; it is no system file yet, so the reader refuses it
  // for its content, not for sharing.
  EXPECT_NE(KOVAOPENREAD(p.c_str(), &h2), RC_OPEN_FAILED);
  // Only h is counted; the failed read open gave its slot back.
  EXPECT_EQ(openHandles(), 1);
}

TEST(OpenWrite, SharingWithAnotherProcess) {
  TempDir dir;
  std::string p = dir.path("s");
  {
    // Runs in the other process, where a failing assertion would not reach this test's result. The
    // return value tells the step instead: 1 for the open, 2 for the write or flush, 0 when the
    // file is held.
    HoldingChild other([&] {
      int16_t h = -1;
      if (KOVAOPENWRITE(p.c_str(), &h) != RC_OK) return 1;
      FileContext* ctx = contextAt(h);
      return ctx->stream.write("0123456789", 10) && ctx->stream.flush() ? 0 : 2;
    });
    ASSERT_EQ(other.setupResult(), 0);
    int16_t h = -1;
    EXPECT_EQ(KOVAOPENWRITE(p.c_str(), &h), RC_OPEN_FAILED);
    EXPECT_EQ(KOVAOPENAPPEND(p.c_str(), &h), RC_OPEN_FAILED);
    // Counts the handles of this process only; the child's handle is not among them.
    EXPECT_EQ(openHandles(), 0);
    EXPECT_EQ(readFile(p).size(), 10u) << "the other's file is not truncated";
  }
  // This process writes; the other can neither write nor append.
  CloseAllOnExit closer;
  int16_t h = -1;
  // Succeeds only because the block above has ended and with it the child that held the file. The
  // open truncates the child's ten bytes.
  ASSERT_EQ(KOVAOPENWRITE(p.c_str(), &h), RC_OK);
  ASSERT_TRUE(contextAt(h)->stream.write("abc", 3));
  ASSERT_TRUE(contextAt(h)->stream.flush());
  EXPECT_EQ(inChild([&] {
              int16_t h2 = -1;
              if (KOVAOPENWRITE(p.c_str(), &h2) != RC_OPEN_FAILED) return 1;
              if (KOVAOPENAPPEND(p.c_str(), &h2) != RC_OPEN_FAILED) return 2;
              return 0;
            }),
            0);
  // Still the three bytes of "abc", so the child's refused opens did not truncate the file.
  EXPECT_EQ(readFile(p).size(), 3u);
}

// Writes a closed system file with one numeric variable and two cases.
void writeSystemFile(const std::string& path) {
  int16_t h = -1;
  ASSERT_EQ(KOVAOPENWRITE(path.c_str(), &h), RC_OK);
  ASSERT_EQ(KOVASETVARNAME(h, "X", 0), RC_OK);
  ASSERT_EQ(KOVACOMMITHEADER(h), RC_OK);
  // No value is set, so both cases are written from the reset buffer; the tests need only their
  // number.
  ASSERT_EQ(KOVACOMMITCASERECORD(h), RC_OK);
  ASSERT_EQ(KOVACOMMITCASERECORD(h), RC_OK);
  ASSERT_EQ(KOVACLOSEWRITE(h), RC_OK);
}

// Readers share a file and keep writers and appenders out, here and in
// another process; an appender keeps other appenders out but not readers.
TEST(OpenRead, SharingOfSystemFiles) {
  TempDir dir;
  CloseAllOnExit closer;
  std::string p = dir.path("shared.kova");
  // An ASSERT inside the helper returns from the helper alone; this wrapper stops the test as
  // well.
  ASSERT_NO_FATAL_FAILURE(writeSystemFile(p));
  Bytes original = readFile(p);
  int16_t r1 = -1, r2 = -1, h = -1;
  ASSERT_EQ(KOVAOPENREAD(p.c_str(), &r1), RC_OK);
  ASSERT_EQ(KOVAOPENREAD(p.c_str(), &r2), RC_OK) << "several reads share a file";
  EXPECT_EQ(KOVAOPENWRITE(p.c_str(), &h), RC_OPEN_FAILED);
  EXPECT_EQ(KOVAOPENAPPEND(p.c_str(), &h), RC_OPEN_FAILED);
  EXPECT_EQ(openHandles(), 2);
  EXPECT_EQ(inChild([&] {
              int16_t c = -1;
              if (KOVAOPENWRITE(p.c_str(), &c) != RC_OPEN_FAILED) return 1;
              if (KOVAOPENAPPEND(p.c_str(), &c) != RC_OPEN_FAILED) return 2;
              // The only open in this child that must succeed. The child does not close the
              // handle; it goes away with the process.
              if (KOVAOPENREAD(p.c_str(), &c) != RC_OK) return 3;
              return 0;
            }),
            0);
  EXPECT_EQ(readFile(p), original) << "refused write opens truncate nothing";
  EXPECT_EQ(KOVACLOSEREAD(r1), RC_OK);
  EXPECT_EQ(KOVACLOSEREAD(r2), RC_OK);

  int16_t a = -1;
  // Both readers had to be closed first, as a single one would still keep the appender out.
  ASSERT_EQ(KOVAOPENAPPEND(p.c_str(), &a), RC_OK) << "free once the readers are gone";
  EXPECT_EQ(KOVAOPENAPPEND(p.c_str(), &h), RC_OPEN_FAILED);
  EXPECT_EQ(KOVAOPENWRITE(p.c_str(), &h), RC_OPEN_FAILED);
  ASSERT_EQ(KOVAOPENREAD(p.c_str(), &r1), RC_OK) << "a reader may open a file being appended to";
  EXPECT_EQ(inChild([&] {
              int16_t c = -1;
              if (KOVAOPENAPPEND(p.c_str(), &c) != RC_OPEN_FAILED) return 1;
              if (KOVAOPENWRITE(p.c_str(), &c) != RC_OPEN_FAILED) return 2;
              return 0;
            }),
            0);
  EXPECT_EQ(KOVACLOSEREAD(r1), RC_OK);
  EXPECT_EQ(KOVACOMMITCASERECORD(a), RC_OK);
  EXPECT_EQ(KOVACLOSEAPPEND(a), RC_OK);
  int32_t cases = 0;
  ASSERT_EQ(KOVAOPENREAD(p.c_str(), &r1), RC_OK);
  EXPECT_EQ(KOVAGETNUMBEROFCASES(r1, &cases), RC_OK);
  // Two cases from writeSystemFile and one from the append handle.
  EXPECT_EQ(cases, 3);
  EXPECT_EQ(KOVACLOSEREAD(r1), RC_OK);
}

TEST(OpenRead, MissingFileOccupiesNoSlot) {
  TempDir dir;
  int16_t h = -1;
  EXPECT_EQ(KOVAOPENREAD(dir.path("none").c_str(), &h), RC_OPEN_FAILED);
  // Append needs an existing file, unlike KOVAOPENWRITE, which creates one.
  EXPECT_EQ(KOVAOPENAPPEND(dir.path("none").c_str(), &h), RC_OPEN_FAILED);
  EXPECT_EQ(openHandles(), 0);
}

TEST(OpenRead, FifoIsRefusedWithoutWaitingForAWriter) {
  TempDir dir;
  std::string fifo = dir.path("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // No process ever writes to the FIFO: an open that waited for a writer
  // would never return, so each open runs in a child the alarm ends.
  for (bool append : {false, true}) {
    int result = inChild([&] {
      // If the open hangs, the default action of SIGALRM ends the child after ten seconds.
      alarm(10);
      int16_t h = -1;
      int16_t rc = append ? KOVAOPENAPPEND(fifo.c_str(), &h) : KOVAOPENREAD(fifo.c_str(), &h);
      return openHandles() == 0 ? static_cast<int>(rc) : 255;
    });
    // -1: the open hung; 255: it failed but kept a handle.
    EXPECT_EQ(result, RC_OPEN_FAILED) << (append ? "append" : "read");
  }
  struct stat st;
  ASSERT_EQ(stat(fifo.c_str(), &st), 0);
  // The path is still a FIFO, so neither open replaced it. stat looks at the file without opening
  // it and cannot block.
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace
}  // namespace kova

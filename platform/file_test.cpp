#include "platform/file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "tests/fork_support.h"
#include "tests/test_support.h"

namespace {

using kova::File;
using kova_test::Bytes;
using kova_test::HoldingChild;
using kova_test::inChild;
using kova_test::readFile;
using kova_test::TempDir;
using kova_test::writeFile;

Bytes pattern(std::size_t n, unsigned seed = 1) {
  Bytes b(n);
  std::mt19937 rng(seed);
  for (auto& c : b) c = static_cast<unsigned char>(rng());
  return b;
}

TEST(File, WritesAreBufferedUpToTheBufferSize) {
  TempDir dir;
  std::string p = dir.path("w");
  File f;
  ASSERT_TRUE(f.open(p.c_str(), File::Access::Write));
  Bytes data = pattern(3 * kova::kStreamBufferSize + 100);
  EXPECT_TRUE(f.write(nullptr, 0));
  ASSERT_TRUE(f.write(data.data(), 100));
  EXPECT_EQ(readFile(p).size(), 0u) << "a small write stays in the buffer";
  ASSERT_TRUE(f.write(data.data() + 100, kova::kStreamBufferSize - 100));
  EXPECT_LE(readFile(p).size(), kova::kStreamBufferSize);
  ASSERT_TRUE(f.write(data.data() + kova::kStreamBufferSize, 1));
  EXPECT_GE(readFile(p).size(), kova::kStreamBufferSize) << "a full buffer is written out";
  // A large write goes through.
  ASSERT_TRUE(f.write(data.data() + kova::kStreamBufferSize + 1, data.size() - kova::kStreamBufferSize - 1));
  EXPECT_EQ(f.tell(), static_cast<std::int64_t>(data.size()));
  ASSERT_TRUE(f.flush());
  EXPECT_EQ(readFile(p), data);
  ASSERT_TRUE(f.close());
  EXPECT_FALSE(f.isOpen());
  EXPECT_EQ(readFile(p), data);
}

TEST(File, SmallWritesReachTheFileInFullBuffers) {
  TempDir dir;
  std::string p = dir.path("c");
  File f;
  ASSERT_TRUE(f.open(p.c_str(), File::Access::Write));
  Bytes data = pattern(3 * kova::kStreamBufferSize);
  std::size_t done = 0;
  for (; done + 800 <= data.size(); done += 800) {
    ASSERT_TRUE(f.write(data.data() + done, 800));
    // Only whole buffers have been written, and as much as possible of them.
    EXPECT_EQ(readFile(p).size(), done + 800 - (done + 800) % kova::kStreamBufferSize) << done;
  }
  ASSERT_TRUE(f.write(data.data() + done, data.size() - done));
  ASSERT_TRUE(f.close());
  EXPECT_EQ(readFile(p), data);
}

TEST(File, WriteTruncatesAndReadNeedsAnExistingFile) {
  TempDir dir;
  std::string p = dir.path("t");
  writeFile(p, pattern(5000));
  File f;
  ASSERT_TRUE(f.open(p.c_str(), File::Access::Write));
  ASSERT_TRUE(f.close());
  EXPECT_EQ(readFile(p).size(), 0u);
  EXPECT_FALSE(f.open(dir.path("missing").c_str(), File::Access::Read));
  EXPECT_FALSE(f.open(dir.path("missing").c_str(), File::Access::Update));
  EXPECT_FALSE(f.open(dir.path("no/such/dir").c_str(), File::Access::Write));
  EXPECT_FALSE(f.open(nullptr, File::Access::Read));
  // A write stream cannot read, a read stream cannot write.
  ASSERT_TRUE(f.open(p.c_str(), File::Access::Write));
  unsigned char c = 1;
  ASSERT_TRUE(f.write(&c, 1));
  ASSERT_TRUE(f.seek(0, File::Whence::Set));
  EXPECT_EQ(f.read(&c, 1), 0u);
  ASSERT_TRUE(f.close());
  ASSERT_TRUE(f.open(p.c_str(), File::Access::Read));
  EXPECT_FALSE(f.write(&c, 1));
  ASSERT_TRUE(f.close());
  EXPECT_EQ(readFile(p).size(), 1u);
}

TEST(File, SeekAndTellAcrossTheBuffer) {
  TempDir dir;
  std::string p = dir.path("s");
  const std::size_t n = 3 * kova::kStreamBufferSize + 17;
  Bytes data = pattern(n);
  writeFile(p, data);
  File f;
  ASSERT_TRUE(f.open(p.c_str(), File::Access::Read));
  unsigned char buf[64];
  ASSERT_EQ(f.read(buf, 10), 10u);
  EXPECT_EQ(std::memcmp(buf, data.data(), 10), 0);
  EXPECT_EQ(f.tell(), 10);
  // Read across the end of the first buffer load.
  ASSERT_TRUE(f.seek(kova::kStreamBufferSize - 5, File::Whence::Set));
  EXPECT_EQ(f.tell(), static_cast<std::int64_t>(kova::kStreamBufferSize - 5));
  ASSERT_EQ(f.read(buf, 20), 20u);
  EXPECT_EQ(std::memcmp(buf, data.data() + kova::kStreamBufferSize - 5, 20), 0);
  EXPECT_EQ(f.tell(), static_cast<std::int64_t>(kova::kStreamBufferSize + 15));
  // Backwards, inside and outside the loaded part.
  ASSERT_TRUE(f.seek(-30, File::Whence::Current));
  EXPECT_EQ(f.tell(), static_cast<std::int64_t>(kova::kStreamBufferSize - 15));
  ASSERT_EQ(f.read(buf, 30), 30u);
  EXPECT_EQ(std::memcmp(buf, data.data() + kova::kStreamBufferSize - 15, 30), 0);
  ASSERT_TRUE(f.seek(3, File::Whence::Set));
  ASSERT_EQ(f.read(buf, 4), 4u);
  EXPECT_EQ(std::memcmp(buf, data.data() + 3, 4), 0);
  // From the end.
  ASSERT_TRUE(f.seek(-7, File::Whence::End));
  EXPECT_EQ(f.tell(), static_cast<std::int64_t>(n - 7));
  EXPECT_EQ(f.read(buf, 64), 7u) << "short read at the end";
  EXPECT_EQ(std::memcmp(buf, data.data() + n - 7, 7), 0);
  EXPECT_EQ(f.tell(), static_cast<std::int64_t>(n));
  EXPECT_EQ(f.read(buf, 1), 0u);
  // Before the start fails and leaves the position; beyond the end is allowed.
  EXPECT_FALSE(f.seek(-1, File::Whence::Set));
  EXPECT_FALSE(f.seek(-static_cast<std::int64_t>(n) - 1, File::Whence::End));
  EXPECT_EQ(f.tell(), static_cast<std::int64_t>(n));
  ASSERT_TRUE(f.seek(100, File::Whence::End));
  EXPECT_EQ(f.read(buf, 1), 0u);
  // A read larger than the buffer, from an odd position.
  Bytes big(2 * kova::kStreamBufferSize + 3);
  ASSERT_TRUE(f.seek(1, File::Whence::Set));
  ASSERT_EQ(f.read(big.data(), 5), 5u);
  ASSERT_EQ(f.read(big.data() + 5, big.size() - 5), big.size() - 5);
  EXPECT_TRUE(std::equal(big.begin(), big.end(), data.begin() + 1));
  ASSERT_TRUE(f.close());
}

// After a seek away from the buffer the fillings start small and grow to
// the whole buffer: reading on in small pieces from several places crosses
// each of their ends and gives the file's bytes.
TEST(File, ReadingOnFromASeekCrossesTheGrowingFillings) {
  TempDir dir;
  std::string p = dir.path("g");
  const std::size_t n = 3 * kova::kStreamBufferSize + 17;
  Bytes data = pattern(n, 7);
  writeFile(p, data);
  File f;
  ASSERT_TRUE(f.open(p.c_str(), File::Access::Read));
  for (std::size_t from : {std::size_t{0}, kova::kFirstFill - 1, std::size_t{100003}, n - 2 * kova::kStreamBufferSize}) {
    SCOPED_TRACE(from);
    ASSERT_TRUE(f.seek(static_cast<std::int64_t>(from), File::Whence::Set));
    Bytes got;
    unsigned char piece[1000];
    std::size_t k;
    while (got.size() < 2 * kova::kStreamBufferSize && (k = f.read(piece, sizeof piece)) > 0)
      got.insert(got.end(), piece, piece + k);
    ASSERT_GE(got.size(), std::min(n - from, 2 * kova::kStreamBufferSize));
    EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin() + static_cast<long>(from)));
    EXPECT_EQ(f.tell(), static_cast<std::int64_t>(from + got.size()));
  }
}

// Random reads, writes and seeks on an update stream, checked against a model
// of the file's bytes after every step.
TEST(File, UpdateModeSwitchesBetweenReadingAndWriting) {
  TempDir dir;
  std::string p = dir.path("u");
  Bytes model = pattern(20000, 7);
  writeFile(p, model);
  File f;
  ASSERT_TRUE(f.open(p.c_str(), File::Access::Update));
  std::mt19937 rng(42);
  std::int64_t pos = 0;
  Bytes buf(3 * kova::kStreamBufferSize);
  for (int step = 0; step < 3000; ++step) {
    int op = static_cast<int>(rng() % 4);
    std::size_t len = rng() % 4 == 0 ? rng() % (2 * kova::kStreamBufferSize + 10) : rng() % 40;
    if (op == 0) {  // seek
      std::int64_t to = static_cast<std::int64_t>(rng() % (model.size() + 50));
      ASSERT_TRUE(f.seek(to, File::Whence::Set));
      pos = to;
    } else if (op == 1) {  // read
      std::size_t got = f.read(buf.data(), len);
      std::size_t avail = pos < static_cast<std::int64_t>(model.size()) ? model.size() - pos : 0;
      ASSERT_EQ(got, std::min(len, avail)) << "step " << step;
      ASSERT_TRUE(std::equal(buf.begin(), buf.begin() + got, model.begin() + pos)) << "step " << step;
      pos += static_cast<std::int64_t>(got);
    } else {  // write
      Bytes src = pattern(len, static_cast<unsigned>(step));
      ASSERT_TRUE(f.write(src.data(), len));
      if (pos + static_cast<std::int64_t>(len) > static_cast<std::int64_t>(model.size()))
        model.resize(pos + len, 0);  // a gap behind the old end reads as zeros
      std::copy(src.begin(), src.end(), model.begin() + pos);
      pos += static_cast<std::int64_t>(len);
    }
    ASSERT_EQ(f.tell(), pos) << "step " << step;
  }
  ASSERT_TRUE(f.close());
  EXPECT_EQ(readFile(p), model);
}

TEST(File, SixtyFourBitPositions) {
  TempDir dir;
  std::string p = dir.path("big");
  const std::int64_t far = (std::int64_t{5} << 30) + 3;  // beyond 4 GiB
  File f;
  ASSERT_TRUE(f.open(p.c_str(), File::Access::Write));
  ASSERT_TRUE(f.write("head", 4));
  ASSERT_TRUE(f.seek(far, File::Whence::Set));
  ASSERT_TRUE(f.write("tail", 4));
  EXPECT_EQ(f.tell(), far + 4);
  ASSERT_TRUE(f.close());
  struct stat st;
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  EXPECT_EQ(static_cast<std::int64_t>(st.st_size), far + 4);

  ASSERT_TRUE(f.open(p.c_str(), File::Access::Update));
  ASSERT_TRUE(f.seek(-4, File::Whence::End));
  EXPECT_EQ(f.tell(), far);
  char buf[5] = {};
  ASSERT_EQ(f.read(buf, 4), 4u);
  EXPECT_STREQ(buf, "tail");
  ASSERT_TRUE(f.seek(far - 1, File::Whence::Set));
  ASSERT_TRUE(f.write("X", 1));
  ASSERT_TRUE(f.seek(-(far - 1), File::Whence::Current));
  EXPECT_EQ(f.tell(), 1);
  ASSERT_EQ(f.read(buf, 4), 4u);
  EXPECT_EQ(std::memcmp(buf, "ead", 3), 0);
  ASSERT_TRUE(f.seek(far - 1, File::Whence::Set));
  ASSERT_EQ(f.read(buf, 2), 2u);
  EXPECT_EQ(std::memcmp(buf, "Xt", 2), 0);
  // No overflow at the top of the range.
  EXPECT_FALSE(f.seek(INT64_MAX, File::Whence::End));
  ASSERT_TRUE(f.close());
}

TEST(File, SeamFailsTheNthOperationOfAKind) {
  TempDir dir;
  std::string p = dir.path("seam");
  File f;
  kova::seam::failFileOp(1, kova::seam::kOpOpen);
  EXPECT_FALSE(f.open(p.c_str(), File::Access::Write));
  EXPECT_EQ(readFile(p).size(), 0u);
  ASSERT_TRUE(f.open(p.c_str(), File::Access::Write));

  kova::seam::failFileOp(2, kova::seam::kOpWrite);
  EXPECT_TRUE(f.write("ab", 2));
  EXPECT_FALSE(f.write("cd", 2)) << "the second write fails";
  EXPECT_TRUE(f.write("ef", 2));
  EXPECT_EQ(kova::seam::fileOpCount(), 3);
  EXPECT_EQ(f.tell(), 4) << "a failed write writes nothing";

  kova::seam::failFileOp(1, kova::seam::kOpSeek);
  EXPECT_FALSE(f.seek(0, File::Whence::Set));
  kova::seam::failFileOp(1, kova::seam::kOpTell);
  EXPECT_EQ(f.tell(), -1);
  kova::seam::failFileOp(1, kova::seam::kOpClose);
  EXPECT_FALSE(f.flush());
  // A close whose flush fails reports it and still closes.
  kova::seam::failFileOp(1, kova::seam::kOpClose);
  EXPECT_FALSE(f.close());
  EXPECT_FALSE(f.isOpen());
  kova::seam::failFileOp(0);
  EXPECT_EQ(readFile(p).size(), 0u) << "the buffered bytes were dropped";

  ASSERT_TRUE(f.open(p.c_str(), File::Access::Write));
  ASSERT_TRUE(f.write("abcd", 4));
  ASSERT_TRUE(f.close());
  ASSERT_TRUE(f.open(p.c_str(), File::Access::Read));
  char buf[4];
  kova::seam::failFileOp(1, kova::seam::kOpRead);
  EXPECT_EQ(f.read(buf, 4), 0u);
  EXPECT_EQ(f.read(buf, 4), 4u);
  // Operations outside the mask are not counted.
  kova::seam::failFileOp(1, kova::seam::kOpWrite);
  EXPECT_TRUE(f.seek(0, File::Whence::Set));
  EXPECT_EQ(kova::seam::fileOpCount(), 0);
  kova::seam::failFileOp(0);
  ASSERT_TRUE(f.close());
}

// A transfer to the file that stops part of the way (here: the seam lets
// half of the bytes through) leaves the stream where the bytes in the file
// end, whichever call caused it; the bytes that did not get out are dropped,
// and the next write goes on right behind the file's end, with no gap.
TEST(File, AFailedTransferLeavesThePositionWhereTheFileEnds) {
  struct Row {
    const char* what;
    std::size_t buffered;  // written before the failing call
    std::function<bool(File&)> failing;
    std::int64_t end;  // where the file ends afterwards
  };
  const std::size_t B = kova::kStreamBufferSize;
  const Bytes data = pattern(2 * B);
  const Row rows[] = {
      {"a write that tops the buffer up", B - 192, [&](File& f) { return f.write(data.data() + B - 192, 400); },
       static_cast<std::int64_t>(B / 2)},
      {"a large write", 0, [&](File& f) { return f.write(data.data(), B + 808); },
       static_cast<std::int64_t>((B + 808) / 2)},
      {"a flush", 100, [](File& f) { return f.flush(); }, 50},
      {"a seek", 100, [](File& f) { return f.seek(0, File::Whence::Set); }, 50},
  };
  for (const Row& row : rows) {
    TempDir dir;
    std::string p = dir.path("t");
    File f;
    ASSERT_TRUE(f.open(p.c_str(), File::Access::Write));
    if (row.buffered > 0) {
      ASSERT_TRUE(f.write(data.data(), row.buffered));
    }
    kova::seam::failFileOp(1, kova::seam::kOpTransfer);
    EXPECT_FALSE(row.failing(f)) << row.what;
    EXPECT_EQ(kova::seam::fileOpCount(), 1) << row.what;
    kova::seam::failFileOp(0);
    EXPECT_EQ(f.tell(), row.end) << row.what;
    EXPECT_EQ(f.flushedTo(), row.end) << row.what;
    ASSERT_TRUE(f.write("tail", 4));
    ASSERT_TRUE(f.close());
    Bytes want(data.begin(), data.begin() + row.end);
    want.insert(want.end(), {'t', 'a', 'i', 'l'});
    EXPECT_EQ(readFile(p), want) << row.what;
  }
  // Transfers are no part of kOpAll.
  TempDir dir;
  File f;
  ASSERT_TRUE(f.open(dir.path("all").c_str(), File::Access::Write));
  kova::seam::failFileOp(2);
  ASSERT_TRUE(f.write(data.data(), B + 1));
  EXPECT_EQ(kova::seam::fileOpCount(), 1);
  kova::seam::failFileOp(0);
}

// The same with a real limit: a process whose file-size limit stops a write
// part of the way, and which raises the limit again, goes on writing right
// behind the bytes that got into the file.
TEST(File, WritingGoesOnBehindWhatAFileSizeLimitLetThrough) {
  TempDir dir;
  std::string p = dir.path("limit");
  const Bytes data = pattern(2 * kova::kStreamBufferSize);
  const rlim_t limit = 5000;
  EXPECT_EQ(inChild([&] {
              signal(SIGXFSZ, SIG_IGN);
              rlimit old;
              if (getrlimit(RLIMIT_FSIZE, &old) != 0) return 1;
              File f;
              if (!f.open(p.c_str(), File::Access::Write)) return 2;
              rlimit low = old;
              low.rlim_cur = limit;
              if (setrlimit(RLIMIT_FSIZE, &low) != 0) return 3;
              if (f.write(data.data(), data.size())) return 4;  // must fail
              if (f.tell() != static_cast<std::int64_t>(limit)) return 5;
              if (setrlimit(RLIMIT_FSIZE, &old) != 0) return 6;
              if (!f.write("tail", 4) || !f.close()) return 7;
              return 0;
            }),
            0);
  Bytes want(data.begin(), data.begin() + limit);
  want.insert(want.end(), {'t', 'a', 'i', 'l'});
  EXPECT_EQ(readFile(p), want);
}

TEST(File, TemporaryFiles) {
  TempDir dir;
  setenv("TMPDIR", dir.dir().c_str(), 1);
  char a[256], b[256];
  File fa, fb;
  ASSERT_TRUE(fa.createTemporary("kov", a, sizeof a));
  ASSERT_TRUE(fb.createTemporary("kov", b, sizeof b));
  unsetenv("TMPDIR");
  EXPECT_STRNE(a, b);
  EXPECT_EQ(std::string(a).rfind(dir.dir() + "/kov", 0), 0u) << a;
  struct stat st;
  ASSERT_EQ(stat(a, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_TRUE(fa.write("spool", 5));
  ASSERT_TRUE(fa.seek(0, File::Whence::Set));
  char buf[6] = {};
  ASSERT_EQ(fa.read(buf, 5), 5u);
  EXPECT_STREQ(buf, "spool");
  ASSERT_TRUE(fa.close());
  ASSERT_TRUE(fb.close());
  EXPECT_TRUE(File::remove(a));
  EXPECT_TRUE(File::remove(b));
  EXPECT_FALSE(File::remove(a));
  char tiny[4];
  EXPECT_FALSE(fa.createTemporary("kov", tiny, sizeof tiny));
}

// Without its buffer a stream does not open, and nothing on disk changes: an
// existing file keeps its bytes, no file is created, no temporary is left.
TEST(File, RefusedBufferFailsTheOpenAndTouchesNothing) {
  TempDir dir;
  const std::string p = dir.path("kept");
  writeFile(p, pattern(5000));
  const long live = kova::seam::liveBlocks();
  kova::seam::failStreamBlocks(true);
  File f;
  for (File::Access a : {File::Access::Write, File::Access::Read, File::Access::Update}) {
    errno = 0;
    EXPECT_FALSE(f.open(p.c_str(), a));
    EXPECT_EQ(errno, ENOMEM);
  }
  EXPECT_FALSE(f.open(dir.path("new").c_str(), File::Access::Write));
  setenv("TMPDIR", dir.dir().c_str(), 1);
  char tmp[256];
  EXPECT_FALSE(f.createTemporary("kov", tmp, sizeof tmp));
  unsetenv("TMPDIR");
  kova::seam::failStreamBlocks(false);
  EXPECT_EQ(readFile(p), pattern(5000));
  struct stat st;
  EXPECT_NE(stat(dir.path("new").c_str(), &st), 0);
  int entries = 0;
  if (DIR* d = opendir(dir.dir().c_str())) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) ++entries;
    closedir(d);
  }
  EXPECT_EQ(entries, 1) << "only the file that was there";
  EXPECT_EQ(kova::seam::liveBlocks(), live);
  // The buffer is a counted block while the stream is open.
  ASSERT_TRUE(f.open(p.c_str(), File::Access::Read));
  EXPECT_EQ(kova::seam::liveBlocks(), live + 1);
  ASSERT_TRUE(f.close());
  EXPECT_EQ(kova::seam::liveBlocks(), live);
}

// The sharing rule inside one process: one writer or updater at a time, never
// beside a reader; readers share, and may open what is being written.
TEST(FileSharing, WithinOneProcess) {
  TempDir dir;
  std::string p = dir.path("share");
  Bytes data = pattern(1000);
  writeFile(p, data);
  {
    File w;
    ASSERT_TRUE(w.open(p.c_str(), File::Access::Update));
    File w2, u2, r;
    EXPECT_FALSE(w2.open(p.c_str(), File::Access::Write));
    EXPECT_FALSE(u2.open(p.c_str(), File::Access::Update));
    EXPECT_EQ(readFile(p), data) << "the refused write open truncated nothing";
    ASSERT_TRUE(r.open(p.c_str(), File::Access::Read)) << "a reader may open a file being written";
    unsigned char c;
    EXPECT_EQ(r.read(&c, 1), 1u);
    EXPECT_EQ(c, data[0]);
  }
  {
    File r1, r2, w;
    ASSERT_TRUE(r1.open(p.c_str(), File::Access::Read));
    ASSERT_TRUE(r2.open(p.c_str(), File::Access::Read)) << "readers share";
    EXPECT_FALSE(w.open(p.c_str(), File::Access::Write)) << "no writer beside a reader";
    EXPECT_FALSE(w.open(p.c_str(), File::Access::Update));
    EXPECT_EQ(readFile(p), data);
  }
  File w;
  EXPECT_TRUE(w.open(p.c_str(), File::Access::Write)) << "free again once all are closed";
  ASSERT_TRUE(w.close());
}

// Callers tell a file that is in use from one that cannot be opened at all.
TEST(FileSharing, RefusalIsToldApartByErrno) {
  TempDir dir;
  std::string p = dir.path("share");
  writeFile(p, pattern(10));
  File holder, other;
  for (File::Access held : {File::Access::Update, File::Access::Read}) {
    ASSERT_TRUE(holder.open(p.c_str(), held));
    errno = 0;
    EXPECT_FALSE(other.open(p.c_str(), File::Access::Update));
    EXPECT_EQ(errno, EBUSY);
    holder.close();
  }
  errno = 0;
  EXPECT_FALSE(other.open(dir.path("absent").c_str(), File::Access::Update));
  EXPECT_EQ(errno, ENOENT);
}

// The same rule between two processes.
TEST(FileSharing, AcrossProcesses) {
  TempDir dir;
  std::string p = dir.path("share");
  Bytes data = pattern(3000);
  {
    // Another process writes the file and keeps it open.
    HoldingChild writer([&] {
      static File f;
      if (!f.open(p.c_str(), File::Access::Write)) return 1;
      if (!f.write(data.data(), data.size()) || !f.flush()) return 2;
      return 0;
    });
    ASSERT_EQ(writer.setupResult(), 0);
    File f;
    EXPECT_FALSE(f.open(p.c_str(), File::Access::Write));
    EXPECT_FALSE(f.open(p.c_str(), File::Access::Update));
    EXPECT_EQ(readFile(p), data) << "a refused write open does not truncate the other's file";
    ASSERT_TRUE(f.open(p.c_str(), File::Access::Read)) << "a reader may open a file being written";
    Bytes back(data.size());
    EXPECT_EQ(f.read(back.data(), back.size()), back.size());
    EXPECT_EQ(back, data);
    ASSERT_TRUE(f.close());
  }
  {
    // Another process reads the file.
    HoldingChild reader([&] {
      static File f;
      return f.open(p.c_str(), File::Access::Read) ? 0 : 1;
    });
    ASSERT_EQ(reader.setupResult(), 0);
    File f;
    EXPECT_FALSE(f.open(p.c_str(), File::Access::Write)) << "no writer while another process reads";
    EXPECT_FALSE(f.open(p.c_str(), File::Access::Update));
    ASSERT_TRUE(f.open(p.c_str(), File::Access::Read)) << "readers of two processes share";
    ASSERT_TRUE(f.close());
    EXPECT_EQ(readFile(p), data);
  }
  {
    // This process writes; another process may read but not write.
    File w;
    ASSERT_TRUE(w.open(p.c_str(), File::Access::Update));
    EXPECT_EQ(inChild([&] {
                File f;
                if (f.open(p.c_str(), File::Access::Write)) return 1;
                if (f.open(p.c_str(), File::Access::Update)) return 2;
                if (!f.open(p.c_str(), File::Access::Read)) return 3;
                return 0;
              }),
              0);
    EXPECT_EQ(readFile(p), data);
    ASSERT_TRUE(w.close());
    // This process reads; another process may not write.
    File r;
    ASSERT_TRUE(r.open(p.c_str(), File::Access::Read));
    EXPECT_EQ(inChild([&] {
                File f;
                if (f.open(p.c_str(), File::Access::Write)) return 1;
                if (!f.open(p.c_str(), File::Access::Read)) return 3;
                return 0;
              }),
              0);
    ASSERT_TRUE(r.close());
    EXPECT_EQ(readFile(p), data);
  }
  // Once every holder is gone, another process can write it.
  EXPECT_EQ(inChild([&] {
              File f;
              return f.open(p.c_str(), File::Access::Write) && f.close() ? 0 : 1;
            }),
            0);
  EXPECT_EQ(readFile(p).size(), 0u);
}

// A reader that came while the file was being written keeps the next writer
// out once the first one is gone.
TEST(FileSharing, ReaderThatJoinedAWriterKeepsLaterWritersOut) {
  TempDir dir;
  std::string p = dir.path("late");
  Bytes data = pattern(500);
  writeFile(p, data);
  File w, r;
  ASSERT_TRUE(w.open(p.c_str(), File::Access::Update));
  ASSERT_TRUE(r.open(p.c_str(), File::Access::Read));
  ASSERT_TRUE(w.close());
  File w2;
  EXPECT_FALSE(w2.open(p.c_str(), File::Access::Write));
  EXPECT_FALSE(w2.open(p.c_str(), File::Access::Update));
  EXPECT_EQ(inChild([&] {
              File f;
              return f.open(p.c_str(), File::Access::Write) ? 1 : 0;
            }),
            0);
  EXPECT_EQ(readFile(p), data);
  ASSERT_TRUE(r.close());
  EXPECT_TRUE(w2.open(p.c_str(), File::Access::Update));
  ASSERT_TRUE(w2.close());
  // The same with the writer in another process.
  {
    HoldingChild writer([&] {
      static File f;
      return f.open(p.c_str(), File::Access::Update) ? 0 : 1;
    });
    ASSERT_EQ(writer.setupResult(), 0);
    ASSERT_TRUE(r.open(p.c_str(), File::Access::Read));
  }
  EXPECT_FALSE(w2.open(p.c_str(), File::Access::Write)) << "the reader here still holds the file";
  EXPECT_EQ(readFile(p), data);
  ASSERT_TRUE(r.close());
}

}  // namespace

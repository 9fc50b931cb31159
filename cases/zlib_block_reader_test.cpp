#include "cases/zlib_block_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cases/zlib_block_writer.h"
#include "cases/zlib_test_support.h"
#include "kovaio16.h"
#include "platform/file.h"
#include "tests/fork_support.h"
#include "tests/test_support.h"

namespace kova {
namespace {

using kova_test::Bytes;

// A file holding code as zlib data at H = 64, open for reading, with its
// checked layout.
struct ZlibFile {
  kova_test::TempDir dir;
  std::string path = dir.path("z");
  Bytes bytes;
  File file;
  ZlibLayout layout;

  ZlibFile(const Bytes& code, std::int32_t blockSize, int level = 1) {
    kova_test::writeFile(path, Bytes(64, 0));
    {
      File f;
      EXPECT_TRUE(f.open(path.c_str(), File::Access::Update));
      ZlibWriterOptions opt;
      opt.blockSize = blockSize;
      opt.level = level;
      ZlibBlockWriter w(opt);
      EXPECT_TRUE(w.start(f, 64).ok());
      EXPECT_TRUE(w.write(code.data(), code.size()).ok());
      ZlibHeader h;
      EXPECT_TRUE(w.finish(h).ok());
      EXPECT_TRUE(writeZlibHeader(f, 64, h, false).ok());
      EXPECT_TRUE(f.close());
    }
    bytes = kova_test::readFile(path);
    reopen();
  }
  void reopen() {
    kova_test::writeFile(path, bytes);
    file.close();
    EXPECT_TRUE(file.open(path.c_str(), File::Access::Read));
    ZlibResult r = readZlibLayout(file, 64, static_cast<std::int64_t>(bytes.size()), false,
                                  ZlibCheckOptions{}, layout);
    EXPECT_TRUE(r.ok()) << r.message;
  }
};

TEST(ZlibBlockReader, WorkedExample) {
  kova_test::TempDir dir;
  const std::string p = dir.path("x");
  kova_test::writeFile(p, kova_test::exampleFile());
  File f;
  ASSERT_TRUE(f.open(p.c_str(), File::Access::Read));
  ZlibLayout l;
  ASSERT_TRUE(readZlibLayout(f, kova_test::kExampleH, 403, false, ZlibCheckOptions{}, l).ok());
  ZlibBlockReader r(f, l);
  EXPECT_EQ(r.position(), 0x130);
  unsigned char buf[32];
  ASSERT_EQ(r.read(buf, 3), 3u);
  EXPECT_EQ(r.position(), 0x133);
  ASSERT_EQ(r.read(buf + 3, sizeof buf - 3), 13u);  // short: the end
  EXPECT_FALSE(r.failed());
  EXPECT_EQ(Bytes(buf, buf + 16), kova_test::exampleByteCode());
  EXPECT_EQ(r.position(), 0x140);
  ASSERT_TRUE(r.seek(0x138));
  ASSERT_EQ(r.read(buf, 8), 8u);
  EXPECT_EQ(buf[7], 0x40);
}

// Several MiB with small blocks: read through in random pieces, then random
// seeks, each compared with the original bytes. The reader holds one block.
// Blocks inflated on the calling thread only (0) and ahead on workers.
constexpr int kThreadCounts[] = {0, 1, 3};

TEST(ZlibBlockReader, ReadsAndSeeksLikeThePlainStream) {
  const Bytes code = kova_test::makeByteCode(4 * 1024 * 1024 + 5, 3);
  for (int threads : kThreadCounts)
  for (std::int32_t blockSize : {32768, 99991}) {
    SCOPED_TRACE("threads " + std::to_string(threads) + ", block size " + std::to_string(blockSize));
    ZlibFile z(code, blockSize);
    ZlibBlockReader r(z.file, z.layout, threads);
    EXPECT_EQ(r.dataStart(), 64);
    EXPECT_EQ(r.dataEnd(), 64 + static_cast<std::int64_t>(code.size()));
    std::mt19937 rng(blockSize);
    Bytes got(code.size());
    std::size_t at = 0;
    while (at < got.size()) {
      const std::size_t n = r.read(got.data() + at, rng() % 70000 + 1);
      ASSERT_FALSE(r.failed()) << r.message();
      ASSERT_GT(n, 0u);
      at += n;
    }
    EXPECT_EQ(got, code);
    EXPECT_EQ(r.runningThreads(), threads);
    unsigned char probe;
    EXPECT_EQ(r.read(&probe, 1), 0u);
    EXPECT_FALSE(r.failed());

    std::int32_t largest = 0;
    for (const ZlibEntry& e : z.layout.trailer.entries) largest = std::max(largest, e.compressedSize);
    for (int i = 0; i < 300; ++i) {
      const std::size_t ofs = rng() % (code.size() + 1);
      ASSERT_TRUE(r.seek(64 + static_cast<std::int64_t>(ofs))) << r.message();
      EXPECT_EQ(r.position(), 64 + static_cast<std::int64_t>(ofs));
      Bytes part(rng() % (3 * static_cast<unsigned>(blockSize)));
      const std::size_t n = r.read(part.data(), part.size());
      ASSERT_EQ(n, std::min(part.size(), code.size() - ofs));
      ASSERT_TRUE(std::equal(part.begin(), part.begin() + static_cast<long>(n), code.begin() + static_cast<long>(ofs)))
          << "at " << ofs;
    }
    // The block held and those read ahead, each at most a block and the
    // largest compressed block.
    const std::size_t blocks = 1 + static_cast<std::size_t>(r.aheadWindow());
    EXPECT_LE(r.bufferBytes(), blocks * (static_cast<std::size_t>(blockSize) + static_cast<std::size_t>(largest)));
    EXPECT_FALSE(r.seek(63));
    EXPECT_EQ(r.status(), RC_READ_FAILED);
    EXPECT_FALSE(r.seek(65 + static_cast<std::int64_t>(code.size())));
    EXPECT_TRUE(r.seek(64 + static_cast<std::int64_t>(code.size())));  // the end itself
    EXPECT_EQ(r.read(&probe, 1), 0u);
    EXPECT_FALSE(r.failed());
  }
}

// Which blocks are inflated, counted as they are given to a worker or
// inflated here: a first read from the start takes the whole window, a seek
// takes only the block it lands in, and reading on from it into the next
// block adds one block ahead. The counts do not depend on the workers'
// speed, and every byte still comes right.
TEST(ZlibBlockReader, ReadingAheadFollowsTheReads) {
  const Bytes code = kova_test::makeByteCode(40 * 32768, 5);
  for (int threads : kThreadCounts) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    ZlibFile z(code, 32768);
    ASSERT_EQ(z.layout.trailer.entries.size(), 40u);
    ZlibBlockReader r(z.file, z.layout, threads);
    const std::size_t window = static_cast<std::size_t>(r.aheadWindow());
    EXPECT_EQ(window, threads == 0 ? 0u : static_cast<std::size_t>(threads) + 1);
    Bytes part(64);
    auto readAt = [&](std::size_t ofs, std::size_t n) {
      ASSERT_TRUE(r.seek(64 + static_cast<std::int64_t>(ofs))) << r.message();
      Bytes got(n);
      ASSERT_EQ(r.read(got.data(), n), n) << r.message();
      EXPECT_TRUE(std::equal(got.begin(), got.end(), code.begin() + static_cast<long>(ofs))) << "at " << ofs;
    };
    readAt(0, 10);
    EXPECT_EQ(r.inflations(), 1 + window);
    readAt(20 * 32768 + 100, 10);  // a seek lands in block 20
    EXPECT_EQ(r.inflations(), 2 + window);
    readAt(20 * 32768 + 32000, 2000);  // reads on into block 21: one block ahead
    EXPECT_EQ(r.inflations(), 4 + window - (threads == 0 ? 1 : 0));
    readAt(0, 10);  // back to the start: the block alone
    EXPECT_EQ(r.inflations(), 5 + window - (threads == 0 ? 1 : 0));
    EXPECT_EQ(r.runningThreads(), threads);
  }
}

// A child process made by fork while the workers of a reader run goes on
// reading with that reader on its own thread, and closes it, without
// waiting for workers it does not have.
TEST(ZlibBlockReader, AForkedChildReadsOnWithoutTheWorkers) {
  const Bytes code = kova_test::makeByteCode(40 * 32768, 6);
  ZlibFile z(code, 32768);
  auto r = std::make_unique<ZlibBlockReader>(z.file, z.layout, 3);
  Bytes got(code.size());
  const std::size_t first = 5 * 32768 + 7;
  ASSERT_EQ(r->read(got.data(), first), first);
  ASSERT_EQ(r->runningThreads(), 3);
  const int child = kova_test::inChild([&] {
    if (r->read(got.data() + first, got.size() - first) != got.size() - first) return 1;
    if (got != code) return 2;
    if (!r->seek(64 + 3 * 32768) || r->read(got.data(), 10) != 10) return 3;
    if (r->runningThreads() != 0) return 4;
    r.reset();
    return 0;
  });
  EXPECT_EQ(child, 0);
  // The parent's reader and workers are untouched.
  ASSERT_EQ(r->read(got.data() + first, got.size() - first), got.size() - first);
  EXPECT_EQ(got, code);
  EXPECT_EQ(r->runningThreads(), 3);
}

// A damaged block 2 of 5: the bytes of blocks 0 and 1 come, then the error
// at block 2 (and it stays); seeks back to earlier blocks and on to later
// ones work, a seek into block 2 fails again.
TEST(ZlibBlockReader, DamagedBlockIsAnErrorAtThatBlockOnly) {
  const Bytes code = kova_test::makeByteCode(5000, 9);
  struct Row {
    const char* what;
    std::function<void(Bytes& file, ZlibEntry& e)> damage;
    std::int16_t status;
    const char* message;
  };
  const Row rows[] = {
      {"Adler-32", [](Bytes& f, ZlibEntry& e) { f[static_cast<std::size_t>(e.compressedOfs + e.compressedSize - 2)] ^= 0x10; },
       RC_BAD_FILE, "Adler-32 does not match"},
      {"zlib header", [](Bytes& f, ZlibEntry& e) { f[static_cast<std::size_t>(e.compressedOfs + 1)] = 0x02; },
       RC_BAD_FILE, "damaged zlib data (incorrect header check)"},
      {"deflate block type", [](Bytes& f, ZlibEntry& e) { f[static_cast<std::size_t>(e.compressedOfs + 2)] = 0x07; },
       RC_BAD_FILE, "damaged zlib data (invalid block type)"},
      {"more output than the entry says", [](Bytes&, ZlibEntry& e) { e.uncompressedSize -= 8; },
       RC_BAD_FILE, "inflates to more than 992 bytes"},
      {"less output than the entry says", [](Bytes&, ZlibEntry& e) { e.uncompressedSize += 8; },
       RC_BAD_FILE, "inflates to 1000 bytes, not 1008"},
      {"stream cut short", [](Bytes&, ZlibEntry& e) { e.compressedSize -= 1; },
       RC_BAD_FILE, "does not end within"},
      {"bytes behind the stream", [](Bytes&, ZlibEntry& e) { e.compressedSize += 3; },
       RC_BAD_FILE, "zlib stream ends after"},
      {"a size no stream of this length reaches", [](Bytes&, ZlibEntry& e) { e.uncompressedSize = INT32_MAX; },
       RC_BAD_FILE, "cannot inflate to uncompressed_size 2147483647"},
      {"block outside the file", [](Bytes&, ZlibEntry& e) { e.compressedOfs = 1 << 30; },
       RC_READ_FAILED, "cannot read"},
  };
  for (int threads : kThreadCounts)
  for (const Row& row : rows) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    ZlibFile z(code, 1000);
    ASSERT_EQ(z.layout.trailer.entries.size(), 5u);
    ZlibEntry& e = z.layout.trailer.entries[2];
    row.damage(z.bytes, e);
    const ZlibLayout damaged = z.layout;
    z.reopen();  // the damaged bytes on disk; the layout as damaged above
    z.layout = damaged;
    ZlibBlockReader r(z.file, z.layout, threads);
    Bytes got(code.size());
    EXPECT_EQ(r.read(got.data(), got.size()), 2000u) << row.what;
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 2000, code.begin())) << row.what;
    EXPECT_TRUE(r.failed()) << row.what;
    EXPECT_EQ(r.status(), row.status) << row.what;
    EXPECT_NE(r.message().find("zlib block 2"), std::string::npos) << row.what << ": " << r.message();
    EXPECT_NE(r.message().find(row.message), std::string::npos) << row.what << ": " << r.message();
    EXPECT_EQ(r.read(got.data(), 10), 0u) << row.what;
    EXPECT_TRUE(r.failed());
    EXPECT_EQ(r.position(), 2064);

    ASSERT_TRUE(r.seek(64 + 1500)) << row.what << ": " << r.message();
    EXPECT_FALSE(r.failed());
    Bytes part(400);
    ASSERT_EQ(r.read(part.data(), part.size()), 400u);
    EXPECT_TRUE(std::equal(part.begin(), part.end(), code.begin() + 1500)) << row.what;
    ASSERT_TRUE(r.seek(64 + 3100)) << row.what;
    ASSERT_EQ(r.read(part.data(), part.size()), 400u);
    EXPECT_TRUE(std::equal(part.begin(), part.end(), code.begin() + 3100)) << row.what;
    EXPECT_FALSE(r.seek(64 + 2500));
    EXPECT_EQ(r.status(), row.status);
    EXPECT_EQ(r.read(part.data(), 1), 0u);
    // No buffer grew to what a hostile entry claimed: each block held or
    // read ahead stays within a few kilobytes.
    EXPECT_LT(r.bufferBytes(), (1u + static_cast<unsigned>(r.aheadWindow())) * 4096u) << row.what;
  }
}

}  // namespace
}  // namespace kova

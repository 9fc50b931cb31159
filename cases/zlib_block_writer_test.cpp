#include "cases/zlib_block_writer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "cases/zlib_block_reader.h"
#include "cases/zlib_test_support.h"
#include "kovaio16.h"
#include "platform/file.h"
#include "tests/test_support.h"

namespace kova {
namespace {

using kova_test::Bytes;

// Writes code as the data section of a file whose first H bytes are zeros,
// handing it to the writer in pieces of random size, and returns the file.
Bytes writeData(const Bytes& code, const ZlibWriterOptions& opt, std::int64_t H = 64,
                std::uint32_t seed = 1, std::size_t* peak = nullptr) {
  kova_test::TempDir dir;
  const std::string p = dir.path("z");
  kova_test::writeFile(p, Bytes(static_cast<std::size_t>(H), 0));
  File f;
  EXPECT_TRUE(f.open(p.c_str(), File::Access::Update));
  ZlibBlockWriter w(opt);
  ZlibResult r = w.start(f, H);
  EXPECT_TRUE(r.ok()) << r.message;
  std::mt19937 rng(seed);
  for (std::size_t at = 0; at < code.size();) {
    const std::size_t n = std::min<std::size_t>(code.size() - at, rng() % 50000);
    r = w.write(code.data() + at, n);
    EXPECT_TRUE(r.ok()) << r.message;
    at += n;
  }
  ZlibHeader h;
  r = w.finish(h);
  EXPECT_TRUE(r.ok()) << r.message;
  EXPECT_TRUE(writeZlibHeader(f, H, h, opt.swap).ok());
  EXPECT_TRUE(f.close());
  if (peak) *peak = w.peakInFlight();
  return kova_test::readFile(p);
}

// Reads back the whole virtual stream of a file written by writeData.
Bytes readData(const Bytes& file, std::int64_t H, ZlibLayout* layoutOut = nullptr) {
  kova_test::TempDir dir;
  const std::string p = dir.path("z");
  kova_test::writeFile(p, file);
  File f;
  EXPECT_TRUE(f.open(p.c_str(), File::Access::Read));
  ZlibLayout l;
  ZlibResult r = readZlibLayout(f, H, static_cast<std::int64_t>(file.size()), false, ZlibCheckOptions{}, l);
  EXPECT_TRUE(r.ok()) << r.message;
  if (layoutOut) *layoutOut = l;
  ZlibBlockReader reader(f, l);
  Bytes out(static_cast<std::size_t>(l.dataEnd() - H));
  EXPECT_EQ(reader.read(out.data(), out.size()), out.size()) << reader.message();
  return out;
}

// The worked example: one stored deflate block, every byte fixed. Both
// compressors give the same stored form at level 0.
TEST(ZlibBlockWriter, WorkedExampleByteForByte) {
  for (ZlibCompressor c : {ZlibCompressor::Zlib, ZlibCompressor::Libdeflate}) {
    ZlibWriterOptions opt;
    opt.level = 0;
    opt.compressor = c;
    const Bytes file = writeData(kova_test::exampleByteCode(), opt, kova_test::kExampleH);
    EXPECT_EQ(file, kova_test::exampleFile()) << static_cast<int>(c);
  }
}

// Several MiB through writer and reader, at block sizes that do and do not
// divide the data, with either compressor, at levels 0, 1 and 6.
TEST(ZlibBlockWriter, RoundTripsAndCutsAtBlockSize) {
  const Bytes code = kova_test::makeByteCode(3 * 1024 * 1024 + 77, 7);
  struct Row {
    std::int32_t blockSize;
    int level;
    ZlibCompressor compressor;
  };
  const Row rows[] = {
      {65536, 1, ZlibCompressor::Libdeflate}, {65536, 6, ZlibCompressor::Zlib},
      {100003, 6, ZlibCompressor::Libdeflate}, {1 << 20, 0, ZlibCompressor::Zlib},
      {static_cast<std::int32_t>(code.size()), 1, ZlibCompressor::Libdeflate},
  };
  for (const Row& row : rows) {
    ZlibWriterOptions opt;
    opt.blockSize = row.blockSize;
    opt.level = row.level;
    opt.compressor = row.compressor;
    const Bytes file = writeData(code, opt);
    ZlibLayout l;
    EXPECT_EQ(readData(file, 64, &l), code) << row.blockSize;
    const std::size_t blocks = (code.size() + row.blockSize - 1) / row.blockSize;
    ASSERT_EQ(l.trailer.entries.size(), blocks);
    EXPECT_EQ(l.trailer.blockSize, row.blockSize);
    for (const ZlibEntry& e : l.trailer.entries) {
      EXPECT_EQ(file[static_cast<std::size_t>(e.compressedOfs)], 0x78);
      EXPECT_EQ(file[static_cast<std::size_t>(e.compressedOfs) + 1], 0x01);
    }
    if (row.level > 0) {
      EXPECT_LT(l.header.ztrailerOfs - 88, static_cast<std::int64_t>(code.size()) * 2 / 3) << row.blockSize;
    }
  }
}

// A file of the opposite byte order gets its header and trailer reversed;
// the blocks are the same bytes.
TEST(ZlibBlockWriter, WritesTheOppositeByteOrder) {
  const Bytes code = kova_test::makeByteCode(30000, 8);
  ZlibWriterOptions opt;
  opt.blockSize = 8192;
  const Bytes le = writeData(code, opt);
  opt.swap = true;
  const Bytes be = writeData(code, opt);
  ASSERT_EQ(le.size(), be.size());
  ZlibLayout l;
  ASSERT_EQ(readData(le, 64, &l), code);
  EXPECT_TRUE(std::equal(le.begin() + 88, le.begin() + l.header.ztrailerOfs, be.begin() + 88));
  const ZlibHeader h = decodeZlibHeader(be.data() + 64, true);
  EXPECT_EQ(h.ztrailerOfs, l.header.ztrailerOfs);
  ZlibTrailer t;
  std::vector<std::string> warnings;
  ZlibResult r = parseZlibTrailer(be.data() + h.ztrailerOfs, static_cast<std::size_t>(h.ztrailerLen), true, h, 64,
                                  ZlibCheckOptions{}, t, warnings);
  ASSERT_TRUE(r.ok()) << r.message;
  EXPECT_EQ(t.entries.size(), 4u);
  EXPECT_EQ(t.entries[3].uncompressedSize, 30000 - 3 * 8192);
}

// No byte code: no block, and the trailer right behind the data header.
TEST(ZlibBlockWriter, EmptyDataHasNoBlock) {
  const Bytes file = writeData(Bytes(), ZlibWriterOptions{});
  ZlibLayout l;
  EXPECT_TRUE(readData(file, 64, &l).empty());
  EXPECT_EQ(l.header.ztrailerOfs, 88);
  EXPECT_EQ(l.header.ztrailerLen, 24);
  EXPECT_EQ(file.size(), 112u);
}

TEST(ZlibBlockWriter, SameBytesWhateverTheThreadCount) {
  const Bytes code = kova_test::makeByteCode(5 * 1024 * 1024 + 3, 11);
  ZlibWriterOptions opt;
  opt.blockSize = 128 * 1024;
  opt.level = 6;
  const Bytes one = writeData(code, opt);
  ASSERT_EQ(readData(one, 64), code);
  for (unsigned threads : {2u, 4u, 8u}) {
    for (std::uint32_t seed : {2u, 3u}) {  // other cuts into pieces as well
      opt.threads = threads;
      std::size_t peak = 0;
      EXPECT_EQ(writeData(code, opt, 64, seed, &peak), one) << threads;
      EXPECT_LE(peak, threads);
      EXPECT_GE(peak, 1u);
    }
  }
}

// A failing write is reported and sticks; nothing crashes or hangs, with or
// without workers.
TEST(ZlibBlockWriter, WriteFailureIsReported) {
  const Bytes code = kova_test::makeByteCode(400000, 5);
  for (unsigned threads : {1u, 4u}) {
    kova_test::TempDir dir;
    const std::string p = dir.path("z");
    File f;
    ASSERT_TRUE(f.open(p.c_str(), File::Access::Write));
    ZlibWriterOptions opt;
    opt.blockSize = 10000;
    opt.threads = threads;
    ZlibBlockWriter w(opt);
    ASSERT_TRUE(w.start(f, 0).ok());
    seam::failFileOp(3, seam::kOpWrite | seam::kOpSeek);
    ZlibResult r;
    for (std::size_t at = 0; at < code.size() && r.ok(); at += 7000)
      r = w.write(code.data() + at, std::min<std::size_t>(7000, code.size() - at));
    ZlibHeader h;
    if (r.ok()) r = w.finish(h);
    seam::failFileOp(0);
    EXPECT_EQ(r.status, RC_WRITE_FAILED) << threads;
    EXPECT_NE(r.message.find("cannot write block"), std::string::npos) << r.message;
    EXPECT_EQ(w.write("x", 1).status, RC_WRITE_FAILED);
    EXPECT_EQ(w.finish(h).status, RC_WRITE_FAILED);
  }
}

// Appending: the last block is inflated and continued, earlier blocks kept.
struct AppendCase : ::testing::Test {
  kova_test::TempDir dir;
  std::string path = dir.path("z");
  Bytes first = kova_test::makeByteCode(3500, 21), more = kova_test::makeByteCode(2700, 22);
  Bytes old;
  ZlibLayout layout;

  void SetUp() override {
    ZlibWriterOptions opt;
    opt.blockSize = 1000;
    old = writeData(first, opt);
    kova_test::writeFile(path, old);
    File f;
    ASSERT_TRUE(f.open(path.c_str(), File::Access::Read));
    ASSERT_TRUE(readZlibLayout(f, 64, static_cast<std::int64_t>(old.size()), false, ZlibCheckOptions{}, layout).ok());
    ASSERT_EQ(layout.trailer.entries.size(), 4u);
  }

  // Appends more from writeOffset on; returns the data header to switch to.
  ZlibHeader append(std::int64_t writeOffset, File& f) {
    EXPECT_TRUE(f.open(path.c_str(), File::Access::Update));
    ZlibWriterOptions opt;
    opt.blockSize = 4096;  // the file's own block size is kept
    opt.threads = 2;
    ZlibBlockWriter w(opt);
    ZlibResult r = w.resume(f, layout, writeOffset);
    EXPECT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(w.position(), 64 + 3500);
    EXPECT_TRUE(w.write(more.data(), more.size()).ok());
    ZlibHeader h;
    r = w.finish(h);
    EXPECT_TRUE(r.ok()) << r.message;
    // Blocks 0..2 are the old entries as they were.
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(w.entries()[i].compressedOfs, layout.trailer.entries[i].compressedOfs);
      EXPECT_EQ(w.entries()[i].compressedSize, layout.trailer.entries[i].compressedSize);
    }
    EXPECT_EQ(w.entries().size(), 7u);  // 3 kept + 3200 bytes in blocks of 1000
    return h;
  }

  Bytes readAll(const ZlibCheckOptions& opt, ZlibResult& r) {
    File f;
    EXPECT_TRUE(f.open(path.c_str(), File::Access::Read));
    const Bytes now = kova_test::readFile(path);
    ZlibLayout l;
    r = readZlibLayout(f, 64, static_cast<std::int64_t>(now.size()), false, opt, l);
    if (!r.ok()) return Bytes();
    ZlibBlockReader reader(f, l);
    Bytes out(static_cast<std::size_t>(l.dataEnd() - 64));
    EXPECT_EQ(reader.read(out.data(), out.size()), out.size()) << reader.message();
    return out;
  }
};

// Past the old end: until the data header is switched the old bytes are all
// there as they were, and a reader that allows trailing bytes sees the old
// data. After the switch the old last block and trailer are a gap.
TEST_F(AppendCase, PastTheOldEndLeavesTheOldFileUntilTheSwitch) {
  const std::int64_t oldEnd = layout.header.ztrailerOfs + layout.header.ztrailerLen;
  File f;
  const ZlibHeader h = append(oldEnd, f);
  ASSERT_TRUE(f.flush());
  const Bytes before = kova_test::readFile(path);
  ASSERT_GT(before.size(), old.size());
  EXPECT_EQ(Bytes(before.begin(), before.begin() + static_cast<long>(old.size())), old);
  ZlibCheckOptions trailing;
  trailing.allowTrailingBytes = true;
  ZlibResult r;
  EXPECT_EQ(readAll(trailing, r), first);
  ASSERT_TRUE(r.ok()) << r.message;

  ASSERT_TRUE(writeZlibHeader(f, 64, h, false).ok());
  ASSERT_TRUE(f.close());
  Bytes all = first;
  all.insert(all.end(), more.begin(), more.end());
  ZlibCheckOptions gaps;
  gaps.allowGaps = true;
  EXPECT_EQ(readAll(gaps, r), all);
  EXPECT_TRUE(r.ok()) << r.message;
  // The strict checks refuse the gap the old last block and trailer leave.
  readAll(ZlibCheckOptions{}, r);
  EXPECT_EQ(r.status, RC_BAD_FILE);
  EXPECT_NE(r.message.find("entry 3 compressed_ofs"), std::string::npos) << r.message;
}

// Over the old last block: the result passes the strict checks.
TEST_F(AppendCase, InPlaceGivesAStrictlyValidFile) {
  File f;
  const ZlibHeader h = append(layout.trailer.entries[3].compressedOfs, f);
  ASSERT_TRUE(writeZlibHeader(f, 64, h, false).ok());
  ASSERT_TRUE(f.close());
  Bytes all = first;
  all.insert(all.end(), more.begin(), more.end());
  ZlibResult r;
  EXPECT_EQ(readAll(ZlibCheckOptions{}, r), all);
  EXPECT_TRUE(r.ok()) << r.message;
}

TEST_F(AppendCase, RefusesAWriteOffsetInsideKeptBlocksAndADamagedLastBlock) {
  {
    File f;
    ASSERT_TRUE(f.open(path.c_str(), File::Access::Update));
    ZlibBlockWriter w;
    ZlibResult r = w.resume(f, layout, layout.trailer.entries[2].compressedOfs);
    EXPECT_EQ(r.status, RC_WRITE_FAILED);
    EXPECT_NE(r.message.find("before the end of the kept blocks"), std::string::npos) << r.message;
  }
  {
    // The Adler-32 of the last block damaged.
    Bytes bad = old;
    bad[static_cast<std::size_t>(layout.header.ztrailerOfs) - 1] ^= 0x01;
    kova_test::writeFile(path, bad);
    File f;
    ASSERT_TRUE(f.open(path.c_str(), File::Access::Update));
    ZlibBlockWriter w;
    ZlibResult r = w.resume(f, layout, layout.header.ztrailerOfs + layout.header.ztrailerLen);
    EXPECT_EQ(r.status, RC_BAD_FILE);
    EXPECT_NE(r.message.find("zlib block 3"), std::string::npos) << r.message;
    EXPECT_NE(r.message.find("Adler-32"), std::string::npos) << r.message;
    EXPECT_EQ(w.write("x", 1).status, RC_BAD_FILE);
  }
}

// Going on from inside block 2 of 4 (where a partly filled control block
// would start): blocks 0 and 1 kept, block 2 cut there, block 3 dropped.
TEST_F(AppendCase, ContinuesFromAnOffsetInsideAnEarlierBlock) {
  EXPECT_EQ(ZlibBlockWriter::firstBlockRewritten(layout, 64 + 2500), 2);
  EXPECT_EQ(ZlibBlockWriter::firstBlockRewritten(layout, 64 + 2000), 2);
  EXPECT_EQ(ZlibBlockWriter::firstBlockRewritten(layout, -1), 3);
  EXPECT_EQ(ZlibBlockWriter::firstBlockRewritten(layout, 63), -1);
  EXPECT_EQ(ZlibBlockWriter::firstBlockRewritten(layout, 64 + 3501), -1);
  File f;
  ASSERT_TRUE(f.open(path.c_str(), File::Access::Update));
  ZlibBlockWriter w;
  ZlibResult r = w.resume(f, layout, layout.trailer.entries[2].compressedOfs, 64 + 2500);
  ASSERT_TRUE(r.ok()) << r.message;
  EXPECT_EQ(w.position(), 64 + 2500);
  EXPECT_EQ(w.entries().size(), 2u);
  ASSERT_TRUE(w.write(more.data(), more.size()).ok());
  ZlibHeader h;
  ASSERT_TRUE(w.finish(h).ok());
  ASSERT_TRUE(writeZlibHeader(f, 64, h, false).ok());
  ASSERT_TRUE(f.close());
  Bytes all(first.begin(), first.begin() + 2500);
  all.insert(all.end(), more.begin(), more.end());
  EXPECT_EQ(readAll(ZlibCheckOptions{}, r), all);
  EXPECT_TRUE(r.ok()) << r.message;
}

// Data that ends with a full block: nothing to inflate, all blocks kept.
TEST(ZlibBlockWriter, AppendAfterAFullLastBlockKeepsEveryBlock) {
  kova_test::TempDir dir;
  const std::string p = dir.path("z");
  const Bytes first = kova_test::makeByteCode(3000, 31), more = kova_test::makeByteCode(10, 32);
  ZlibWriterOptions opt;
  opt.blockSize = 1000;
  const Bytes old = writeData(first, opt);
  kova_test::writeFile(p, old);
  File f;
  ASSERT_TRUE(f.open(p.c_str(), File::Access::Update));
  ZlibLayout l;
  ASSERT_TRUE(readZlibLayout(f, 64, static_cast<std::int64_t>(old.size()), false, ZlibCheckOptions{}, l).ok());
  ZlibBlockWriter w;
  ASSERT_TRUE(w.resume(f, l, l.header.ztrailerOfs).ok());
  EXPECT_EQ(w.entries().size(), 3u);
  ASSERT_TRUE(w.write(more.data(), more.size()).ok());
  ZlibHeader h;
  ASSERT_TRUE(w.finish(h).ok());
  ASSERT_TRUE(writeZlibHeader(f, 64, h, false).ok());
  ASSERT_TRUE(f.close());
  Bytes all = first;
  all.insert(all.end(), more.begin(), more.end());
  const Bytes now = kova_test::readFile(p);
  // The blocks are where they were (only the data header changed before them).
  EXPECT_TRUE(std::equal(old.begin() + 88, old.begin() + l.header.ztrailerOfs, now.begin() + 88));
  EXPECT_EQ(readData(now, 64), all);
}

TEST(ZlibBlockWriter, RefusesBadOptions) {
  struct Row {
    std::int32_t blockSize;
    int level;
    ZlibCompressor compressor;
    const char* message;
  };
  const Row rows[] = {
      {0, 1, ZlibCompressor::Libdeflate, "block_size 0 out of range"},
      {-8, 1, ZlibCompressor::Zlib, "block_size -8 out of range"},
      {1000, 13, ZlibCompressor::Libdeflate, "level 13 out of range 0..12"},
      {1000, 10, ZlibCompressor::Zlib, "level 10 out of range 0..9"},
      {1000, -1, ZlibCompressor::Zlib, "level -1"},
  };
  for (const Row& row : rows) {
    kova_test::TempDir dir;
    File f;
    ASSERT_TRUE(f.open(dir.path("z").c_str(), File::Access::Write));
    ZlibWriterOptions opt;
    opt.blockSize = row.blockSize;
    opt.level = row.level;
    opt.compressor = row.compressor;
    ZlibBlockWriter w(opt);
    ZlibResult r = w.start(f, 0);
    EXPECT_EQ(r.status, RC_WRITE_FAILED) << row.message;
    EXPECT_NE(r.message.find(row.message), std::string::npos) << r.message;
    EXPECT_EQ(w.write("x", 1).status, RC_WRITE_FAILED);
  }
}

// An old file with no block continues right behind the data header.
TEST(ZlibBlockWriter, AppendsToDataWithoutBlocks) {
  kova_test::TempDir dir;
  const std::string p = dir.path("z");
  kova_test::writeFile(p, writeData(Bytes(), ZlibWriterOptions{}));
  File f;
  ASSERT_TRUE(f.open(p.c_str(), File::Access::Update));
  ZlibLayout l;
  ASSERT_TRUE(readZlibLayout(f, 64, 112, false, ZlibCheckOptions{}, l).ok());
  ZlibBlockWriter w;
  ASSERT_TRUE(w.resume(f, l, 88).ok());
  const Bytes code = kova_test::exampleByteCode();
  ASSERT_TRUE(w.write(code.data(), code.size()).ok());
  ZlibHeader h;
  ASSERT_TRUE(w.finish(h).ok());
  ASSERT_TRUE(writeZlibHeader(f, 64, h, false).ok());
  ASSERT_TRUE(f.close());
  EXPECT_EQ(readData(kova_test::readFile(p), 64), code);
}

}  // namespace
}  // namespace kova

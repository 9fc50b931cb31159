/*
 * Checks that byte code reads the same from a plain file and from zlib blocks, and how a file
 * source behaves after a refused seek. The first test writes one byte sequence both ways, then
 * passes the two sources through the same seek-and-read helper, so they are used purely through
 * the ByteSource interface. Offsets count from the start of the file, with the data beginning
 * behind a 200-byte lead-in.
 */
#include "cases/byte_source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cases/zlib_block_reader.h"
#include "cases/zlib_block_writer.h"
#include "cases/zlib_test_support.h"
#include "kovaio16.h"
#include "platform/file.h"
#include "tests/test_support.h"

namespace kova {
namespace {

using kova_test::Bytes;

// What a consumer of either source does: seek to an offset, read a few
// pieces.
Bytes consume(ByteSource& s, std::int64_t from, std::size_t piece, std::size_t total) {
  Bytes out;
  EXPECT_TRUE(s.seek(from)) << s.message();
  while (out.size() < total) {
    // A piece must not exceed these 4096 bytes, since the read size is bounded by piece and the
    // bytes still wanted, not by the buffer.
    unsigned char buf[4096];
    const std::size_t n = s.read(buf, std::min(piece, total - out.size()));
    EXPECT_FALSE(s.failed()) << s.message();
    // Zero bytes without a failure is the end of the data, so the result may be shorter than
    // total.
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  EXPECT_EQ(s.position(), from + static_cast<std::int64_t>(out.size()));
  return out;
}

// The same byte code as the plain data of one file and as zlib data of
// another gives the same bytes at the same offsets through either source.
TEST(ByteSource, PlainAndZlibSourcesAgree) {
  const std::int64_t H = 200;
  const Bytes code = kova_test::makeByteCode(50000, 4);
  kova_test::TempDir dir;
  const std::string plain = dir.path("plain"), zlib = dir.path("zlib");
  Bytes file(static_cast<std::size_t>(H), 0);
  file.insert(file.end(), code.begin(), code.end());
  kova_test::writeFile(plain, file);
  // The lead-in is written first because the Update open below works on an existing file, and the
  // blocks start at H behind it.
  kova_test::writeFile(zlib, Bytes(static_cast<std::size_t>(H), 0));
  {
    File f;
    ASSERT_TRUE(f.open(zlib.c_str(), File::Access::Update));
    ZlibWriterOptions opt;
    opt.blockSize = 4096;
    ZlibBlockWriter w(opt);
    ASSERT_TRUE(w.start(f, H).ok());
    ASSERT_TRUE(w.write(code.data(), code.size()).ok());
    ZlibHeader h;
    ASSERT_TRUE(w.finish(h).ok());
    // The header is written last, as finish() fills in h.
    ASSERT_TRUE(writeZlibHeader(f, H, h, false).ok());
    ASSERT_TRUE(f.close());
  }
  File pf, zf;
  ASSERT_TRUE(pf.open(plain.c_str(), File::Access::Read));
  ASSERT_TRUE(zf.open(zlib.c_str(), File::Access::Read));
  ZlibLayout l;
  ASSERT_TRUE(readZlibLayout(zf, H, static_cast<std::int64_t>(kova_test::readFile(zlib).size()), false,
                             ZlibCheckOptions{}, l).ok());
  FileByteSource ps(pf);
  ZlibBlockReader zs(zf, l);
  const struct {
    // With 4096-byte blocks, H + 4095 is the last byte of the first block, so a 3-byte piece
    // crosses into the second; H + 12289 is one byte into the fourth.
    std::int64_t from;
    std::size_t piece, total;
  } reads[] = {{H, 4096, 50000}, {H + 4095, 3, 20}, {H + 12289, 1000, 9000}, {H + 49990, 64, 64}};
  for (const auto& rd : reads) {
    const Bytes a = consume(ps, rd.from, rd.piece, rd.total);
    const Bytes b = consume(zs, rd.from, rd.piece, rd.total);
    EXPECT_EQ(a, b) << rd.from;
    // A read near the end is cut to what is left: from 49990 of 50000 bytes, 10 of the 64 asked
    // for.
    const std::size_t expect = std::min<std::size_t>(rd.total, code.size() - static_cast<std::size_t>(rd.from - H));
    ASSERT_EQ(a.size(), expect) << rd.from;
    // Agreement alone would also hold if both sources were wrong in the same way, so the bytes are
    // compared with the original too.
    EXPECT_TRUE(std::equal(a.begin(), a.end(), code.begin() + (rd.from - H))) << rd.from;
  }
}

TEST(ByteSource, FileSourceReportsAFailedSeek) {
  kova_test::TempDir dir;
  const std::string p = dir.path("f");
  kova_test::writeFile(p, Bytes(10, 1));
  File f;
  ASSERT_TRUE(f.open(p.c_str(), File::Access::Read));
  FileByteSource s(f);
  EXPECT_FALSE(s.seek(-1));
  EXPECT_EQ(s.status(), RC_READ_FAILED);
  unsigned char buf[16];
  // A short read is no failure, and it clears the status the refused seek left.
  EXPECT_EQ(s.read(buf, sizeof buf), 10u);  // from where the File stands
  EXPECT_FALSE(s.failed());
  EXPECT_EQ(s.position(), 10);
}

}  // namespace
}  // namespace kova

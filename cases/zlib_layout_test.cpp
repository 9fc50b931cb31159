/*
 * Checks the layout parser and the encoders against data sections that are written to a temporary
 * file and read back. A Sections object starts as a consistent layout; a test alters its fields,
 * file() turns them into bytes, and readLayout() stores, opens and parses those bytes. The table
 * of damages compares part of the message as well as the status, so a row cannot pass because some
 * other check refused the file. Accepted layouts are compared by decoded values and warnings, and
 * the worked example also by its re-encoded bytes.
 */
#include "cases/zlib_layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cases/zlib_test_support.h"
#include "kovaio16.h"
#include "platform/file.h"
#include "tests/test_support.h"

namespace kova {
namespace {

using kova_test::Bytes;

// A data section at H = 100 with four blocks of dummy bytes: three of
// block_size 1000 and a last of 300.
struct Sections {
  // The constructor derives the offsets from H once, so a later change of H would not move them.
  std::int64_t H = 100;
  ZlibHeader header;
  ZlibTrailer trailer;
  // Held in 64 bits so that -1 can mean "not set" while each 32-bit pattern, 0xFFFFFFFF included,
  // can still be written.
  std::int64_t nBlocksRaw = -1;  // >= 0: written instead of the entry count
  std::size_t extraBytes = 0;     // appended behind the trailer
  // Applies to header and trailer alike; the test must pass the same value to readLayout() for the
  // bytes to decode as intended.
  bool swap = false;

  // Builds the consistent starting point. The uncompressed offsets run 100, 1100, 2100, 3100 and
  // end at 3400; the compressed ones run 124, 154, 194, 244 and end at 264.
  Sections() {
    trailer.blockSize = 1000;
    const std::int32_t u[] = {1000, 1000, 1000, 300}, c[] = {30, 40, 50, 20};
    // The two offsets start 24 apart because the data header takes up space in the file but none
    // in the virtual byte-code stream.
    std::int64_t uo = H, co = H + 24;
    for (int i = 0; i < 4; ++i) {
      trailer.entries.push_back(ZlibEntry{uo, co, u[i], c[i]});
      uo += u[i];
      co += c[i];
    }
    trailer.nBlocks = 4;
    // After the loop co is the end of the last block, 264, which is where the trailer has to
    // start; its length is 24 + 24 * 4 = 120, so the plain file has 384 bytes.
    header = ZlibHeader{H, co, 24 + 24 * 4};
  }

  // Places the parts by the undamaged geometry, not by the header's fields. A test that alters
  // ztrailerOfs thus changes only what the header claims, while the trailer itself stays at 264.
  Bytes file() const {
    Bytes f(static_cast<std::size_t>(H), 0);
    unsigned char raw[kZlibHeaderSize];
    encodeZlibHeader(header, swap, raw);
    f.insert(f.end(), raw, raw + sizeof raw);
    // 140 is 30 + 40 + 50 + 20, the sum of the compressed sizes. The filler is no zlib stream,
    // which is enough here because the layout is checked without inflating a block.
    f.resize(static_cast<std::size_t>(H + 24 + 140), 0x5A);  // the blocks' bytes
    Bytes t = encodeZlibTrailer(trailer, swap);
    // The encoder takes the count from entries.size(), so a count that disagrees with the entries
    // has to be patched into the finished bytes.
    if (nBlocksRaw >= 0) {
      // The cast keeps the low 32 bits: 0xFFFFFFFF passes the test above as a positive 64-bit
      // number and reads back as the int32 -1.
      std::uint32_t v = static_cast<std::uint32_t>(nBlocksRaw);
      if (swap) v = __builtin_bswap32(v);
      std::memcpy(t.data() + kZtBlockCount, &v, 4);
    }
    f.insert(f.end(), t.begin(), t.end());
    f.insert(f.end(), extraBytes, 0);
    return f;
  }
};

// H is handed over separately from the bytes, so a header whose own zheader_ofs differs is still
// looked for at H. The size passed is that of the bytes written, extra ones included.
ZlibResult readLayout(const Bytes& bytes, std::int64_t H, bool swap, ZlibLayout& out,
                      const ZlibCheckOptions& opt = ZlibCheckOptions{}) {
  kova_test::TempDir dir;
  const std::string p = dir.path("z");
  kova_test::writeFile(p, bytes);
  File f;
  // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and this function
  // returns a result.
  EXPECT_TRUE(f.open(p.c_str(), File::Access::Read));
  return readZlibLayout(f, H, static_cast<std::int64_t>(bytes.size()), swap, opt, out);
}

TEST(ZlibLayout, WorkedExampleParsesAndSerialisesExactly) {
  const Bytes file = kova_test::exampleFile();
  // 304 bytes before the data section, then 24 of header, 27 of compressed block and 48 of
  // trailer.
  ASSERT_EQ(file.size(), 403u);
  ZlibLayout l;
  ZlibResult r = readLayout(file, kova_test::kExampleH, false, l);
  ASSERT_TRUE(r.ok()) << r.message;
  EXPECT_TRUE(l.warnings.empty());
  EXPECT_EQ(l.header.zheaderOfs, 0x130);
  // 0x130 + 24 + 27 = 0x163, right behind the single block.
  EXPECT_EQ(l.header.ztrailerOfs, 0x163);
  EXPECT_EQ(l.header.ztrailerLen, 48);
  EXPECT_EQ(l.trailer.intBias, -100);
  EXPECT_EQ(l.trailer.zero, 0);
  EXPECT_EQ(l.trailer.blockSize, kZlibBlockSize);
  EXPECT_EQ(l.trailer.nBlocks, 1);
  ASSERT_EQ(l.trailer.entries.size(), 1u);
  EXPECT_EQ(l.trailer.entries[0].uncompressedOfs, 0x130);
  EXPECT_EQ(l.trailer.entries[0].compressedOfs, 0x148);
  EXPECT_EQ(l.trailer.entries[0].uncompressedSize, 16);
  // A stored block: 2 bytes of zlib header, 5 of block header, the 16 data bytes and 4 of
  // Adler-32.
  EXPECT_EQ(l.trailer.entries[0].compressedSize, 27);
  EXPECT_EQ(l.dataEnd(), 0x130 + 16);

  unsigned char raw[kZlibHeaderSize];
  encodeZlibHeader(l.header, false, raw);
  // Encoding what was decoded must give the file's own bytes again, so an error shared by encoder
  // and decoder would still show against the literal example.
  EXPECT_EQ(Bytes(raw, raw + 24), Bytes(file.begin() + 0x130, file.begin() + 0x148));
  EXPECT_EQ(encodeZlibTrailer(l.trailer, false), Bytes(file.begin() + 0x163, file.end()));
}

// The same sections in the opposite byte order read back to the same values,
// and every integer really is reversed.
TEST(ZlibLayout, EitherByteOrder) {
  Sections s;
  Sections swapped;
  swapped.swap = true;
  const Bytes le = s.file(), be = swapped.file();
  ASSERT_EQ(le.size(), be.size());
  EXPECT_NE(le, be);
  // Entry 1's compressed_ofs (154) in the big-endian trailer.
  const std::size_t at = static_cast<std::size_t>(s.header.ztrailerOfs) + 24 + 24 + kZeCompressedOfs;
  // 154 fits in one byte, so in big-endian order it sits in the last of the eight and the first is
  // 0.
  EXPECT_EQ(be[at + 7], 154);
  EXPECT_EQ(be[at], 0);

  ZlibLayout a, b;
  ASSERT_TRUE(readLayout(le, s.H, false, a).ok());
  ZlibResult r = readLayout(be, s.H, true, b);
  ASSERT_TRUE(r.ok()) << r.message;
  EXPECT_EQ(b.header.ztrailerOfs, a.header.ztrailerOfs);
  EXPECT_EQ(b.trailer.blockSize, 1000);
  ASSERT_EQ(b.trailer.entries.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(b.trailer.entries[i].uncompressedOfs, a.trailer.entries[i].uncompressedOfs);
    EXPECT_EQ(b.trailer.entries[i].compressedOfs, a.trailer.entries[i].compressedOfs);
    EXPECT_EQ(b.trailer.entries[i].uncompressedSize, a.trailer.entries[i].uncompressedSize);
    EXPECT_EQ(b.trailer.entries[i].compressedSize, a.trailer.entries[i].compressedSize);
  }
  // Read in the wrong order, the sections are refused, not misread.
  ZlibLayout c;
  // Read unswapped, the trailer offset 264 (0x108) becomes 0x0801000000000000, far beyond the
  // file. The equally wrong zheader_ofs would by itself give only a warning.
  EXPECT_EQ(readLayout(be, s.H, false, c).status, RC_BAD_FILE);
}

TEST(ZlibLayout, RejectsDamagedHeadersAndTrailers) {
  struct Row {
    const char* what;
    std::function<void(Sections&)> damage;
    const char* message;  // a part of the message that names the field
  };
  // The numbers in the messages follow from the undamaged layout: blocks from 124, trailer at 264
  // with length 120, file size 384. A trailer offset of 256, for example, gives 256 + 120 = 376
  // against 384.
  const Row rows[] = {
      {"trailer inside the header", [](Sections& s) { s.header.ztrailerOfs = 110; },
       "zlib header: ztrailer_ofs 110 is before the first block at 124"},
      {"trailer shorter than its head", [](Sections& s) { s.header.ztrailerLen = 20; },
       "ztrailer_len 20 is shorter"},
      {"trailer length not 24 + 24 n", [](Sections& s) { s.header.ztrailerLen = 119; },
       "ztrailer_len 119 is not 24 + a multiple of 24"},
      {"trailer beyond the file", [](Sections& s) { s.header.ztrailerLen = 144; },
       "reaches beyond the end of the file"},
      {"a billion blocks claimed", [](Sections& s) { s.header.ztrailerLen = 24 + 24 * 1000000000LL; },
       "ztrailer_len 24000000024 reaches beyond the end of the file"},
      {"offset + length overflows", [](Sections& s) { s.header.ztrailerOfs = INT64_MAX - 8; },
       "reaches beyond the end of the file"},
      {"more entries than the blocks' bytes can hold", [](Sections& s) {
         // A trailer of 20 entries in a file that has it, behind 140 bytes of blocks.
         s.header.ztrailerLen = 24 + 24 * 20;
         // With the 4 real entries these bytes make room for 20, so the file ends at 264 + 504 =
         // 768 as claimed. The size check is satisfied and the count is refused for the 140 bytes
         // of blocks instead.
         s.extraBytes = 24 * 16;
       },
       "ztrailer_len 504 claims 20 blocks, more than the 140 bytes before ztrailer_ofs can hold"},
      {"trailer offset beyond the file", [](Sections& s) { s.header.ztrailerOfs = 5000; },
       "ztrailer_ofs 5000 with ztrailer_len 120 reaches beyond"},
      {"bytes behind the trailer", [](Sections& s) { s.extraBytes = 8; },
       "ztrailer_ofs 264 + ztrailer_len 120 = 384 is not the file size 392"},
      {"trailer ends before the file", [](Sections& s) { s.header.ztrailerOfs = 256; },
       "= 376 is not the file size 384"},
      {"block_size 0", [](Sections& s) { s.trailer.blockSize = 0; }, "block_size 0 is not positive"},
      {"block_size negative", [](Sections& s) { s.trailer.blockSize = -4096; }, "block_size -4096"},
      {"n_blocks too large", [](Sections& s) { s.nBlocksRaw = 5; },
       "n_blocks 5 does not match ztrailer_len 120 (4 entries)"},
      {"n_blocks a billion", [](Sections& s) { s.nBlocksRaw = 1000000000; }, "n_blocks 1000000000"},
      {"n_blocks negative", [](Sections& s) { s.nBlocksRaw = 0xFFFFFFFF; }, "n_blocks -1"},
      {"first uncompressed_ofs not H", [](Sections& s) { s.trailer.entries[0].uncompressedOfs = 0; },
       "entry 0 uncompressed_ofs 0 does not follow the data header (ends at 100)"},
      {"uncompressed_ofs skips", [](Sections& s) { s.trailer.entries[2].uncompressedOfs += 8; },
       "entry 2 uncompressed_ofs 2108 does not follow entry 1 (ends at 2100)"},
      {"first compressed_ofs not H + 24", [](Sections& s) { s.trailer.entries[0].compressedOfs = 100; },
       "entry 0 compressed_ofs 100 does not follow the data header (ends at 124)"},
      {"compressed_ofs gap", [](Sections& s) { s.trailer.entries[3].compressedOfs = 250; },
       "zlib trailer: entry 3 compressed_ofs 250 does not follow entry 2 (ends at 244)"},
      {"compressed_ofs overlaps", [](Sections& s) { s.trailer.entries[1].compressedOfs = 150; },
       "entry 1 compressed_ofs 150 does not follow entry 0 (ends at 154)"},
      {"middle block short", [](Sections& s) { s.trailer.entries[1].uncompressedSize = 992; },
       "entry 1 uncompressed_size 992 is not block_size 1000"},
      {"last block too long", [](Sections& s) { s.trailer.entries[3].uncompressedSize = 1008; },
       "entry 3 uncompressed_size 1008 is larger than block_size 1000"},
      {"uncompressed_size 0", [](Sections& s) { s.trailer.entries[3].uncompressedSize = 0; },
       "entry 3 uncompressed_size 0 is not positive"},
      {"uncompressed_size negative", [](Sections& s) { s.trailer.entries[0].uncompressedSize = -1000; },
       "entry 0 uncompressed_size -1000 is not positive"},
      {"compressed_size 0", [](Sections& s) { s.trailer.entries[2].compressedSize = 0; },
       "entry 2 compressed_size 0 is not positive"},
      {"compressed_size past the trailer", [](Sections& s) { s.trailer.entries[3].compressedSize = INT32_MAX; },
       "entry 3 compressed_ofs 244 + compressed_size 2147483647 runs past ztrailer_ofs 264"},
      {"last block ends early", [](Sections& s) { s.trailer.entries[3].compressedSize = 12; },
       "entry 3 ends at 256, not at ztrailer_ofs 264"},
      {"no blocks, yet room for some", [](Sections& s) {
         // file() still writes the 140 filler bytes, so the empty trailer is at 264 and ends
         // exactly at the file's end, 288; only the unexplained space before it is wrong.
         s.trailer.entries.clear();
         s.header.ztrailerLen = 24;
       },
       "no blocks, but ztrailer_ofs 264 is not right behind the data header (124)"},
  };
  for (const Row& row : rows) {
    for (bool swap : {false, true}) {
      // A new object for each run keeps one row's damage out of the next.
      Sections s;
      s.swap = swap;
      row.damage(s);
      ZlibLayout l;
      ZlibResult r = readLayout(s.file(), s.H, swap, l);
      EXPECT_EQ(r.status, RC_BAD_FILE) << row.what;
      // The same text is expected in both byte orders, since messages show decoded values.
      EXPECT_NE(r.message.find(row.message), std::string::npos) << row.what << ": " << r.message;
    }
  }
}

TEST(ZlibLayout, HeaderThatCannotBeReadIsRefused) {
  Bytes f(110, 0);  // H = 100, 10 bytes of header only
  ZlibLayout l;
  ZlibResult r = readLayout(f, 100, false, l);
  EXPECT_EQ(r.status, RC_BAD_FILE);
  EXPECT_NE(r.message.find("24 bytes cannot be read at offset 100"), std::string::npos) << r.message;
}

TEST(ZlibLayout, DoubtfulValuesAreWarnings) {
  Sections s;
  s.header.zheaderOfs = 96;
  s.trailer.intBias = -99;
  s.trailer.zero = 7;
  ZlibLayout l;
  ZlibResult r = readLayout(s.file(), s.H, false, l);
  ASSERT_TRUE(r.ok()) << r.message;
  EXPECT_EQ(l.header.zheaderOfs, 100);  // the data start is used
  // The indexes below rely on the order of checking: the header's warning first, then int_bias,
  // then the zero field.
  ASSERT_EQ(l.warnings.size(), 3u);
  EXPECT_NE(l.warnings[0].find("zheader_ofs 96"), std::string::npos) << l.warnings[0];
  EXPECT_NE(l.warnings[1].find("int_bias -99"), std::string::npos) << l.warnings[1];
  EXPECT_NE(l.warnings[2].find("zero field is 7"), std::string::npos) << l.warnings[2];
}

// What the options relax, and what they still refuse.
TEST(ZlibLayout, OptionsTurnTrailingBytesAndGapsIntoWarnings) {
  ZlibCheckOptions lax;
  lax.allowTrailingBytes = true;
  lax.allowGaps = true;
  {
    Sections s;
    s.extraBytes = 8;
    ZlibLayout l;
    ASSERT_TRUE(readLayout(s.file(), s.H, false, l, lax).ok());
    ASSERT_EQ(l.warnings.size(), 1u);
    EXPECT_NE(l.warnings[0].find("is not the file size 392"), std::string::npos);
  }
  {
    // Block 3 moved 8 bytes on, over the last 8 bytes of the area: a gap
    // before it, and it still ends at the trailer.
    Sections s;
    s.trailer.entries[3].compressedOfs += 8;
    // Entry 3 now starts at 252 and has 12 bytes, so it still ends at 264; without this line it
    // would run past the trailer.
    s.trailer.entries[3].compressedSize -= 8;
    ZlibLayout l;
    ZlibResult r = readLayout(s.file(), s.H, false, l, lax);
    ASSERT_TRUE(r.ok()) << r.message;
    ASSERT_EQ(l.warnings.size(), 1u);
    EXPECT_NE(l.warnings[0].find("entry 3 compressed_ofs 252"), std::string::npos);
    // The same bytes under the default options, to show that the option is what lets them through.
    ZlibLayout strict;
    EXPECT_EQ(readLayout(s.file(), s.H, false, strict).status, RC_BAD_FILE);
  }
  // Entry 1 would start at 150, inside entry 0, which ends at 154; entry 3 would end at 256,
  // leaving 8 bytes before the trailer. allowGaps covers neither.
  const std::function<void(Sections&)> stillRefused[] = {
      [](Sections& s) { s.trailer.entries[1].compressedOfs -= 4; },  // overlap
      [](Sections& s) { s.trailer.entries[3].compressedSize = 12; },  // ends short of the trailer
  };
  for (const auto& damage : stillRefused) {
    Sections s;
    damage(s);
    ZlibLayout l;
    EXPECT_EQ(readLayout(s.file(), s.H, false, l, lax).status, RC_BAD_FILE);
  }
}

TEST(ZlibLayout, NoCaseAtAll) {
  Sections s;
  s.trailer.entries.clear();
  s.header = ZlibHeader{100, 124, 24};
  // Assembled by hand because file() always puts 140 bytes between header and trailer, and without
  // blocks the trailer must start at 124.
  Bytes f(124, 0);
  unsigned char raw[kZlibHeaderSize];
  encodeZlibHeader(s.header, false, raw);
  std::copy(raw, raw + 24, f.begin() + 100);
  const Bytes t = encodeZlibTrailer(s.trailer, false);
  f.insert(f.end(), t.begin(), t.end());
  ZlibLayout l;
  ZlibResult r = readLayout(f, 100, false, l);
  ASSERT_TRUE(r.ok()) << r.message;
  EXPECT_EQ(l.trailer.nBlocks, 0);
  // With no last entry to take the end from, the stream is empty and ends where it starts, at H.
  EXPECT_EQ(l.dataEnd(), 100);
}

}  // namespace
}  // namespace kova

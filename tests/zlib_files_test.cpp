// Files whose cases are in zlib blocks (compression 2), read through the 78
// functions: the worked example, the shared data sets re-wrapped into blocks
// of several sizes and read against their byte-code originals, seeks, damaged
// files, the refused append, and the cost of a seek.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cases/zlib_block_reader.h"
#include "cases/zlib_test_support.h"
#include "core/constants.h"
#include "tests/read_fixture.h"
#include "tests/zlib_files.h"

namespace kova_test {
namespace {

using Table = std::vector<std::vector<std::string>>;

// RFC 4180 fields, quotes and line breaks inside quotes included.
Table readCsv(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string s = ss.str();
  Table rows(1);
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (quoted) {
      if (c == '"' && i + 1 < s.size() && s[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      rows.back().push_back(field);
      field.clear();
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
      rows.back().push_back(field);
      field.clear();
      rows.emplace_back();
    } else {
      field += c;
    }
  }
  if (!field.empty() || !rows.back().empty()) rows.back().push_back(field);
  while (!rows.empty() && rows.back().size() <= 1 && (rows.back().empty() || rows.back()[0].empty()))
    rows.pop_back();
  return rows;
}

bool isNumber(const std::string& f, double* out) {
  if (f.empty()) return false;
  char* end = nullptr;
  *out = std::strtod(f.c_str(), &end);
  return end == f.c_str() + f.size();
}

class ZlibFilesTest : public ReadFileTest {
 protected:
  // A byte-code file of the CSV data set: numeric columns where every field
  // is a number (empty ones missing), the others strings as wide as their
  // longest field (at most 255).
  std::string writeDataSet(const std::string& csv) {
    const Table t = readCsv(csv);
    EXPECT_GT(t.size(), 1u);
    const std::size_t cols = t[0].size();
    std::vector<int16_t> types(cols, 0);
    for (std::size_t c = 0; c < cols; ++c) {
      std::size_t width = 1;
      bool numeric = true;
      for (std::size_t r = 1; r < t.size(); ++r) {
        const std::string& f = c < t[r].size() ? t[r][c] : std::string();
        double d;
        if (!f.empty() && !isNumber(f, &d)) numeric = false;
        width = std::max(width, f.size());
      }
      types[c] = numeric ? 0 : static_cast<int16_t>(std::min<std::size_t>(width, 255));
    }
    const std::string path = dir_.path("set" + std::to_string(files_++) + ".kov");
    int16_t h = -1;
    EXPECT_EQ(KOVAOPENWRITE(path.c_str(), &h), RC_OK);
    EXPECT_EQ(KOVASETCOMPRESSION(h, 1), RC_OK);
    for (std::size_t c = 0; c < cols; ++c)
      EXPECT_EQ(KOVASETVARNAME(h, ("V" + std::to_string(c + 1)).c_str(), types[c]), RC_OK);
    EXPECT_EQ(KOVACOMMITHEADER(h), RC_OK);
    std::vector<VarHandle> vh(cols);
    for (std::size_t c = 0; c < cols; ++c)
      EXPECT_EQ(KOVAGETVARHANDLE(h, ("V" + std::to_string(c + 1)).c_str(), &vh[c]), RC_OK);
    for (std::size_t r = 1; r < t.size(); ++r) {
      for (std::size_t c = 0; c < cols; ++c) {
        const std::string f = c < t[r].size() ? t[r][c] : std::string();
        double d = kova::sysmisValue();
        if (types[c] == 0) {
          if (!f.empty()) isNumber(f, &d);
          EXPECT_EQ(KOVASETVALUENUMERIC(h, vh[c], d), RC_OK);
        } else {
          EXPECT_EQ(KOVASETVALUECHAR(h, vh[c], f.substr(0, static_cast<std::size_t>(types[c])).c_str()), RC_OK);
        }
      }
      EXPECT_EQ(KOVACOMMITCASERECORD(h), RC_OK);
    }
    EXPECT_EQ(KOVACLOSEWRITE(h), RC_OK);
    return path;
  }

  // A byte-code file of n cases of `vars` numeric variables whose values
  // are small integers (one code each) or, every third, a fraction (a data
  // item).
  std::string writeNumbers(int vars, int n) {
    const std::string path = dir_.path("num" + std::to_string(files_++) + ".kov");
    int16_t h = -1;
    EXPECT_EQ(KOVAOPENWRITE(path.c_str(), &h), RC_OK);
    EXPECT_EQ(KOVASETCOMPRESSION(h, 1), RC_OK);
    for (int v = 0; v < vars; ++v) EXPECT_EQ(KOVASETVARNAME(h, ("X" + std::to_string(v)).c_str(), 0), RC_OK);
    EXPECT_EQ(KOVACOMMITHEADER(h), RC_OK);
    std::vector<VarHandle> vh(static_cast<std::size_t>(vars));
    for (int v = 0; v < vars; ++v) EXPECT_EQ(KOVAGETVARHANDLE(h, ("X" + std::to_string(v)).c_str(), &vh[v]), RC_OK);
    for (int c = 0; c < n; ++c) {
      for (int v = 0; v < vars; ++v)
        EXPECT_EQ(KOVASETVALUENUMERIC(h, vh[v], (c + v) % 3 == 0 ? c + 0.25 : (c * 7 + v) % 90), RC_OK);
      EXPECT_EQ(KOVACOMMITCASERECORD(h), RC_OK);
    }
    EXPECT_EQ(KOVACLOSEWRITE(h), RC_OK);
    return path;
  }

  // The zlib form of a byte-code file, in a new file.
  std::string wrap(const std::string& byteCodePath, const ZlibWrap& w,
                   std::vector<kova::ZlibEntry>* entries = nullptr) {
    const std::string to = dir_.path("z" + std::to_string(files_++) + ".kov");
    const std::int64_t H = dataStartOf(byteCodePath);
    EXPECT_TRUE(wrapAsZlib(readFile(byteCodePath), H, to, w, entries));
    return to;
  }

  // Every case of a file, slot by slot, and the status that ended reading.
  std::vector<std::vector<std::uint64_t>> readAll(const std::string& path, int16_t* endStatus) {
    std::vector<std::vector<std::uint64_t>> cases;
    int16_t h = openRead(path);
    if (h < 0) return cases;
    for (;;) {
      int16_t rc;
      std::vector<std::uint64_t> c = readCase(h, &rc);
      if (rc != RC_OK) {
        *endStatus = rc;
        break;
      }
      cases.push_back(c);
    }
    EXPECT_EQ(KOVACLOSEREAD(h), RC_OK);
    return cases;
  }

  kova::ZlibBlockReader* zlibSource(int16_t h) {
    return dynamic_cast<kova::ZlibBlockReader*>(ctx(h).reader.source);
  }
};

// The worked example of one variable X and two cases, byte for byte as a
// writer of the variant makes it: read exactly, sought, and reported as
// compressed.
TEST_F(ZlibFilesTest, TheWorkedExampleReadsExactly) {
  SysFile f;
  HeaderSpec h3;
  h3.first24 = "$FL3@(#) KOVA DATA FILE";
  h3.compression = 2;
  h3.caseCount = 2;
  f.header(h3, 1).var(0, "X").intInfo().floatInfo().terminator();
  ASSERT_EQ(f.bytes().size(), static_cast<std::size_t>(kExampleH));
  Bytes file = f.bytes();
  const Bytes data = exampleDataSection();
  file.insert(file.end(), data.begin(), data.end());
  ASSERT_EQ(file.size(), 403u);
  int16_t h = openRead(put(file));
  ASSERT_GE(h, 0);
  int16_t compression = -1;
  EXPECT_EQ(KOVAGETCOMPRESSION(h, &compression), RC_OK);
  EXPECT_EQ(compression, 1);
  std::int32_t n = -1;
  EXPECT_EQ(KOVAGETNUMBEROFCASES(h, &n), RC_OK);
  EXPECT_EQ(n, 2);
  VarHandle x;
  ASSERT_EQ(KOVAGETVARHANDLE(h, "X", &x), RC_OK);
  double v = 0;
  ASSERT_EQ(KOVAREADCASERECORD(h), RC_OK);
  EXPECT_EQ(KOVAGETVALUENUMERIC(h, x, &v), RC_OK);
  EXPECT_EQ(v, 1.0);
  ASSERT_EQ(KOVAREADCASERECORD(h), RC_OK);
  EXPECT_EQ(KOVAGETVALUENUMERIC(h, x, &v), RC_OK);
  EXPECT_EQ(v, 2.5);
  EXPECT_EQ(KOVAREADCASERECORD(h), RC_W_END_OF_DATA);
  ASSERT_EQ(KOVASEEKNEXTCASE(h, 1), RC_OK);
  ASSERT_EQ(KOVAREADCASERECORD(h), RC_OK);
  EXPECT_EQ(KOVAGETVALUENUMERIC(h, x, &v), RC_OK);
  EXPECT_EQ(v, 2.5);
  ASSERT_EQ(KOVASEEKNEXTCASE(h, 0), RC_OK);
  ASSERT_EQ(KOVAREADCASERECORD(h), RC_OK);
  EXPECT_EQ(KOVAGETVALUENUMERIC(h, x, &v), RC_OK);
  EXPECT_EQ(v, 1.0);
  EXPECT_EQ(KOVACLOSEREAD(h), RC_OK);
}

// The magic and the compression field disagreeing: the field decides.
TEST_F(ZlibFilesTest, TheCompressionFieldDecidesOverTheMagic) {
  SysFile f;
  HeaderSpec h3;  // $FL2, compression 2
  h3.compression = 2;
  h3.caseCount = 2;
  f.header(h3, 1).var(0, "X").intInfo().floatInfo().terminator();
  Bytes file = f.bytes();
  const Bytes data = exampleDataSection();
  file.insert(file.end(), data.begin(), data.end());
  int16_t rc = 0;
  const auto cases = readAll(put(file), &rc);
  ASSERT_EQ(cases.size(), 2u);
  EXPECT_EQ(rc, RC_W_END_OF_DATA);
  double v;
  std::memcpy(&v, &cases[1][0], 8);
  EXPECT_EQ(v, 2.5);

  // $FL3 over byte code with compression 1: read as byte code.
  SysFile g;
  HeaderSpec byteCode;
  byteCode.first24 = "$FL3@(#) KOVA DATA FILE";
  byteCode.compression = 1;
  g.header(byteCode, 1).var(0, "X").intInfo().floatInfo().terminator();
  Bytes code = exampleByteCode();
  Bytes plain = g.bytes();
  plain.insert(plain.end(), code.begin(), code.end());
  const auto again = readAll(put(plain), &rc);
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again, cases);
}

// Each shared data set, written as byte code and re-wrapped into zlib
// blocks of several sizes (4190208, and small ones that are no multiple of
// 8, so that control blocks, their items and cases straddle blocks), reads
// back case for case, and random seeks land on the same cases in both.
TEST_F(ZlibFilesTest, DataSetsReadTheSameAsTheirByteCode) {
  for (const char* name : {"penguins", "airports", "birdstrikes", "seattle-weather"}) {
    SCOPED_TRACE(name);
    const std::string original =
        writeDataSet(std::string(KOVA_SOURCE_DIR) + "/tests/data/" + name + ".csv");
    int16_t rc = 0;
    const auto expect = readAll(original, &rc);
    ASSERT_EQ(rc, RC_W_END_OF_DATA);
    ASSERT_GT(expect.size(), 300u);
    for (std::int32_t blockSize : {kova::kZlibBlockSize, 4099, 509}) {
      SCOPED_TRACE(blockSize);
      ZlibWrap w;
      w.blockSize = blockSize;
      std::vector<kova::ZlibEntry> entries;
      const std::string z = wrap(original, w, &entries);
      if (blockSize < 5000) {
        ASSERT_GT(entries.size(), 2u);
      }
      int16_t zrc = 0;
      EXPECT_EQ(readAll(z, &zrc), expect);
      EXPECT_EQ(zrc, RC_W_END_OF_DATA);

      int16_t h = openRead(z);
      ASSERT_GE(h, 0);
      std::mt19937 rng(7);
      for (int i = 0; i < 60; ++i) {
        const std::int32_t k = static_cast<std::int32_t>(rng() % expect.size());
        ASSERT_EQ(KOVASEEKNEXTCASE(h, k), RC_OK);
        int16_t r;
        ASSERT_EQ(readCase(h, &r), expect[static_cast<std::size_t>(k)]) << k;
        ASSERT_EQ(r, RC_OK);
      }
      EXPECT_EQ(KOVACLOSEREAD(h), RC_OK);
    }
  }
}

// Damage to the data header, the trailer or a block. Damage the open
// detects refuses the file; damage to a block is found when it is read:
// the cases before it read as they are, and reading stops with a status,
// never with a wrong case.
TEST_F(ZlibFilesTest, DamagedFilesGiveAStatusNeverAWrongCase) {
  const std::string original = writeNumbers(5, 3000);
  int16_t rc = 0;
  const auto expect = readAll(original, &rc);
  ASSERT_EQ(expect.size(), 3000u);
  ZlibWrap w;
  w.blockSize = 8000;
  std::vector<kova::ZlibEntry> entries;
  const Bytes good = readFile(wrap(original, w, &entries));
  ASSERT_GE(entries.size(), 4u);
  const std::int64_t H = entries[0].uncompressedOfs;
  std::int64_t trailerOfs;
  std::memcpy(&trailerOfs, good.data() + H + 8, 8);
  const std::size_t T = static_cast<std::size_t>(trailerOfs);
  auto entryField = [&](std::size_t i, std::size_t field) { return T + 24 + 24 * i + field; };
  auto put32 = [](Bytes& b, std::size_t at, std::int32_t v) { std::memcpy(b.data() + at, &v, 4); };
  auto put64 = [](Bytes& b, std::size_t at, std::int64_t v) { std::memcpy(b.data() + at, &v, 8); };
  const std::size_t block2 = static_cast<std::size_t>(entries[2].compressedOfs);
  // Whole cases wholly in the blocks before block 2.
  const std::size_t caseBytes = 5 * 8;  // an upper bound per case: 5 codes and 5 items
  const std::size_t before2 = static_cast<std::size_t>(entries[2].uncompressedOfs - H) / (caseBytes + 8);

  struct Damage {
    const char* what;
    std::function<void(Bytes&)> apply;
    int16_t openStatus;   // RC_OK: the open succeeds, the damage is met reading
    std::size_t minGood;  // cases that must still read
  };
  const std::vector<Damage> table = {
      {"ztrailer_ofs beyond the file", [&](Bytes& b) { put64(b, H + 8, 1000000); }, RC_BAD_FILE, 0},
      {"ztrailer_ofs before the blocks", [&](Bytes& b) { put64(b, H + 8, H); }, RC_BAD_FILE, 0},
      {"ztrailer_len one entry short", [&](Bytes& b) { put64(b, H + 16, static_cast<std::int64_t>(good.size() - T) - 24); },
       RC_BAD_FILE, 0},
      {"a thousand million blocks", [&](Bytes& b) { put32(b, T + 20, 1000000000); }, RC_BAD_FILE, 0},
      {"a trailer that claims a thousand million entries",
       [&](Bytes& b) { put64(b, H + 16, 24 + 24 * std::int64_t{1000000000}); }, RC_BAD_FILE, 0},
      {"block_size 0", [&](Bytes& b) { put32(b, T + 16, 0); }, RC_BAD_FILE, 0},
      {"uncompressed_size overflowing", [&](Bytes& b) { put32(b, entryField(1, 16), 0x7FFFFFFF); }, RC_BAD_FILE, 0},
      {"compressed_size negative", [&](Bytes& b) { put32(b, entryField(1, 20), -5); }, RC_BAD_FILE, 0},
      {"compressed_ofs out of the chain", [&](Bytes& b) { put64(b, entryField(2, 8), 17); }, RC_BAD_FILE, 0},
      {"the file cut inside the trailer", [&](Bytes& b) { b.resize(b.size() - 10); }, RC_BAD_FILE, 0},
      {"the file cut inside a block", [&](Bytes& b) { b.resize(block2 + 5); }, RC_BAD_FILE, 0},
      {"a byte of block 2 flipped", [&](Bytes& b) { b[block2 + 20] ^= 0x55; }, RC_OK, before2},
      {"block 2's Adler-32 wrong",
       [&](Bytes& b) { b[static_cast<std::size_t>(entries[2].compressedOfs + entries[2].compressedSize) - 1] ^= 1; },
       RC_OK, before2},
      {"block 2's zlib header wrong", [&](Bytes& b) { b[block2] = 0x12; }, RC_OK, before2},
      {"the last block inflating to more than its entry says",
       [&](Bytes& b) { put32(b, entryField(entries.size() - 1, 16), entries.back().uncompressedSize - 8); }, RC_OK,
       static_cast<std::size_t>(entries.back().uncompressedOfs - H) / (caseBytes + 8)},
      {"the last block inflating to fewer bytes than its entry says",
       [&](Bytes& b) { put32(b, entryField(entries.size() - 1, 16), entries.back().uncompressedSize + 8); }, RC_OK,
       static_cast<std::size_t>(entries.back().uncompressedOfs - H) / (caseBytes + 8)},
  };
  ASSERT_LE(entries.back().uncompressedSize + 8, w.blockSize);  // the longer size is still a valid entry
  for (const Damage& d : table) {
    SCOPED_TRACE(d.what);
    Bytes bad = good;
    d.apply(bad);
    const std::string path = put(bad);
    int16_t h = -1;
    ASSERT_EQ(KOVAOPENREAD(path.c_str(), &h), d.openStatus);
    if (d.openStatus != RC_OK) {
      EXPECT_EQ(openHandles(), 0);
      continue;
    }
    std::size_t read = 0;
    int16_t r = RC_OK;
    for (;;) {
      const auto c = readCase(h, &r);
      if (r != RC_OK) break;
      ASSERT_LT(read, expect.size());
      ASSERT_EQ(c, expect[read]) << "case " << read;
      ++read;
    }
    EXPECT_TRUE(r == RC_CASE_DATA_CORRUPT || r == RC_BAD_FILE) << r;
    EXPECT_GE(read, d.minGood);
    EXPECT_LT(read, expect.size());
    // Seeking back before the damage still works, and onto it still fails.
    ASSERT_EQ(KOVASEEKNEXTCASE(h, 0), RC_OK);
    EXPECT_EQ(readCase(h, &r), expect[0]);
    EXPECT_EQ(r, RC_OK);
    ASSERT_EQ(KOVASEEKNEXTCASE(h, static_cast<std::int32_t>(read)), RC_OK);
    readCase(h, &r);
    EXPECT_NE(r, RC_OK);
    EXPECT_EQ(KOVACLOSEREAD(h), RC_OK);
    // A cold seek to the last case: found from the end of the data when the
    // damage lies in a block before the last ones, else it fails as well.
    ASSERT_EQ(KOVAOPENREAD(path.c_str(), &h), RC_OK);
    ASSERT_EQ(KOVASEEKNEXTCASE(h, static_cast<std::int32_t>(expect.size() - 1)), RC_OK);
    const auto last = readCase(h, &r);
    if (d.minGood == before2) {
      EXPECT_EQ(r, RC_OK);
      EXPECT_EQ(last, expect.back());
    } else {
      EXPECT_NE(r, RC_OK);
    }
    EXPECT_EQ(KOVACLOSEREAD(h), RC_OK);
  }
}

// Cases c of the numbers files: the values writeNumbers gives case c.
void setNumbers(int16_t h, int vars, int c) {
  for (int v = 0; v < vars; ++v) {
    VarHandle vh;
    ASSERT_EQ(KOVAGETVARHANDLE(h, ("X" + std::to_string(v)).c_str(), &vh), RC_OK);
    ASSERT_EQ(KOVASETVALUENUMERIC(h, vh, (c + v) % 3 == 0 ? c + 0.25 : (c * 7 + v) % 90), RC_OK);
  }
}

// Appending to zlib data continues the last block (partly filled, full, or
// ending inside a control block), and a second append continues the first;
// the file reads as if all cases had been written at once.
TEST_F(ZlibFilesTest, AppendedCasesReadBack) {
  struct Shape {
    int vars, first, more, again;
    std::int32_t blockSize;
  };
  const std::vector<Shape> shapes = {
      {3, 1000, 500, 300, 4096},   // the last block partly filled
      {1, 8 * 512, 7, 9, 4096},    // one variable, 8 codes a block: blocks end full
      {5, 2000, 3000, 1, 1000000}, // one block, rewritten
      {2, 0, 5, 5, 4096},          // no case, no block
  };
  for (const Shape& sh : shapes) {
    SCOPED_TRACE(std::to_string(sh.vars) + " variables, " + std::to_string(sh.first) + " cases");
    int16_t rc = 0;
    const auto expect = readAll(writeNumbers(sh.vars, sh.first + sh.more + sh.again), &rc);
    ZlibWrap w;
    w.blockSize = sh.blockSize;
    const std::string z = wrap(writeNumbers(sh.vars, sh.first), w);
    int at = sh.first;
    for (int extra : {sh.more, sh.again}) {
      int16_t h = -1;
      ASSERT_EQ(KOVAOPENAPPEND(z.c_str(), &h), RC_OK);
      std::int32_t n = -1;
      EXPECT_EQ(KOVAGETNUMBEROFCASES(h, &n), RC_OK);
      EXPECT_EQ(n, at);
      for (int c = 0; c < extra; ++c) {
        setNumbers(h, sh.vars, at + c);
        ASSERT_EQ(KOVACOMMITCASERECORD(h), RC_OK);
      }
      ASSERT_EQ(KOVACLOSEWRITE(h), RC_OK);
      at += extra;
    }
    // Still zlib blocks, checked strictly but for the gap the appends left,
    // the file ending right behind the trailer.
    {
      const Bytes bytes = readFile(z);
      std::int32_t compression;
      std::memcpy(&compression, bytes.data() + kCompressionFieldOffset, 4);
      EXPECT_EQ(compression, 2);
      kova::File f;
      ASSERT_TRUE(f.open(z.c_str(), kova::File::Access::Read));
      kova::ZlibCheckOptions strict;
      strict.allowGaps = true;
      kova::ZlibLayout layout;
      const kova::ZlibResult lr = kova::readZlibLayout(f, dataStartOf(z), static_cast<std::int64_t>(bytes.size()),
                                                       false, strict, layout);
      EXPECT_TRUE(lr.ok()) << lr.message;
      if (sh.first + sh.more + sh.again > 0) {
        EXPECT_GE(layout.trailer.entries.size(), 1u);
      }
    }
    const auto got = readAll(z, &rc);
    EXPECT_EQ(rc, RC_W_END_OF_DATA);
    ASSERT_EQ(got.size(), expect.size());
    EXPECT_EQ(got, expect);
    int16_t h = openRead(z);
    ASSERT_GE(h, 0);
    std::int32_t n = -1;
    EXPECT_EQ(KOVAGETNUMBEROFCASES(h, &n), RC_OK);
    EXPECT_EQ(n, static_cast<std::int32_t>(expect.size()));
    std::mt19937 rng(5);
    for (int i = 0; i < 30; ++i) {
      const std::int32_t k = static_cast<std::int32_t>(rng() % expect.size());
      ASSERT_EQ(KOVASEEKNEXTCASE(h, k), RC_OK);
      int16_t r;
      ASSERT_EQ(readCase(h, &r), expect[static_cast<std::size_t>(k)]) << k;
    }
    EXPECT_EQ(KOVACLOSEREAD(h), RC_OK);
  }
}

// The worked example takes a third case; the two it had stay as they were.
TEST_F(ZlibFilesTest, TheWorkedExampleTakesACase) {
  SysFile f;
  HeaderSpec h3;
  h3.first24 = "$FL3@(#) KOVA DATA FILE";
  h3.compression = 2;
  h3.caseCount = 2;
  f.header(h3, 1).var(0, "X").intInfo().floatInfo().terminator();
  Bytes file = f.bytes();
  const Bytes data = exampleDataSection();
  file.insert(file.end(), data.begin(), data.end());
  const std::string path = put(file);
  int16_t h = -1;
  ASSERT_EQ(KOVAOPENAPPEND(path.c_str(), &h), RC_OK);
  VarHandle x;
  ASSERT_EQ(KOVAGETVARHANDLE(h, "X", &x), RC_OK);
  ASSERT_EQ(KOVASETVALUENUMERIC(h, x, -7.0), RC_OK);
  ASSERT_EQ(KOVACOMMITCASERECORD(h), RC_OK);
  ASSERT_EQ(KOVACLOSEWRITE(h), RC_OK);
  const Bytes after = readFile(path);
  // Header and dictionary unchanged but for the case count at 80.
  ASSERT_GT(after.size(), static_cast<std::size_t>(kExampleH));
  EXPECT_TRUE(std::equal(file.begin(), file.begin() + 80, after.begin()));
  EXPECT_TRUE(std::equal(file.begin() + 84, file.begin() + kExampleH, after.begin() + 84));
  int16_t rc = 0;
  const auto cases = readAll(path, &rc);
  ASSERT_EQ(cases.size(), 3u);
  double v[3];
  for (int i = 0; i < 3; ++i) std::memcpy(&v[i], &cases[static_cast<std::size_t>(i)][0], 8);
  EXPECT_EQ(v[0], 1.0);
  EXPECT_EQ(v[1], 2.5);
  EXPECT_EQ(v[2], -7.0);
  std::int32_t count;
  std::memcpy(&count, after.data() + 80, 4);
  EXPECT_EQ(count, 3);
}

// An append that never reaches its close (the process is killed) leaves
// the file as it was: its old bytes unchanged, its old cases readable, and
// a later append goes on from them.
TEST_F(ZlibFilesTest, AnAppendKilledBeforeItsCloseLeavesTheOldFile) {
  ZlibWrap w;
  w.blockSize = 4096;
  const std::string z = wrap(writeNumbers(3, 700), w);
  const Bytes before = readFile(z);
  int16_t rc = 0;
  const auto old = readAll(z, &rc);
  ASSERT_EQ(old.size(), 700u);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(ready[0]);
    int16_t h = -1;
    if (KOVAOPENAPPEND(z.c_str(), &h) != RC_OK) _exit(1);
    for (int c = 0; c < 50000; ++c) {
      for (int v = 0; v < 3; ++v) {
        VarHandle vh;
        KOVAGETVARHANDLE(h, ("X" + std::to_string(v)).c_str(), &vh);
        KOVASETVALUENUMERIC(h, vh, c * 0.5);
      }
      if (KOVACOMMITCASERECORD(h) != RC_OK) _exit(2);
    }
    const char c = 'x';
    if (write(ready[1], &c, 1) != 1) _exit(3);
    for (;;) pause();
  }
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));

  const Bytes crashed = readFile(z);
  ASSERT_GT(crashed.size(), before.size());  // the append's byte code is behind the old end
  EXPECT_TRUE(std::equal(before.begin(), before.end(), crashed.begin()));
  EXPECT_EQ(readAll(z, &rc), old);
  EXPECT_EQ(rc, RC_W_END_OF_DATA);

  int16_t h = -1;
  ASSERT_EQ(KOVAOPENAPPEND(z.c_str(), &h), RC_OK);
  setNumbers(h, 3, 700);
  ASSERT_EQ(KOVACOMMITCASERECORD(h), RC_OK);
  ASSERT_EQ(KOVACLOSEWRITE(h), RC_OK);
  const auto now = readAll(z, &rc);
  ASSERT_EQ(now.size(), 701u);
  EXPECT_TRUE(std::equal(old.begin(), old.end(), now.begin()));
  EXPECT_EQ(now.back(), readAll(writeNumbers(3, 701), &rc).back());
}

// With the case index built, a seek to a case in a block not held inflates
// that block (two when the index's nearest entry lies in the block before)
// and nothing more; the time it takes is printed.
TEST_F(ZlibFilesTest, ASeekInflatesTheBlockItLandsIn) {
  const std::string original = writeNumbers(8, 500000);  // about 14 MiB of byte code
  std::vector<kova::ZlibEntry> entries;
  ZlibWrap w;
  w.level = 1;
  const std::string z = wrap(original, w, &entries);
  ASSERT_GE(entries.size(), 3u);
  int16_t rc = 0;
  const auto expect = readAll(original, &rc);
  int16_t h = openRead(z);
  ASSERT_GE(h, 0);
  ASSERT_EQ(KOVASEEKNEXTCASE(h, 1), RC_OK);  // builds the index
  for (std::size_t i = 1; i < expect.size(); ++i) {
    int16_t r;
    readCase(h, &r);
    ASSERT_EQ(r, RC_OK);
  }
  kova::ZlibBlockReader* src = zlibSource(h);
  ASSERT_NE(src, nullptr);
  std::mt19937 rng(11);
  double total = 0, worst = 0;
  std::size_t inflated = 0;
  const int seeks = 40;
  for (int i = 0; i < seeks; ++i) {
    // Alternately among the first and the last 1000 cases: in the first
    // block and in the last, never in the block held.
    const std::int32_t r1000 = static_cast<std::int32_t>(rng() % 1000);
    const std::int32_t k = i % 2 == 0 ? r1000 : static_cast<std::int32_t>(expect.size()) - 1 - r1000;
    const std::size_t before = src->inflations();
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(KOVASEEKNEXTCASE(h, k), RC_OK);
    int16_t r;
    const auto c = readCase(h, &r);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_EQ(r, RC_OK);
    ASSERT_EQ(c, expect[static_cast<std::size_t>(k)]) << k;
    const std::size_t n = src->inflations() - before;
    EXPECT_GE(n, 1u) << k;
    EXPECT_LE(n, 2u) << k;
    inflated += n;
    total += ms;
    worst = std::max(worst, ms);
  }
  std::printf("seek with the index built: %zu blocks of %d bytes, %zu inflations in %d seeks, %.2f ms average, %.2f ms worst\n",
              entries.size(), kova::kZlibBlockSize, inflated, seeks, total / seeks, worst);
  EXPECT_EQ(KOVACLOSEREAD(h), RC_OK);
}

}  // namespace
}  // namespace kova_test

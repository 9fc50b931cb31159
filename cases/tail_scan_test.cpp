// Finding cases from the end of the data: scanTail on every piece start of
// byte code against a scan from the start, and cold seeks to the last cases
// of zlib files of many shapes against sequential reading, with the blocks
// they inflate.
#include "cases/tail_scan.h"

#include <gtest/gtest.h>

#include <cstring>

#include "cases/case_reader.h"
#include "cases/zlib_block_reader.h"
#include "core/constants.h"
#include "tests/read_fixture.h"
#include "tests/zlib_files.h"

namespace kova_test {
namespace {

using Slots = std::vector<std::uint64_t>;

struct TailShape {
  const char* name;
  int slots;          // per case
  int cases;
  int itemEvery;      // every itemEvery-th value is a data item (0: none)
  int fillerEvery;    // a filler code before every fillerEvery-th slot (0: none)
  bool endCode;       // the last block gets the end code when it has room
  std::size_t junk;   // bytes of junk behind the data (behind an end code)
  bool sameItems;     // every item 0xFD...FD: the chains from the 9 units never meet
  std::int32_t blockSize;
  int lastBlock;      // 0: as it falls, 1: the data end at a block's end, 2: the last block holds 8 bytes
  bool fromEnd;       // a cold seek to the last case must find it from the end
  int marked = 40;    // every marked-th item holds the bytes 0, 252 and 253
};

void PrintTo(const TailShape& s, std::ostream* os) { *os << s.name; }

double valueOf(const TailShape& s, std::int64_t c, int j) {
  if (s.sameItems) return fromBits(0xFDFDFDFDFDFDFDFDull);
  const std::int64_t n = c * 31 + j;
  // Items, some of them holding the bytes 0, 252 and 253, which must never
  // be taken for codes.
  if (s.itemEvery > 0 && n % s.itemEvery == 0)
    return fromBits((n / s.itemEvery) % s.marked == 0 ? 0x40FDFC0000000000ull + static_cast<std::uint64_t>(c) * 512 + static_cast<std::uint64_t>(j)
                                               : 0x4093480000000000ull + static_cast<std::uint64_t>(n % 4099) * 0x10000000ull);
  if (n % 23 == 5) return kova::sysmisValue();
  return static_cast<double>(n % 200 - 60);
}

Bytes tailData(const TailShape& s) {
  Compressor c;
  std::int64_t slot = 0;
  for (std::int64_t i = 0; i < s.cases; ++i)
    for (int j = 0; j < s.slots; ++j, ++slot) {
      if (s.fillerEvery > 0 && slot % s.fillerEvery == 0) c.code(kova::kCodeFiller);
      c.number(valueOf(s, i, j));
    }
  Bytes b = c.finish(s.endCode);
  for (std::size_t k = 0; k < s.junk; ++k) b.push_back(static_cast<unsigned char>(0xFD - k % 3));
  return b;
}

Bytes tailFile(const TailShape& s, std::int32_t headerCount, const Bytes& data, std::int64_t* dataStart) {
  HeaderSpec h;
  h.compression = 1;
  h.caseCount = headerCount;
  SysFile f;
  f.header(h, s.slots);
  for (int j = 0; j < s.slots; ++j) f.var(0, ("V" + std::to_string(j)).c_str());
  f.intInfo().floatInfo().terminator();
  *dataStart = static_cast<std::int64_t>(f.bytes().size());
  f.b().append(data);
  return f.bytes();
}

// The boundaries of every case, scanned from the start of data.
std::vector<kova::CaseBoundary> allBoundaries(const Bytes& data, std::int64_t caseSlots) {
  std::vector<kova::CaseBoundary> b;
  kova::ScanState st = kova::scanStart(0, 0);
  kova::scanBlocks(data.data(), data.size(), caseSlots, 1, st, &b);
  return b;
}

const TailShape kScanShapes[] = {
    {"1 slot a case", 1, 900, 3, 0, true, 0, false, 0, 0, true},
    {"3 slots, cases straddling blocks", 3, 500, 2, 0, true, 0, false, 0, 0, true},
    {"8 slots, all data items", 8, 120, 1, 0, true, 0, false, 0, 0, true},
    {"9 slots, fillers inside blocks", 9, 200, 4, 5, false, 0, false, 0, 0, true},
    {"100 slots", 100, 20, 3, 0, true, 0, false, 0, 0, true},
    {"junk behind the end code", 3, 300, 2, 0, true, 21, false, 0, 0, true},
};

// From every unit of the last 2000 bytes, a piece reaching the end finds
// what the scan from the start finds: the first case behind the meeting
// block at the same block, code and position, and the multiples of the step
// behind it. Too few or too many cases in the count fall out.
TEST(TailScan, EveryPieceStartAgreesWithTheScanFromTheStart) {
  for (const TailShape& s : kScanShapes) {
    SCOPED_TRACE(s.name);
    const Bytes data = tailData(s);
    const std::vector<kova::CaseBoundary> all = allBoundaries(data, s.slots);
    ASSERT_EQ(all.size(), static_cast<std::size_t>(s.cases));
    int found = 0;
    const std::size_t from = data.size() > 2000 ? (data.size() - 2000) / 8 * 8 : 0;
    for (std::size_t base = from; base + 72 <= data.size(); base += 8) {
      kova::TailScan t;
      if (!kova::scanTail(data.data() + base, data.size() - base, static_cast<std::int64_t>(base), s.slots, s.cases, 7,
                          t))
        continue;
      ++found;
      const std::size_t c = static_cast<std::size_t>(t.first.caseNumber);
      ASSERT_LT(c, all.size()) << base;
      EXPECT_EQ(t.first.blockOffset, all[c].blockOffset) << base;
      EXPECT_EQ(t.first.code, all[c].code) << base;
      EXPECT_EQ(t.first.position, all[c].position) << base;
      EXPECT_GE(t.first.blockOffset, static_cast<std::int64_t>(base));
      std::vector<kova::CaseBoundary> want;
      for (std::size_t k = c + 1; k < all.size(); ++k)
        if (k % 7 == 0) want.push_back(all[k]);
      ASSERT_EQ(t.every.size(), want.size()) << base;
      for (std::size_t k = 0; k < want.size(); ++k) {
        EXPECT_EQ(t.every[k].caseNumber, want[k].caseNumber);
        EXPECT_EQ(t.every[k].position, want[k].position);
      }
      // A count below the cases the piece holds does not fit.
      kova::TailScan wrong;
      EXPECT_FALSE(kova::scanTail(data.data() + base, data.size() - base, static_cast<std::int64_t>(base), s.slots,
                                  static_cast<std::int64_t>(s.cases) - t.first.caseNumber - 1, 7, wrong))
          << base;
    }
    // Byte code like this lets the chains meet from most starts.
    EXPECT_GT(found, static_cast<int>((data.size() - from) / 8) / 2);
  }
}

// Items that look like control blocks full of 253s: a chain from every unit
// steps over 9 units at a time, side by side, and none meets another.
TEST(TailScan, ChainsThatNeverMeetFindNothing) {
  const TailShape s{"all items 0xFD", 8, 100, 1, 0, true, 0, true, 0, 0, false};
  const Bytes data = tailData(s);
  for (std::size_t base = 0; base + 72 <= data.size(); base += 8) {
    kova::TailScan t;
    EXPECT_FALSE(kova::scanTail(data.data() + base, data.size() - base, static_cast<std::int64_t>(base), 8, 100, 16, t))
        << base;
  }
}

// Items missing behind the last control block: the data do not end behind
// a whole block, and nothing is found.
TEST(TailScan, DataThatDoNotEndBehindACaseFindNothing) {
  const TailShape s{"3 slots", 3, 300, 2, 0, false, 0, false, 0, 0, true};
  const Bytes data = tailData(s);
  const std::size_t base = (data.size() - 600) / 8 * 8;
  kova::TailScan t;
  ASSERT_TRUE(kova::scanTail(data.data() + base, data.size() - base, static_cast<std::int64_t>(base), 3, 300, 16, t));
  Bytes cut(data.begin(), data.end() - 8);  // the last item (or block) gone
  EXPECT_FALSE(kova::scanTail(cut.data() + base, cut.size() - base, static_cast<std::int64_t>(base), 3, 300, 16, t));
}

const TailShape kSeekShapes[] = {
    {"1 slot a case", 1, 1500, 3, 0, true, 0, false, 200, 0, true},
    {"3 slots, cases straddling blocks", 3, 600, 2, 0, true, 0, false, 200, 0, true},
    {"8 slots, all data items", 8, 120, 1, 0, true, 0, false, 200, 0, true},
    {"9 slots, fillers inside blocks", 9, 200, 4, 5, true, 0, false, 200, 0, true},
    {"9 slots, no end code", 9, 200, 4, 0, false, 0, false, 200, 0, true},
    {"100 slots", 100, 40, 3, 0, true, 0, false, 1200, 0, true},
    {"300 slots", 300, 30, 3, 0, true, 0, false, 2400, 0, true},
    {"3 slots, the data ending at a block's end", 3, 600, 2, 0, false, 0, false, 200, 1, true},
    {"3 slots, a last block of 8 bytes", 3, 603, 2, 0, true, 0, false, 200, 2, true},
    {"3 slots, junk behind the end code", 3, 601, 2, 0, true, 13, false, 200, 0, true},
    {"8 slots, items 0xFD: counted from the start", 8, 100, 1, 0, true, 0, true, 200, 0, false},
    // A 252 in every item: a chain from inside items stops there before it
    // meets the others, which could be the end of the data.
    {"3 slots, a 252 in every item: counted from the start", 3, 600, 2, 0, true, 0, false, 200, 0, false, 1},
};

class TailSeeks : public ReadFileTest, public ::testing::WithParamInterface<TailShape> {
 protected:
  // The shape's data in zlib blocks (their size as the shape asks), with
  // header count headerCount; *blocks receives the number of blocks.
  std::string file(const TailShape& s, std::int32_t headerCount, std::size_t* blocks) {
    const Bytes data = tailData(s);
    std::int64_t start = 0;
    const Bytes bytes = tailFile(s, headerCount, data, &start);
    ZlibWrap w;
    w.blockSize = s.blockSize;
    if (s.lastBlock != 0) {
      // A block size near the one asked for that puts the data's end where
      // the shape wants it.
      const std::size_t want = s.lastBlock == 1 ? 0 : 8;
      w.blockSize = 0;
      for (std::int32_t b = s.blockSize; b < 5 * s.blockSize && w.blockSize == 0; b += 8)
        if (data.size() % static_cast<std::size_t>(b) == want) w.blockSize = b;
      if (w.blockSize == 0) {
        ADD_FAILURE() << "no block size fits " << data.size() << " bytes";
        return "";
      }
    }
    const std::string z = dir_.path("z" + std::to_string(files_++) + ".kov");
    std::vector<kova::ZlibEntry> entries;
    if (!wrapAsZlib(bytes, start, z, w, &entries) || entries.empty()) {
      ADD_FAILURE() << "cannot wrap";
      return "";
    }
    *blocks = entries.size();
    if (s.lastBlock == 2) {
      EXPECT_EQ(entries.back().uncompressedSize, 8);
    }
    if (s.lastBlock == 1) {
      EXPECT_EQ(entries.back().uncompressedSize, w.blockSize);
    }
    return z;
  }
  std::vector<Slots> readAll(const std::string& path) {
    std::vector<Slots> all;
    int16_t h = openRead(path);
    if (h < 0) return all;
    int16_t rc;
    for (Slots got = readCase(h, &rc); rc == RC_OK; got = readCase(h, &rc)) all.push_back(got);
    EXPECT_EQ(rc, RC_W_END_OF_DATA);
    EXPECT_EQ(KOVACLOSEREAD(h), RC_OK);
    return all;
  }
  std::size_t inflations(int16_t h) {
    const auto* z = dynamic_cast<const kova::ZlibBlockReader*>(ctx(h).reader.source);
    return z != nullptr ? z->inflations() : 0;
  }
};

// A cold seek to each of the last cases (and to the end) gives what
// sequential reading gives. One found from the end inflates at most the
// last three blocks, each at most twice (the scan, the replay), and a
// later seek before it still finds its case; the last case is found so
// unless the chains never meet.
TEST_P(TailSeeks, TheLastCasesAsSequentialReadingGivesThem) {
  const TailShape& s = GetParam();
  std::size_t blocks = 0;
  const std::string path = file(s, s.cases, &blocks);
  ASSERT_FALSE(path.empty());
  const std::vector<Slots> seq = readAll(path);
  ASSERT_EQ(seq.size(), static_cast<std::size_t>(s.cases));
  ASSERT_GE(blocks, 12u);
  int fromEnd = 0;
  for (int k = s.cases; k >= 0 && k >= s.cases - 40; --k) {
    SCOPED_TRACE("cold seek to " + std::to_string(k));
    int16_t h = openRead(path);
    ASSERT_GE(h, 0);
    ASSERT_EQ(KOVASEEKNEXTCASE(h, k), RC_OK);
    int16_t rc;
    const Slots got = readCase(h, &rc);
    if (k == s.cases) {
      EXPECT_EQ(rc, RC_W_END_OF_DATA);
    } else {
      ASSERT_EQ(rc, RC_OK);
      EXPECT_EQ(got, seq[static_cast<std::size_t>(k)]);
    }
    if (k == 0) {  // no jump: read as from the start
      EXPECT_EQ(ctx(h).reader.seekState, nullptr);
      EXPECT_EQ(KOVACLOSEREAD(h), RC_OK);
      continue;
    }
    const kova::SeekState& ix = *ctx(h).reader.seekState;
    const bool tail = ix.tailFirst <= k;
    fromEnd += tail ? 1 : 0;
    if (tail) {
      EXPECT_LE(inflations(h), 6u);
    }
    if (k == s.cases - 1) {
      EXPECT_EQ(tail, s.fromEnd);
    }
    if (k < s.cases) {
      EXPECT_LT(ix.lastReplay, ix.step);
    }
    // Then cases before it, counted from the start as before.
    for (int back : {0, k / 2, k - 1}) {
      if (back < 0 || back >= s.cases) continue;
      ASSERT_EQ(KOVASEEKNEXTCASE(h, back), RC_OK);
      const Slots b = readCase(h, &rc);
      ASSERT_EQ(rc, RC_OK);
      EXPECT_EQ(b, seq[static_cast<std::size_t>(back)]) << back;
    }
    EXPECT_EQ(KOVACLOSEREAD(h), RC_OK);
  }
  if (s.fromEnd) {
    EXPECT_GT(fromEnd, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, TailSeeks, ::testing::ValuesIn(kSeekShapes));

// A header count that does not fit the data as far as can be told without
// counting them (more cases than bytes, fewer than the last blocks hold, or
// -1): the seek counts from the start, and gives what it gave before.
class TailCounts : public ReadFileTest {};

TEST_F(TailCounts, AHeaderCountThatDoesNotFitIsNotCountedBackFrom) {
  const TailShape& s = kSeekShapes[1];
  for (std::int32_t count : {-1, 3, 2000000000}) {
    SCOPED_TRACE(count);
    const Bytes data = tailData(s);
    std::int64_t start = 0;
    const Bytes bytes = tailFile(s, count, data, &start);
    ZlibWrap w;
    w.blockSize = 200;
    const std::string z = dir_.path("n" + std::to_string(files_++) + ".kov");
    ASSERT_TRUE(wrapAsZlib(bytes, start, z, w));
    int16_t h = openRead(z);
    ASSERT_GE(h, 0);
    ASSERT_EQ(KOVASEEKNEXTCASE(h, s.cases - 1), RC_OK);
    int16_t rc;
    const Slots got = readCase(h, &rc);
    ASSERT_EQ(rc, RC_OK);
    Slots want;
    for (int j = 0; j < s.slots; ++j) want.push_back(bitsOf(valueOf(s, s.cases - 1, j)));
    EXPECT_EQ(got, want);
    EXPECT_EQ(ctx(h).reader.seekState->tailFirst, INT64_MAX);
    EXPECT_EQ(KOVACLOSEREAD(h), RC_OK);
  }
}

}  // namespace
}  // namespace kova_test

// Counting cases a control block at a time: cold and warm seeks in files of
// many shapes against sequential reading, damaged data against the replay
// the seeks used before, and the append open against writing all cases in
// one go.
#include "cases/case_count.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

#include "cases/byte_source.h"
#include "cases/case_decoder.h"
#include "cases/case_reader.h"
#include "core/constants.h"
#include "tests/case_files.h"
#include "tests/read_fixture.h"
#include "tests/zlib_files.h"

namespace kova_test {
namespace {

using Slots = std::vector<std::uint64_t>;

// Byte code of numeric cases, with fillers where a shape asks for them.
struct Shape {
  const char* name;
  int slots;         // per case
  int cases;
  int itemEvery;     // every itemEvery-th value is a data item (0: none)
  int fillerEvery;   // a filler code before every fillerEvery-th slot (0: none)
  bool fillerAtCase; // a filler before the first slot of every case
  bool endCode;      // the last block gets the end code when it has room
};

void PrintTo(const Shape& s, std::ostream* os) { *os << s.name; }

double valueOf(const Shape& s, std::int64_t c, int j) {
  const std::int64_t n = c * 31 + j;
  // Items hold the bytes 252 and 253, which must never be taken for codes.
  if (s.itemEvery > 0 && n % s.itemEvery == 0)
    return fromBits(0x40FDFC0000000000ull + static_cast<std::uint64_t>(c) * 512 + static_cast<std::uint64_t>(j));
  if (n % 23 == 5) return kova::sysmisValue();
  return static_cast<double>(n % 200 - 60);
}

Slots expected(const Shape& s, std::int64_t c) {
  Slots v;
  for (int j = 0; j < s.slots; ++j) v.push_back(bitsOf(valueOf(s, c, j)));
  return v;
}

// The codes of cases [from, to) of s into c.
void encodeCases(const Shape& s, Compressor& c, std::int64_t from, std::int64_t to) {
  std::int64_t slot = from * s.slots;
  for (std::int64_t i = from; i < to; ++i) {
    if (s.fillerAtCase) c.code(kova::kCodeFiller);
    for (int j = 0; j < s.slots; ++j, ++slot) {
      if (s.fillerEvery > 0 && slot % s.fillerEvery == 0) c.code(kova::kCodeFiller);
      c.number(valueOf(s, i, j));
    }
  }
}

// A file of s's dictionary (header count headerCount) with the byte code
// data behind it; *dataStart receives where the data start.
Bytes shapeFile(const Shape& s, std::int32_t headerCount, const Bytes& data, std::int64_t* dataStart = nullptr) {
  HeaderSpec h;
  h.compression = 1;
  h.caseCount = headerCount;
  SysFile f;
  f.header(h, s.slots);
  for (int j = 0; j < s.slots; ++j) f.var(0, ("V" + std::to_string(j)).c_str());
  f.intInfo().floatInfo().terminator();
  if (dataStart != nullptr) *dataStart = static_cast<std::int64_t>(f.bytes().size());
  f.b().append(data);
  return f.bytes();
}

Bytes shapeData(const Shape& s) {
  Compressor c;
  encodeCases(s, c, 0, s.cases);
  return c.finish(s.endCode);
}

const Shape kShapes[] = {
    {"1 slot a case", 1, 300, 3, 0, false, true},
    {"3 slots, cases straddling blocks", 3, 200, 2, 0, false, true},
    {"8 slots: every case starts a block", 8, 120, 5, 0, false, true},
    {"8 slots, all data items", 8, 60, 1, 0, false, true},
    {"13 slots, fillers inside blocks", 13, 150, 4, 5, false, true},
    {"5 slots, a filler before every case", 5, 150, 3, 0, true, true},
    {"7 slots, no end code (fillers pad the last block)", 7, 101, 2, 0, false, false},
    {"300 slots a case", 300, 40, 3, 0, false, true},
};

class CountedSeeks : public ReadFileTest, public ::testing::WithParamInterface<Shape> {
 protected:
  // The file of the shape, plain byte code and (when zlib) re-wrapped in
  // zlib blocks of 200 bytes, so that control blocks straddle them.
  std::string file(const Shape& s, bool zlib, std::int32_t headerCount) {
    std::int64_t start = 0;
    const Bytes bytes = shapeFile(s, headerCount, shapeData(s), &start);
    const std::string plain = put(bytes);
    if (!zlib) return plain;
    const std::string z = dir_.path("z" + std::to_string(files_++) + ".kov");
    ZlibWrap w;
    w.blockSize = 200;
    EXPECT_TRUE(wrapAsZlib(bytes, start, z, w));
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
};

// A fresh open for each k (the index counted from the start of the data by
// blocks), then one handle sought in random order: every case is the one
// sequential reading gives, behind the last one the end, and a cold seek
// replays fewer than d cases (it found the entry before k by counting).
TEST_P(CountedSeeks, EveryCaseAsSequentialReadingGivesIt) {
  const Shape& s = GetParam();
  for (bool zlib : {false, true}) {
    for (std::int32_t headerCount : {s.cases, -1}) {
      SCOPED_TRACE(std::string(zlib ? "zlib" : "byte code") + ", header count " + std::to_string(headerCount));
      const std::string path = file(s, zlib, headerCount);
      const std::vector<Slots> seq = readAll(path);
      ASSERT_EQ(seq.size(), static_cast<std::size_t>(s.cases));
      for (int i = 0; i < s.cases; ++i) ASSERT_EQ(seq[static_cast<std::size_t>(i)], expected(s, i)) << i;
      for (int k = 0; k <= s.cases; ++k) {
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
          if (k > 0) {
            EXPECT_LT(ctx(h).reader.seekState->lastReplay, ctx(h).reader.seekState->step);
          }
          if (k + 1 < s.cases) {
            EXPECT_EQ(readCase(h, &rc), seq[static_cast<std::size_t>(k + 1)]);
            EXPECT_EQ(rc, RC_OK);
          }
        }
        EXPECT_EQ(KOVACLOSEREAD(h), RC_OK);
      }
      std::vector<int> order(static_cast<std::size_t>(s.cases));
      for (int i = 0; i < s.cases; ++i) order[static_cast<std::size_t>(i)] = i;
      std::shuffle(order.begin(), order.end(), std::mt19937(static_cast<unsigned>(s.cases)));
      int16_t h = openRead(path);
      ASSERT_GE(h, 0);
      for (int k : order) {
        SCOPED_TRACE("warm seek to " + std::to_string(k));
        ASSERT_EQ(KOVASEEKNEXTCASE(h, k), RC_OK);
        int16_t rc;
        const Slots got = readCase(h, &rc);
        ASSERT_EQ(rc, RC_OK);
        ASSERT_EQ(got, seq[static_cast<std::size_t>(k)]);
      }
      EXPECT_EQ(KOVACLOSEREAD(h), RC_OK);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, CountedSeeks, ::testing::ValuesIn(kShapes));

class CountedPieces : public ReadFileTest {};

// A jump to the last case of a file of about 2 MB only counts the pieces
// before the last (leaving checkpoints); later jumps into them find their
// coarse entries from there: every case is right and no jump replays d
// cases or more. Plain byte code and in zlib blocks.
TEST_F(CountedPieces, LaterJumpsIntoCountedPiecesFindTheirEntries) {
  CaseFileShape shape;
  shape.cases = 100000;
  shape.headerCount = 100000;
  const Bytes bytes = caseFile(shape);
  const std::string plain = put(bytes);
  const std::string z = dir_.path("z" + std::to_string(files_++) + ".kov");
  ZlibWrap w;
  w.blockSize = 65536;  // so that the last blocks, found from the end, are a part of the data
  ASSERT_TRUE(wrapAsZlib(bytes, dataStartOf(plain), z, w));
  for (const std::string& path : {plain, z}) {
    SCOPED_TRACE(path == z ? "zlib" : "byte code");
    int16_t h = openRead(path);
    ASSERT_GE(h, 0);
    ASSERT_EQ(KOVASEEKNEXTCASE(h, 99999), RC_OK);
    int16_t rc;
    EXPECT_EQ(readCase(h, &rc), expectedSlots(99999));
    EXPECT_EQ(rc, RC_OK);
    const kova::SeekState& ix = *ctx(h).reader.seekState;
    if (path == z) {
      // In zlib blocks the last case is found from the end of the data; a
      // jump to the case before the first found so counts from the start.
      ASSERT_LE(ix.tailFirst, 99999);
      const std::int32_t before = static_cast<std::int32_t>(ix.tailFirst - 1);
      ASSERT_EQ(KOVASEEKNEXTCASE(h, before), RC_OK);
      EXPECT_EQ(readCase(h, &rc), expectedSlots(before));
      EXPECT_EQ(rc, RC_OK);
    }
    EXPECT_GE(ix.checkpoints.size(), 4u);
    EXPECT_LT(ix.lastReplay, ix.step);
    std::mt19937 rng(41);
    for (int n = 0; n < 400; ++n) {
      const std::int32_t k = static_cast<std::int32_t>(rng() % 100000);
      SCOPED_TRACE(k);
      ASSERT_EQ(KOVASEEKNEXTCASE(h, k), RC_OK);
      const Slots got = readCase(h, &rc);
      ASSERT_EQ(rc, RC_OK);
      ASSERT_EQ(got, expectedSlots(k));
      EXPECT_LT(ix.lastReplay, ix.step);
    }
    // Reading on from a case inside a counted piece, across its coarse entries.
    ASSERT_EQ(KOVASEEKNEXTCASE(h, 5000), RC_OK);
    for (int k = 5000; k < 5100; ++k) {
      const Slots got = readCase(h, &rc);
      ASSERT_EQ(rc, RC_OK);
      ASSERT_EQ(got, expectedSlots(k)) << k;
    }
    EXPECT_EQ(KOVACLOSEREAD(h), RC_OK);
  }
}

// What a seek to case k and a read gave before the index was counted by
// blocks: the decoder from the start of the data, skipValues for each case
// before k (the first failure is the status), then the case decoded.
struct Replayed {
  std::int16_t rc = RC_OK;
  Slots slots;
};

Replayed replayTo(const std::string& path, std::int64_t dataStart, int caseSlots, std::int64_t k) {
  Replayed r;
  kova::File f;
  if (!f.open(path.c_str(), kova::File::Access::Read)) std::abort();
  kova::FileByteSource source(f);
  auto d = std::make_unique<kova::CaseDecoder>();
  kova::setupDecoder(*d, &source, dataStart, kova::sysmisValue(), false);
  int status = kova::kDecodeOk;
  for (std::int64_t i = 0; i < k && status == kova::kDecodeOk; ++i) status = kova::skipValues(*d, caseSlots);
  if (status == kova::kDecodeOk) {
    r.slots.resize(static_cast<std::size_t>(caseSlots));
    status = kova::decodeCase(*d, reinterpret_cast<unsigned char*>(r.slots.data()), caseSlots);
  }
  r.rc = kova::decodeStatusToRc(status);
  if (r.rc != RC_OK) r.slots.clear();
  return r;
}

class DamagedCounts : public ReadFileTest {};

// Damaged byte code, plain and in zlib blocks: a cold seek to every case
// (and past the end) gives the status and the case the replay gave.
TEST_F(DamagedCounts, SeeksGiveWhatTheReplayGave) {
  const Shape s = {"13 slots", 13, 64, 3, 0, false, true};
  const Bytes data = shapeData(s);
  std::int64_t start = 0;
  shapeFile(s, s.cases, data, &start);
  // Offsets of the control blocks of the data.
  std::vector<std::size_t> blocks;
  for (std::size_t at = 0; at + 8 <= data.size();) {
    blocks.push_back(at);
    at += 8 + 8 * static_cast<std::size_t>(std::count(data.begin() + static_cast<long>(at),
                                                      data.begin() + static_cast<long>(at) + 8, kova::kCodeData));
  }
  ASSERT_GT(blocks.size(), 40u);
  const std::size_t mid = blocks[blocks.size() / 2];
  struct Damage {
    const char* what;
    Bytes data;
  };
  std::vector<Damage> table;
  table.push_back({"cut inside a control block", Bytes(data.begin(), data.begin() + static_cast<long>(mid + 3))});
  table.push_back({"cut inside the items of a block", Bytes(data.begin(), data.begin() + static_cast<long>(mid + 12))});
  table.push_back({"cut at a block inside a case", Bytes(data.begin(), data.begin() + static_cast<long>(mid))});
  table.push_back({"the last item missing", Bytes(data.begin(), data.end() - 8)});
  {
    Compressor c;  // the end code inside the last case
    encodeCases(s, c, 0, s.cases - 1);
    for (int j = 0; j < 6; ++j) c.number(valueOf(s, s.cases - 1, j));
    table.push_back({"an end code inside a case", c.finish(true)});
  }
  {
    Bytes d = data;  // an end code in the middle, cases behind it
    d[mid + 2] = kova::kCodeEnd;
    table.push_back({"an end code in the middle", d});
  }
  for (const Damage& x : table) {
    const Bytes bytes = shapeFile(s, s.cases, x.data);
    const std::string plain = put(bytes);
    const std::string z = dir_.path("z" + std::to_string(files_++) + ".kov");
    ZlibWrap w;
    w.blockSize = 200;
    ASSERT_TRUE(wrapAsZlib(bytes, start, z, w));
    for (const std::string& path : {plain, z}) {
      SCOPED_TRACE(std::string(x.what) + (path == z ? ", zlib" : ", byte code"));
      int failures = 0;
      for (int k = 0; k <= s.cases; ++k) {
        SCOPED_TRACE("case " + std::to_string(k));
        const Replayed want = replayTo(plain, start, s.slots, k);
        if (want.rc != RC_OK) ++failures;
        int16_t h = openRead(path);
        ASSERT_GE(h, 0);
        ASSERT_EQ(KOVASEEKNEXTCASE(h, k), RC_OK);
        int16_t rc;
        const Slots got = readCase(h, &rc);
        EXPECT_EQ(rc, want.rc);
        if (rc == RC_OK && want.rc == RC_OK) {
          EXPECT_EQ(got, want.slots);
        }
        EXPECT_EQ(KOVACLOSEREAD(h), RC_OK);
      }
      EXPECT_GT(failures, 1);  // the damage is met
    }
  }
}

class CountedAppend : public ReadFileTest {
 protected:
  // Appends cases [from, to) of s to path; the status of the open, and of
  // the close after the cases were written.
  std::int16_t append(const std::string& path, const Shape& s, std::int64_t from, std::int64_t to) {
    int16_t h = -1;
    const std::int16_t rc = KOVAOPENAPPEND(path.c_str(), &h);
    if (rc != RC_OK) return rc;
    std::vector<double> image(static_cast<std::size_t>(s.slots));
    for (std::int64_t i = from; i < to; ++i) {
      for (int j = 0; j < s.slots; ++j) image[static_cast<std::size_t>(j)] = valueOf(s, i, j);
      if (KOVAWHOLECASEOUT(h, image.data()) != RC_OK) return RC_WRITE_FAILED;
    }
    return KOVACLOSEAPPEND(h);
  }
};

// After the append open counted the cases by blocks, the file is byte for
// byte the one written in one go (the old cases as they were, the new ones
// continuing the partly filled last block over its end code), whatever the
// last block of the old data holds.
TEST_F(CountedAppend, TheFileIsTheOneWrittenInOneGo) {
  struct Row {
    const char* what;
    Shape shape;
    int more;
    Bytes tail;  // bytes behind the old data
  };
  const Row rows[] = {
      {"last block partly filled, end code", {"", 3, 50, 2, 0, false, true}, 7, {}},
      {"last block full, no end code", {"", 8, 40, 3, 0, false, true}, 5, {}},
      {"fillers inside blocks", {"", 13, 30, 4, 5, false, true}, 9, {}},
      {"1 slot a case", {"", 1, 77, 2, 0, false, true}, 20, {}},
      {"300 slots a case", {"", 300, 6, 3, 0, false, true}, 2, {}},
      {"five stray bytes behind the data", {"", 8, 40, 3, 0, false, true}, 5, {1, 2, 3, 4, 5}},
      {"two blocks behind the end code", {"", 3, 50, 2, 0, false, true}, 20,
       {253, 1, 2, 3, 4, 5, 6, 7, 9, 9, 9, 9, 9, 9, 9, 9, 110, 111, 112, 113, 114, 115, 116, 117}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const Shape& s = r.shape;
    const Shape all = {"", s.slots, s.cases + r.more, s.itemEvery, 0, false, true};
    Bytes old = shapeData(s);
    old.insert(old.end(), r.tail.begin(), r.tail.end());
    const std::string path = put(shapeFile(s, s.cases, old));
    ASSERT_EQ(append(path, s, s.cases, s.cases + r.more), RC_OK);
    // The old cases with their fillers, the new ones as the encoder writes them.
    Compressor c;
    encodeCases(s, c, 0, s.cases);
    encodeCases(all, c, s.cases, s.cases + r.more);
    const Bytes want = shapeFile(s, s.cases + r.more, c.finish(true));
    EXPECT_TRUE(readFile(path) == want);
  }
}

// The last block of the old data as the open takes it: whole blocks are
// counted by the scan, the last one code by code -- an item behind the end
// code need not be there, items before it must; a case cut short is
// refused. A refused open leaves the file as it was.
TEST_F(CountedAppend, TheLastBlockDecidesAsItDidBefore) {
  const Shape s = {"", 3, 10, 0, 0, false, true};  // 30 one-byte codes: 3 blocks and 6 codes
  Compressor c;
  encodeCases(s, c, 0, 10);
  const Bytes whole = c.finish(false);  // 4 blocks, the last with 6 codes and 2 fillers
  ASSERT_EQ(whole.size(), 32u);
  struct Row {
    const char* what;
    std::vector<unsigned char> lastCodes;
    int items;  // items behind the last block
    std::int16_t rc;
    int cases;  // counted when the open succeeds
  };
  const Row rows[] = {
      {"end code, a 253 behind it without its item", {1, 2, 3, 4, 5, 6, 252, 253}, 0, RC_OK, 10},
      {"end code, the item of a 253 before it", {1, 2, 253, 4, 5, 6, 252, 0}, 1, RC_OK, 10},
      {"end code, the item of a 253 before it missing", {1, 2, 253, 4, 5, 6, 252, 0}, 0, RC_READ_FAILED, 0},
      {"no end code, an item missing", {1, 2, 3, 4, 5, 6, 7, 253}, 0, RC_READ_FAILED, 0},
      {"no end code, a case cut short", {1, 2, 3, 4, 5, 6, 7, 0}, 0, RC_READ_FAILED, 0},
      {"end code inside a case", {1, 2, 3, 4, 5, 252, 0, 0}, 0, RC_READ_FAILED, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Bytes data(whole.begin(), whole.begin() + 24);
    data.insert(data.end(), r.lastCodes.begin(), r.lastCodes.end());
    for (int i = 0; i < r.items; ++i) data.insert(data.end(), 8, 0x41);
    const Bytes before = shapeFile(s, -1, data);
    for (bool zlib : {false, true}) {
      SCOPED_TRACE(zlib ? "zlib" : "byte code");
      std::string path = put(before);
      if (zlib) {
        std::int64_t start = 0;
        shapeFile(s, -1, data, &start);
        path = dir_.path("z" + std::to_string(files_++) + ".kov");
        ASSERT_TRUE(wrapAsZlib(before, start, path));
      }
      const Bytes onDisk = readFile(path);
      int16_t h = -1;
      ASSERT_EQ(KOVAOPENAPPEND(path.c_str(), &h), r.rc);
      if (r.rc != RC_OK) {
        EXPECT_TRUE(readFile(path) == onDisk);
        continue;
      }
      EXPECT_EQ(ctx(h).header.caseCount, r.cases);
      ASSERT_EQ(KOVACLOSEAPPEND(h), RC_OK);
    }
  }
}

}  // namespace
}  // namespace kova_test

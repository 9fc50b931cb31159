// The block decoders (portable, vector and wide) against today's decoder on
// hand-made blocks and random streams, and the block scan against a walk
// over the codes one by one.
#include "cases/block_decoder.h"

#include <gtest/gtest.h>

#include <random>

#include "cases/block_scan.h"
#include "cases/block_test_support.h"
#include "core/constants.h"

namespace {

using kova_blocks::Slots;
using Bytes = std::vector<unsigned char>;

struct Stream {
  Bytes bytes;
  // Appends a block of the given codes (filled up with fillers) and an item
  // for each 253 in it, the items numbered from seed.
  Stream& block(std::initializer_list<int> codes, int seed = 0) {
    Bytes b(codes.begin(), codes.end());
    b.resize(8, 0);
    return raw(b, seed);
  }
  Stream& raw(const Bytes& codes, int seed) {
    bytes.insert(bytes.end(), codes.begin(), codes.begin() + 8);
    for (int k = 0; k < 8; ++k) {
      if (codes[static_cast<std::size_t>(k)] != kova::kCodeData) continue;
      for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<unsigned char>(seed * 31 + k * 8 + i + 1));
    }
    return *this;
  }
};

enum class Path { Portable, Vector, Wide };

const char* pathName(Path p) { return p == Path::Portable ? "portable" : p == Path::Vector ? "vector" : "wide"; }

// The kernel of a path; the vector and the wide path fall back on the
// narrower ones where the processor lacks them.
kova::BlockRun (*kernelOf(Path p))(const unsigned char*, std::size_t, const kova::BlockTable&, bool,
                                   unsigned char*, std::size_t) noexcept {
  return p == Path::Portable ? kova::decodeBlocksPortable
         : p == Path::Vector ? kova::decodeBlocksVector
                             : kova::decodeBlocksWide;
}

constexpr Path kPaths[] = {Path::Portable, Path::Vector, Path::Wide};

kova::BlockRun run(Path path, const Bytes& in, const kova::BlockTable& t, bool swap, Slots& out,
                   std::size_t room) {
  out.assign(room, 0);
  // An exact-size copy, so that the sanitizers see any read past the end.
  std::unique_ptr<unsigned char[]> exact(new unsigned char[in.size() + 1]);
  if (!in.empty()) std::memcpy(exact.get(), in.data(), in.size());
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  return kernelOf(path)(exact.get(), in.size(), t, swap, dst, room);
}

// Both paths over in, each checked against today's decoder; returns the
// portable run.
kova::BlockRun checkBoth(const Bytes& in, bool swap, double sysmis = kova::sysmisValue()) {
  int status = 0;
  const Slots ref = kova_blocks::referenceSlots(in.data(), in.size(), sysmis, swap, &status);
  const kova::BlockTable t = kova::makeBlockTable(sysmis);
  kova::BlockRun first;
  for (Path p : kPaths) {
    SCOPED_TRACE(pathName(p));
    Slots out;
    const kova::BlockRun r = run(p, in, t, swap, out, in.size() + 8);
    EXPECT_EQ(kova_blocks::compareRun(r, out, ref, in.data(), in.size()), "");
    if (p == Path::Portable) {
      first = r;
    } else {
      EXPECT_EQ(r.consumed, first.consumed);
      EXPECT_EQ(r.slots, first.slots);
      EXPECT_EQ(r.stop, first.stop);
      EXPECT_EQ(r.endCode, first.endCode);
      EXPECT_EQ(r.lastBlock, first.lastBlock);
      EXPECT_EQ(r.lastCode, first.lastCode);
    }
  }
  return first;
}

// Hand-made streams: what each stops at, and the slots against today's.
TEST(BlockDecoder, HandMadeBlocks) {
  struct Case {
    const char* name;
    Stream s;
    int stop;
    std::size_t consumedBlocksAndItems;  // in 8-byte units
    std::size_t slots;
    int endCode;
  };
  std::vector<Case> cases;
  {  // every single-byte slot code, eight at a time, then blocks of 253s
    Stream s;
    std::vector<int> codes;
    for (int c = 1; c <= 251; ++c) codes.push_back(c);
    codes.push_back(254);
    codes.push_back(255);
    codes.push_back(254);
    codes.push_back(255);
    codes.push_back(1);
    for (std::size_t i = 0; i < codes.size(); i += 8) {
      Bytes b(codes.begin() + static_cast<long>(i), codes.begin() + static_cast<long>(i + 8));
      s.raw(b, 0);
    }
    s.block({253, 253, 253, 253, 253, 253, 253, 253}, 1).block({253, 1, 253, 254, 253, 255, 253, 100}, 2);
    const std::size_t units = s.bytes.size() / 8;
    cases.push_back({"every code", s, kova::kBlocksInput, units, codes.size() + 16, -1});
  }
  for (int k = 0; k < 8; ++k) {  // a filler at each position, 253s around it
    Stream s;
    Bytes b = {253, 101, 253, 254, 253, 255, 253, 253};
    b[static_cast<std::size_t>(k)] = 0;
    s.block({100, 101, 102, 103, 104, 105, 106, 107}).raw(b, 3).block({253, 1, 2, 3, 4, 5, 6, 253}, 4);
    cases.push_back({"filler", s, kova::kBlocksInput, s.bytes.size() / 8, 8 + 7 + 8, -1});
  }
  for (int k = 0; k < 8; ++k) {  // the end code at each position, items behind it too
    Stream s;
    Bytes b = {253, 253, 0, 254, 253, 255, 253, 253};
    b[static_cast<std::size_t>(k)] = kova::kCodeEnd;
    s.block({253, 101, 102, 103, 104, 105, 106, 253}).raw(b, 5).block({1, 2, 3, 4, 5, 6, 7, 8});
    std::size_t before = 0;
    for (int i = 0; i < k; ++i) before += b[static_cast<std::size_t>(i)] != 0;
    cases.push_back({"end", s, kova::kBlocksEnd, 3, 8 + before, k});
  }
  {  // fillers only, then data: fillers give no slot and stop nothing
    Stream s;
    s.block({}).block({0, 0, 0, 100, 0, 0, 0, 0}).block({253, 253}, 6);
    cases.push_back({"fillers only", s, kova::kBlocksInput, s.bytes.size() / 8, 1 + 2, -1});
  }
  {  // an end code in the first block
    Stream s;
    s.block({252, 253, 100}, 7);
    cases.push_back({"end first", s, kova::kBlocksEnd, 0, 0, 0});
  }
  cases.push_back({"empty", Stream(), kova::kBlocksInput, 0, 0, -1});
  for (const Case& c : cases) {
    for (bool swap : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (swap ? " swapped" : ""));
      const kova::BlockRun r = checkBoth(c.s.bytes, swap);
      EXPECT_EQ(r.stop, c.stop);
      EXPECT_EQ(r.consumed, c.consumedBlocksAndItems * 8);
      EXPECT_EQ(r.slots, c.slots);
      EXPECT_EQ(r.endCode, c.endCode);
    }
  }
}

// Every cut of a stream: whole blocks with their items only, the rest as
// today's decoder has it.
TEST(BlockDecoder, InputCutAnywhere) {
  Stream s;
  s.block({253, 253, 253, 253, 253, 253, 253, 253}, 1)
      .block({100, 253, 0, 254, 253, 255, 253, 1}, 2)
      .block({253, 101, 102, 103, 104, 105, 106, 253}, 3)
      .block({1, 2, 3, 253, 5, 6, 7, 8}, 4)
      .block({253, 252, 253}, 5);
  for (std::size_t cut = 0; cut <= s.bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    Bytes in(s.bytes.begin(), s.bytes.begin() + static_cast<long>(cut));
    const kova::BlockRun r = checkBoth(in, cut % 2 == 1);
    EXPECT_LE(r.consumed, cut);
  }
}

// The system-missing value is the file's: other bits give other slots.
TEST(BlockDecoder, SysmisIsTheFilesValue) {
  Stream s;
  s.block({255, 253, 255, 254, 255, 100, 0, 255}, 1);
  for (double sysmis : {kova::sysmisValue(), -1.5, 0.0}) checkBoth(s.bytes, false, sysmis);
  const kova::BlockTable t = kova::makeBlockTable(-1.5);
  const double v = -1.5;
  std::uint64_t bits;
  std::memcpy(&bits, &v, 8);
  EXPECT_EQ(t.value[kova::kCodeSysmis], bits);
}

Bytes randomStream(std::mt19937& rng, int blocks) {
  Stream s;
  for (int b = 0; b < blocks; ++b) {
    Bytes codes(8);
    const unsigned kind = rng() % 10;
    for (auto& c : codes) {
      const unsigned r = rng() % 100;
      if (kind == 0)
        c = static_cast<unsigned char>(rng() % 256);  // anything, fillers and ends included
      else if (r < 40)
        c = kova::kCodeData;
      else if (r < 85)
        c = static_cast<unsigned char>(1 + rng() % 251);
      else if (r < 93)
        c = kova::kCodeSysmis;
      else
        c = kova::kCodeBlank;
    }
    s.raw(codes, static_cast<int>(rng() % 1000));
  }
  return s.bytes;
}

TEST(BlockDecoder, RandomStreamsAgreeWithTodaysDecoder) {
  std::mt19937 rng(11);
  for (int n = 0; n < 300; ++n) {
    SCOPED_TRACE(n);
    Bytes in = randomStream(rng, 1 + static_cast<int>(rng() % 60));
    in.resize(in.size() - rng() % std::min<std::size_t>(in.size(), 80));
    checkBoth(in, rng() % 2 == 1);
  }
}

// Decoding in pieces -- the input handed over in random parts, the room
// for slots limited at random -- gives the slots of one run over it all.
TEST(BlockDecoder, PiecesMakeTheWhole) {
  std::mt19937 rng(5);
  const kova::BlockTable t = kova::makeBlockTable(kova::sysmisValue());
  for (int n = 0; n < 200; ++n) {
    SCOPED_TRACE(n);
    const Bytes in = randomStream(rng, 1 + static_cast<int>(rng() % 80));
    const bool swap = rng() % 2 == 1;
    Slots whole;
    const kova::BlockRun all = run(Path::Portable, in, t, swap, whole, in.size());
    whole.resize(all.slots);
    for (Path p : kPaths) {
      SCOPED_TRACE(pathName(p));
      Slots got;
      std::size_t pos = 0;
      kova::BlockRun r;
      for (int guard = 0; guard < 10000; ++guard) {
        const std::size_t remaining = in.size() - pos;
        const std::size_t avail = std::min(remaining, static_cast<std::size_t>(rng() % 200));
        const std::size_t room = rng() % 20;
        Bytes part(in.begin() + static_cast<long>(pos), in.begin() + static_cast<long>(pos + avail));
        Slots out;
        r = run(p, part, t, swap, out, room);
        ASSERT_LE(r.slots, room);
        if (r.stop == kova::kBlocksRoom) {
          // The next block did not fit: it has more slot codes than the room.
          ASSERT_GE(avail - r.consumed, 8u);
          int slotCodes = 0;
          for (int k = 0; k < 8; ++k) {
            const unsigned char c = part[r.consumed + static_cast<std::size_t>(k)];
            if (c == kova::kCodeEnd) break;
            slotCodes += c != 0;
          }
          EXPECT_GT(static_cast<std::size_t>(slotCodes), room - r.slots);
        }
        got.insert(got.end(), out.begin(), out.begin() + static_cast<long>(r.slots));
        pos += r.consumed;
        // Done at the end code, or when the run saw all the rest.
        if (r.stop == kova::kBlocksEnd || (r.stop == kova::kBlocksInput && avail == remaining)) break;
      }
      EXPECT_EQ(got, whole);
      EXPECT_EQ(r.stop, all.stop);
    }
  }
}

using kova_blocks::CaseStep;
using kova_blocks::Kernel;

std::vector<CaseStep> decodeCases(const Bytes& in, std::int32_t caseSlots, bool swap, Kernel kernel) {
  return kova_blocks::decodeCases(in.data(), in.size(), caseSlots, kova::sysmisValue(), swap, kernel);
}

// decodeCase over random streams -- fillers and end codes anywhere, cut
// anywhere, cases of 1 to 40 slots, streams long enough that blocks
// straddle the decoder's buffer -- gives with either kernel the cases,
// statuses and decoder positions of its code-by-code path: positions are
// what the case index records, so a case must end at the same code, and
// the bytes consumed are what the case count is estimated from.
TEST(BlockDecoder, CaseDecoderWithAKernelActsAsCodeByCode) {
  std::mt19937 rng(29);
  for (int n = 0; n < 120; ++n) {
    SCOPED_TRACE(n);
    Bytes in = randomStream(rng, 1 + static_cast<int>(rng() % (n % 4 == 0 ? 900 : 60)));
    // Fillers in a third of the blocks, many of them at the ends of blocks
    // (where a case that ends in the block leaves the decoder).
    for (std::size_t pos = 0; pos + 8 <= in.size();) {
      int items = 0;
      const bool fill = rng() % 3 == 0;
      const int from = static_cast<int>(rng() % 8);
      for (int k = 0; k < 8; ++k) {
        unsigned char& c = in[pos + static_cast<std::size_t>(k)];
        if (c == kova::kCodeData)
          ++items;
        else if (fill && (k >= from || rng() % 5 == 0))
          c = kova::kCodeFiller;
      }
      pos += 8 + 8 * static_cast<std::size_t>(items);
    }
    in.resize(in.size() - rng() % std::min<std::size_t>(in.size(), 80));
    const std::int32_t caseSlots = 1 + static_cast<std::int32_t>(rng() % 40);
    const bool swap = rng() % 2 == 1;
    const std::vector<CaseStep> ref = decodeCases(in, caseSlots, swap, nullptr);
    for (Path p : kPaths) {
      SCOPED_TRACE(pathName(p));
      EXPECT_EQ(kova_blocks::compareCases(decodeCases(in, caseSlots, swap, kernelOf(p)), ref), "");
    }
  }
}

// A case that ends inside a block whose other codes are fillers, and
// blocks of fillers only behind a case: the decoder stands at the case's
// last code, not behind the fillers. (Blocks of slots behind them, so that
// the buffer holds enough for the kernel.)
TEST(BlockDecoder, CaseDecoderStopsAtTheCasesLastCode) {
  Stream s;
  s.block({100, 101, 102, 103, 104, 105, 106, 107})  // offset 0
      .block({253, 101, 0, 0, 0, 0, 0, 0}, 2)        // 8
      .block({})                                     // 24
      .block({1, 2, 3, 4, 5, 6, 7, 8})               // 32
      .block({9, 10, 0, 0, 0, 0, 0, 0});             // 40
  for (int b = 0; b < 10; ++b) s.block({11, 12, 13, 14, 15, 16, 17, 18});
  for (Path p : kPaths) {
    SCOPED_TRACE(pathName(p));
    const std::vector<CaseStep> got = decodeCases(s.bytes, 10, false, kernelOf(p));
    ASSERT_EQ(got.size(), 11u);  // ten cases, then the end of the data
    EXPECT_EQ(got[0].position, 8 + 1);  // code 1 of the second block
    EXPECT_EQ(got[0].consumed, 8 + 16);
    EXPECT_EQ(got[1].position, 40 + 1);
    EXPECT_EQ(got[9].status, kova::kDecodeOk);
    EXPECT_EQ(got[10].status, kova::kDecodeEnd);
  }
}

// The walk the scan must agree with: every slot code, one by one.
std::vector<kova::CaseBoundary> walkBoundaries(const Bytes& in, std::int64_t caseSlots,
                                               std::int64_t every, std::int64_t startCase,
                                               std::int64_t* slots) {
  std::vector<kova::CaseBoundary> out;
  std::int64_t s = 0;
  std::size_t pos = 0;
  while (in.size() - pos >= 8) {
    int items = 0;
    for (int k = 0; k < 8; ++k) items += in[pos + static_cast<std::size_t>(k)] == kova::kCodeData;
    if (in.size() - pos < 8 + 8 * static_cast<std::size_t>(items)) break;
    bool end = false;
    for (int k = 0; k < 8 && !end; ++k) {
      const unsigned char c = in[pos + static_cast<std::size_t>(k)];
      if (c == kova::kCodeEnd) end = true;
      if (c == 0 || c == kova::kCodeEnd) continue;
      if (s % caseSlots == 0 && (startCase + s / caseSlots) % every == 0)
        out.push_back({static_cast<std::int64_t>(pos), k, startCase + s / caseSlots});
      ++s;
    }
    if (end) break;
    pos += 8 + 8 * static_cast<std::size_t>(items);
  }
  *slots = s;
  return out;
}

bool sameBoundaries(const std::vector<kova::CaseBoundary>& a, const std::vector<kova::CaseBoundary>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].blockOffset != b[i].blockOffset || a[i].code != b[i].code || a[i].caseNumber != b[i].caseNumber)
      return false;
  return true;
}

TEST(BlockScan, BoundariesAndCountsAsTheWalk) {
  std::mt19937 rng(17);
  const kova::BlockTable t = kova::makeBlockTable(kova::sysmisValue());
  for (int n = 0; n < 300; ++n) {
    SCOPED_TRACE(n);
    Bytes in = randomStream(rng, 1 + static_cast<int>(rng() % 100));
    in.resize(in.size() - rng() % std::min<std::size_t>(in.size(), 40));
    const std::int64_t caseSlots = 1 + rng() % 23;
    const std::int64_t every = 1 + rng() % 4;
    const std::int64_t startCase = rng() % 7;
    std::int64_t walkSlots = 0;
    const auto expected = walkBoundaries(in, caseSlots, every, startCase, &walkSlots);
    // In one go.
    kova::ScanState st = kova::scanStart(0, startCase);
    std::vector<kova::CaseBoundary> got;
    const kova::ScanRun r = kova::scanBlocks(in.data(), in.size(), caseSlots, every, st, &got);
    EXPECT_TRUE(sameBoundaries(got, expected));
    EXPECT_EQ(st.slots, walkSlots);
    EXPECT_EQ(st.caseNumber, startCase + walkSlots / caseSlots);
    EXPECT_EQ(st.slotInCase, walkSlots % caseSlots);
    // The same slots and stop as a decode.
    Slots out;
    const kova::BlockRun d = run(Path::Portable, in, t, false, out, in.size());
    EXPECT_EQ(static_cast<std::int64_t>(d.slots), walkSlots);
    EXPECT_EQ(r.consumed, d.consumed);
    EXPECT_EQ(r.stop == kova::kScanEnd, d.stop == kova::kBlocksEnd);
    EXPECT_EQ(r.endCode, d.endCode);
    // In pieces, each taken up where the last stopped.
    kova::ScanState ps = kova::scanStart(0, startCase);
    std::vector<kova::CaseBoundary> pieces;
    std::size_t pos = 0;
    for (int guard = 0; guard < 100000; ++guard) {
      const std::size_t remaining = in.size() - pos;
      const std::size_t avail = std::min(remaining, static_cast<std::size_t>(rng() % 300));
      Bytes part(in.begin() + static_cast<long>(pos), in.begin() + static_cast<long>(pos + avail));
      const kova::ScanRun pr = kova::scanBlocks(part.data(), part.size(), caseSlots, every, ps, &pieces);
      pos += pr.consumed;
      if (pr.stop == kova::kScanEnd || avail == remaining) break;
    }
    EXPECT_TRUE(sameBoundaries(pieces, expected));
    EXPECT_EQ(ps.slots, walkSlots);
    EXPECT_EQ(ps.base, static_cast<std::int64_t>(r.consumed));
  }
}

// Settings out of range scan nothing and leave the state as it was.
TEST(BlockScan, SettingsOutOfRangeScanNothing) {
  Stream s;
  s.block({100, 101, 253, 102, 103, 104, 105, 106}, 1).block({253, 253, 1, 2, 3, 4, 5, 6}, 2);
  const Bytes& in = s.bytes;
  struct Setting {
    std::int64_t caseSlots, every, slotInCase;
  };
  for (const Setting& x : {Setting{0, 1, 0}, Setting{-3, 1, 0}, Setting{5, 0, 0}, Setting{5, 1, 5},
                           Setting{5, 1, -1}, Setting{std::int64_t{1} << 40, 1, 0}}) {
    kova::ScanState st = kova::scanStart(16, 2);
    st.slotInCase = x.slotInCase;
    std::vector<kova::CaseBoundary> b;
    const kova::ScanRun r = kova::scanBlocks(in.data(), in.size(), x.caseSlots, x.every, st, &b);
    EXPECT_EQ(r.consumed, 0u);
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(st.base, 16);
    EXPECT_EQ(st.slots, 0);
  }
  kova::ScanState ok = kova::scanStart(16, 2);
  EXPECT_GT(kova::scanBlocks(in.data(), in.size(), (std::int64_t{1} << 40) - 1, 1, ok, nullptr).consumed, 0u);
}

// A boundary from the scan is a place today's decoder can start a case at.
TEST(BlockScan, BoundariesRestoreTodaysDecoder) {
  std::mt19937 rng(23);
  const Bytes in = randomStream(rng, 400);
  const std::int64_t caseSlots = 13;
  int status = 0;
  const Slots ref = kova_blocks::referenceSlots(in.data(), in.size(), kova::sysmisValue(), false, &status);
  kova::ScanState st = kova::scanStart(0, 0);
  std::vector<kova::CaseBoundary> b;
  kova::scanBlocks(in.data(), in.size(), caseSlots, 5, st, &b);
  ASSERT_GT(b.size(), 3u);
  // The decoder's position is that of the code before the case's first.
  char path[] = "/tmp/kova-scanXXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, in.data(), in.size()), static_cast<ssize_t>(in.size()));
  ::close(fd);
  {
    kova::File file;
    ASSERT_TRUE(file.open(path, kova::File::Access::Read));
    kova::FileByteSource source(file);
    auto d = std::make_unique<kova::CaseDecoder>();
    kova::setupDecoder(*d, &source, 0, kova::sysmisValue(), false);
    Slots c(static_cast<std::size_t>(caseSlots));
    for (const kova::CaseBoundary& x : b) {
      SCOPED_TRACE(x.caseNumber);
      if (static_cast<std::size_t>((x.caseNumber + 1) * caseSlots) > ref.size()) break;
      if (x.code > 0) {
        EXPECT_EQ(x.position, x.blockOffset + x.code - 1);
      }
      ASSERT_EQ(kova::seekDecoder(*d, x.position), kova::kDecodeOk);
      ASSERT_EQ(kova::decodeCase(*d, reinterpret_cast<unsigned char*>(c.data()), static_cast<std::int32_t>(caseSlots)),
                kova::kDecodeOk);
      EXPECT_TRUE(std::equal(c.begin(), c.end(), ref.begin() + x.caseNumber * caseSlots));
    }
  }
  ::unlink(path);
}

// Byte code whose items are full of the bytes 0, 252 and 253 (in kind 1
// and 2), so that a chain started inside them wanders off the true one; in
// kind 2 fillers too; now and then an end code.
Bytes wanderingStream(std::mt19937& rng, int blocks) {
  static const unsigned char tricky[] = {0, 252, 253, 253, 1, 100};
  const unsigned kind = rng() % 3;
  Bytes out;
  for (int b = 0; b < blocks; ++b) {
    Bytes codes(8);
    for (auto& c : codes) {
      const unsigned r = rng() % 100;
      if (kind == 2 && r < 3)
        c = kova::kCodeFiller;
      else if (r < 45)
        c = kova::kCodeData;
      else
        c = static_cast<unsigned char>(r < 95 ? 1 + rng() % 251 : 254 + rng() % 2);
    }
    if (rng() % 3000 == 0) codes[rng() % 8] = kova::kCodeEnd;
    out.insert(out.end(), codes.begin(), codes.end());
    for (unsigned char c : codes) {
      if (c != kova::kCodeData) continue;
      for (int i = 0; i < 8; ++i)
        out.push_back(kind == 0 ? static_cast<unsigned char>(rng()) : tricky[rng() % sizeof tricky]);
    }
  }
  return out;
}

bool sameState(const kova::ScanState& a, const kova::ScanState& b) {
  return a.base == b.base && a.caseNumber == b.caseNumber && a.slotInCase == b.slotInCase &&
         a.slots == b.slots && a.lastBlock == b.lastBlock;
}

// The count of eight chains side by side is the scan's, run and state,
// in one go and in pieces, from any state.
TEST(BlockScan, CountBlocksIsTheScanWithoutBoundaries) {
  std::mt19937 rng(29);
  for (int n = 0; n < 300; ++n) {
    SCOPED_TRACE(n);
    Bytes in = wanderingStream(rng, 1 + static_cast<int>(rng() % 3000));
    in.resize(in.size() - rng() % std::min<std::size_t>(in.size(), 80));
    std::unique_ptr<unsigned char[]> exact(new unsigned char[in.size()]);
    std::memcpy(exact.get(), in.data(), in.size());
    const std::int64_t caseSlots = 1 + rng() % 300;
    kova::ScanState a = kova::scanStart(8 * static_cast<std::int64_t>(rng() % 1000), rng() % 50);
    a.slotInCase = static_cast<std::int64_t>(rng() % static_cast<unsigned>(caseSlots));
    kova::ScanState b = a;
    const kova::ScanRun ra = kova::scanBlocks(exact.get(), in.size(), caseSlots, 1, a, nullptr);
    const kova::ScanRun rb = kova::countBlocks(exact.get(), in.size(), caseSlots, b);
    EXPECT_EQ(rb.consumed, ra.consumed);
    EXPECT_EQ(rb.stop, ra.stop);
    EXPECT_EQ(rb.endCode, ra.endCode);
    EXPECT_TRUE(sameState(a, b));
    // In pieces of up to 64 KiB, each taken up where the last stopped.
    kova::ScanState ps = kova::scanStart(0, 0);
    std::size_t pos = 0;
    kova::ScanRun last;
    for (int guard = 0; guard < 100000; ++guard) {
      const std::size_t remaining = in.size() - pos;
      const std::size_t avail = std::min(remaining, static_cast<std::size_t>(rng() % 65536));
      last = kova::countBlocks(exact.get() + pos, avail, caseSlots, ps);
      pos += last.consumed;
      if (last.stop == kova::kScanEnd || avail == remaining) break;
    }
    kova::ScanState whole = kova::scanStart(0, 0);
    kova::scanBlocks(exact.get(), in.size(), caseSlots, 1, whole, nullptr);
    EXPECT_TRUE(sameState(ps, whole));
  }
  // An end code in the first true block of a part, the chain of that part
  // started inside the items before it: the last block passed is the one
  // before the end block, not the chain's start.
  int inside = 0;
  for (int part = 1; part < 8; ++part) {
    SCOPED_TRACE(part);
    Stream st;
    for (int b = 0; b < 403; ++b) st.block({253, 253, 101, 253, 102, 103, 104, 105}, b % 7);
    Bytes in = st.bytes;
    const std::size_t start = (in.size() / 8 * static_cast<std::size_t>(part)) & ~static_cast<std::size_t>(7);
    std::size_t at = 0;
    while (at < start) at += 32;  // each block: 8 codes and three items
    if (at == start) continue;    // the part starts at a block
    ++inside;
    in[at + 4] = kova::kCodeEnd;
    kova::ScanState a = kova::scanStart(0, 0), b = a;
    const kova::ScanRun ra = kova::scanBlocks(in.data(), in.size(), 5, 1, a, nullptr);
    const kova::ScanRun rb = kova::countBlocks(in.data(), in.size(), 5, b);
    EXPECT_EQ(ra.consumed, at);
    EXPECT_EQ(rb.consumed, at);
    EXPECT_EQ(rb.stop, kova::kScanEnd);
    EXPECT_EQ(b.lastBlock, static_cast<std::int64_t>(at) - 32);
    EXPECT_TRUE(sameState(a, b));
  }
  EXPECT_GE(inside, 4);
}

}  // namespace

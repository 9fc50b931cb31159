// Ranges of cases read and written apart: Reader::scanCaseStarts/startAt
// against a sequential read, and Writer::runEncoder/writeRun against a file
// written case by case.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "cases/block_scan.h"
#include "kovaio16.h"
#include "modern/reader.h"
#include "modern/writer.h"
#include "tests/test_support.h"

namespace {

using kova::modern::ColumnBuffer;
using kova::modern::Compression;
using kova::modern::FileDictionary;
using kova::modern::ReadOptions;
using kova::modern::Reader;
using kova::modern::Status;
using kova::modern::Variable;
using kova::modern::WriteOptions;
using kova::modern::Writer;
using kova_test::TempDir;

const char* compressionName(Compression c) {
  return c == Compression::None ? "none" : c == Compression::ByteCode ? "bytecode" : "zlib";
}

// Cases of three numbers and a string of 11 bytes (two slots), 5 slots in
// all, so that cases start at every code of a block; numbers a mix of
// small integers (one code), other doubles (a data item) and missing.
struct Cases {
  std::vector<double> a, b, c;
  std::string text;  // 11 bytes a case, blank padded
  std::vector<std::int64_t> offsets;
  std::size_t size() const { return a.size(); }
};

Cases makeCases(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Cases k;
  for (std::size_t i = 0; i < n; ++i) {
    const auto pick = [&](int kind) {
      switch (kind) {
        case 0: return static_cast<double>(static_cast<int>(rng() % 200) - 50);
        case 1: return static_cast<double>(rng() % 100000) / 7.0;
        default: return std::nan("");
      }
    };
    k.a.push_back(pick(static_cast<int>(rng() % 3)));
    k.b.push_back(pick(static_cast<int>(rng() % 2)));
    k.c.push_back(static_cast<double>(i));
    std::string t = (rng() % 4 == 0) ? std::string() : "v" + std::to_string(rng() % 1000000000);
    t.resize(11, ' ');
    k.text += t;
  }
  return k;
}

FileDictionary dictionary() {
  FileDictionary d;
  for (const char* name : {"a", "b", "c"}) {
    Variable v;
    v.name = name;
    d.variables.push_back(v);
  }
  Variable s;
  s.name = "s";
  s.width = 11;
  d.variables.push_back(s);
  return d;
}

std::vector<ColumnBuffer> columnsOf(Cases& k, std::size_t from) {
  std::vector<ColumnBuffer> cols(4);
  double* nums[3] = {k.a.data(), k.b.data(), k.c.data()};
  for (int j = 0; j < 3; ++j) {
    cols[j].variable = j;
    cols[j].numbers = nums[j] + from;
  }
  cols[3].variable = 3;
  cols[3].fixed = &k.text[0] + from * 11;
  cols[3].fixedWidth = 11;
  return cols;
}

void writeFile(const std::string& path, Cases& k, Compression c) {
  WriteOptions o;
  o.compression = c;
  Status st;
  auto w = Writer::create(path, dictionary(), o, &st);
  ASSERT_TRUE(w) << st.message;
  std::vector<ColumnBuffer> cols = columnsOf(k, 0);
  ASSERT_TRUE(w->write(static_cast<std::int64_t>(k.size()), cols.data(), cols.size()).ok());
  ASSERT_TRUE(w->close().ok());
}

// Reads count cases from where r stands; each case as its 3 numbers and text.
struct Read {
  std::vector<double> a, b, c;
  std::string text;
};
Read readCases(Reader& r, std::int64_t count, std::int64_t* got) {
  Read out;
  out.a.resize(static_cast<std::size_t>(count));
  out.b.resize(static_cast<std::size_t>(count));
  out.c.resize(static_cast<std::size_t>(count));
  out.text.resize(static_cast<std::size_t>(count) * 11);
  ColumnBuffer cols[4];
  double* nums[3] = {out.a.data(), out.b.data(), out.c.data()};
  for (int j = 0; j < 3; ++j) {
    cols[j].variable = j;
    cols[j].numbers = nums[j];
  }
  cols[3].variable = 3;
  cols[3].fixed = &out.text[0];
  cols[3].fixedWidth = 11;
  EXPECT_TRUE(r.read(count, cols, 4, got).ok());
  return out;
}

bool sameNumber(double x, double y) { return (std::isnan(x) && std::isnan(y)) || x == y; }

// The cases from `from` on equal those of the sequential read.
void expectCasesFrom(const Read& got, std::int64_t n, const Read& all, std::int64_t from) {
  for (std::int64_t i = 0; i < n; ++i) {
    const std::size_t at = static_cast<std::size_t>(from + i), j = static_cast<std::size_t>(i);
    ASSERT_TRUE(sameNumber(got.a[j], all.a[at]) && sameNumber(got.b[j], all.b[at]) && got.c[j] == all.c[at])
        << "case " << from + i;
    ASSERT_EQ(got.text.substr(j * 11, 11), all.text.substr(at * 11, 11)) << "case " << from + i;
  }
}

class CaseStarts : public ::testing::TestWithParam<Compression> {};

// Starting a fresh reader at each start found gives the cases a sequential
// read gives from there, to the end of the data; every code position of a
// block (5 slots a case) and block-initial cases are among them.
TEST_P(CaseStarts, EveryStartReadsWhatASequentialReadGives) {
  TempDir dir;
  const std::string path = dir.path("f.sys");
  Cases k = makeCases(3001, 5);
  writeFile(path, k, GetParam());
  Status st;
  auto seq = Reader::open(path, ReadOptions(), &st);
  ASSERT_TRUE(seq) << st.message;
  std::int64_t got = 0;
  const Read all = readCases(*seq, 4000, &got);
  ASSERT_EQ(got, 3001);
  for (const std::int64_t every : {1, 7, 250, 3001, 5000}) {
    SCOPED_TRACE(every);
    auto r = Reader::open(path, ReadOptions(), &st);
    ASSERT_TRUE(r);
    std::vector<kova::CaseStart> starts;
    std::int64_t n = -1;
    ASSERT_TRUE(r->scanCaseStarts(every, &starts, &n).ok());
    EXPECT_EQ(n, 3001);
    ASSERT_EQ(starts.size(), static_cast<std::size_t>((3001 + every - 1) / every));
    std::vector<int> codes(8, 0);
    for (std::size_t i = 0; i < starts.size(); ++i) {
      ASSERT_EQ(starts[i].caseNumber, static_cast<std::int64_t>(i) * every);
      if (i > 0) {
        ASSERT_GT(starts[i].offset, starts[i - 1].offset);
      }
      codes[static_cast<std::size_t>(starts[i].offset % 8)]++;
    }
    if (every == 1 && GetParam() != Compression::None) {
      for (int c = 0; c < 8; ++c) EXPECT_GT(codes[static_cast<std::size_t>(c)], 0) << "code " << c;
    }
    // The scan kept the reader's position: case 0 comes next.
    std::int64_t one = 0;
    const Read first = readCases(*r, 1, &one);
    ASSERT_EQ(one, 1);
    expectCasesFrom(first, 1, all, 0);
    // Starts taken in a shuffled order, by fresh and by used readers.
    std::vector<std::size_t> order(starts.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = (i * 7919) % order.size();
    std::size_t tried = 0;
    for (std::size_t i : order) {
      if (every == 1 && i % 97 != 0 && i + 3 < starts.size()) continue;  // a sample of 1-case ranges
      ++tried;
      auto ri = (tried % 2 == 0) ? Reader::open(path, ReadOptions(), &st) : nullptr;
      Reader& use = ri ? *ri : *r;
      ASSERT_TRUE(use.startAt(starts[i].offset, starts[i].caseNumber).ok()) << use.position();
      EXPECT_EQ(use.position(), starts[i].caseNumber);
      const std::int64_t want = std::min<std::int64_t>(every + 2, 3001 - starts[i].caseNumber);
      std::int64_t g = 0;
      const Read part = readCases(use, want, &g);
      ASSERT_EQ(g, want);
      expectCasesFrom(part, g, all, starts[i].caseNumber);
    }
    // After a start, a seek goes anywhere again, before it too.
    ASSERT_TRUE(r->startAt(starts.back().offset, starts.back().caseNumber).ok());
    ASSERT_TRUE(r->seek(3).ok());
    const Read back = readCases(*r, 2, &got);
    ASSERT_EQ(got, 2);
    expectCasesFrom(back, 2, all, 3);
  }
}

// Offsets that cannot be a case start are refused with a status, and the
// reader goes on from where it stood.
TEST_P(CaseStarts, BadStartsAreStatusesAndChangeNothing) {
  TempDir dir;
  const std::string path = dir.path("f.sys");
  // 41 cases of 5 slots: the last block holds 5 codes, the end code, fillers.
  Cases k = makeCases(41, 9);
  writeFile(path, k, GetParam());
  Status st;
  auto r = Reader::open(path, ReadOptions(), &st);
  ASSERT_TRUE(r);
  std::vector<kova::CaseStart> starts;
  std::int64_t n = 0;
  ASSERT_TRUE(r->scanCaseStarts(1, &starts, &n).ok());
  ASSERT_EQ(n, 41);
  std::int64_t got = 0;
  const Read all = readCases(*r, 41, &got);
  ASSERT_TRUE(r->seek(2).ok());
  const std::int64_t start0 = starts[0].offset;
  const std::int64_t size = [&] {
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    return static_cast<std::int64_t>(f.tellg());
  }();
  struct Bad {
    const char* what;
    std::int64_t offset, caseNumber;
  };
  std::vector<Bad> bad = {
      {"negative case", starts[1].offset, -1},
      {"case beyond 2^31", starts[1].offset, std::int64_t{1} << 40},
      {"before the data", start0 - 8, 0},
      {"negative offset", -5, 0},
      {"far beyond the file", std::int64_t{1} << 50, 3},
  };
  // (zlib offsets are those of the inflated stream, which the file's size
  // does not bound.)
  if (GetParam() != Compression::Zlib) bad.push_back({"behind the file's end", size + 64, 3});
  if (GetParam() == Compression::None) {
    bad.push_back({"inside a case", starts[3].offset + 8, 3});
    bad.push_back({"another case's start", starts[3].offset, 4});
  } else {
    // The last block ends with the end code and fillers: a place behind the
    // end code is no case start.
    const std::int64_t last = starts.back().offset - (starts.back().offset - start0) % 8;
    bad.push_back({"the end code", last + 5, 41});
    bad.push_back({"behind the end code", last + 6, 41});
  }
  for (const Bad& b : bad) {
    const Status s = r->startAt(b.offset, b.caseNumber);
    EXPECT_EQ(s.code, RC_BAD_FILE) << b.what << ": " << s.message;
    EXPECT_NE(s.message.find("offset"), std::string::npos) << b.what;
    EXPECT_EQ(r->position(), 2) << b.what;
  }
  const Read rest = readCases(*r, 3, &got);
  ASSERT_EQ(got, 3);
  expectCasesFrom(rest, 3, all, 2);
  std::vector<kova::CaseStart> none;
  EXPECT_EQ(r->scanCaseStarts(0, &none, &n).code, RC_BAD_FILE);
}

// Every offset around the data, with a case number that fits and one that
// does not: a start is taken or refused, never more; a refusal keeps the
// position, and a reader started anywhere reads or fails.
TEST_P(CaseStarts, AnyOffsetIsTakenOrRefused) {
  TempDir dir;
  const std::string path = dir.path("f.sys");
  Cases k = makeCases(41, 4);
  writeFile(path, k, GetParam());
  Status st;
  auto r = Reader::open(path, ReadOptions(), &st);
  ASSERT_TRUE(r);
  std::vector<kova::CaseStart> starts;
  std::int64_t n = 0;
  ASSERT_TRUE(r->scanCaseStarts(1, &starts, &n).ok());
  const std::int64_t from = starts.front().offset - 3, to = starts.back().offset + 80;
  int taken = 0;
  for (std::int64_t off = from; off < to; ++off) {
    for (const std::int64_t caseNumber : {std::int64_t{7}, std::int64_t{-7}}) {
      const std::int64_t before = r->position();
      const Status s = r->startAt(off, caseNumber);
      if (!s.ok()) {
        ASSERT_EQ(r->position(), before) << off;
        continue;
      }
      ASSERT_EQ(caseNumber, 7);
      ASSERT_EQ(r->position(), 7);
      ++taken;
      std::int64_t got = 0;
      Read out;
      out.a.resize(4);
      out.b.resize(4);
      out.c.resize(4);
      out.text.resize(44);
      ColumnBuffer cols[4];
      double* nums[3] = {out.a.data(), out.b.data(), out.c.data()};
      for (int j = 0; j < 3; ++j) {
        cols[j].variable = j;
        cols[j].numbers = nums[j];
      }
      cols[3].variable = 3;
      cols[3].fixed = &out.text[0];
      cols[3].fixedWidth = 11;
      r->read(4, cols, 4, &got);  // garbage or a failure: whatever the bytes there say
      ASSERT_LE(got, 4);
    }
  }
  // The real starts are among those taken (one per case, more for byte code).
  EXPECT_GE(taken, GetParam() == Compression::None ? 1 : 41);
}

INSTANTIATE_TEST_SUITE_P(Compressions, CaseStarts,
                         ::testing::Values(Compression::None, Compression::ByteCode, Compression::Zlib),
                         [](const ::testing::TestParamInfo<Compression>& i) { return compressionName(i.param); });

// A zlib file of several blocks (control blocks and cases run across
// them): the starts are those of the same cases as byte code, and each
// begins what a sequential read has there.
TEST(CaseStartsScan, ZlibStartsAcrossBlocksAreThoseOfTheByteCode) {
  TempDir dir;
  Cases k = makeCases(1000000, 21);
  for (std::size_t i = 0; i < k.size(); ++i) k.b[i] = 0.5 + static_cast<double>(i);  // an item each
  const std::string zpath = dir.path("z.sys"), bpath = dir.path("b.sys");
  writeFile(zpath, k, Compression::Zlib);
  writeFile(bpath, k, Compression::ByteCode);
  Status st;
  auto z = Reader::open(zpath, ReadOptions(), &st);
  auto b = Reader::open(bpath, ReadOptions(), &st);
  ASSERT_TRUE(z && b) << st.message;
  std::vector<kova::CaseStart> zs, bs;
  std::int64_t zn = 0, bn = 0;
  ASSERT_TRUE(z->scanCaseStarts(997, &zs, &zn).ok());
  ASSERT_TRUE(b->scanCaseStarts(997, &bs, &bn).ok());
  ASSERT_EQ(zn, 1000000);
  ASSERT_EQ(bn, 1000000);
  // More than 8 zlib blocks of byte code: more than one round of inflating threads.
  ASSERT_GT(bs.back().offset - bs.front().offset, 8 * 0x3FF000);
  ASSERT_EQ(zs.size(), bs.size());
  for (std::size_t i = 0; i < zs.size(); ++i) {
    ASSERT_EQ(zs[i].caseNumber, bs[i].caseNumber);
    ASSERT_EQ(zs[i].offset - zs[0].offset, bs[i].offset - bs[0].offset) << i;
  }
  for (std::size_t i = 0; i < zs.size(); i += 97) {
    auto r = Reader::open(zpath, ReadOptions(), &st);
    ASSERT_TRUE(r->startAt(zs[i].offset, zs[i].caseNumber).ok());
    std::int64_t got = 0;
    const Read part = readCases(*r, 3, &got);
    ASSERT_EQ(got, 3);
    for (std::int64_t j = 0; j < 3; ++j)
      ASSERT_EQ(part.b[static_cast<std::size_t>(j)], k.b[static_cast<std::size_t>(zs[i].caseNumber + j)]);
    ASSERT_EQ(part.text.substr(0, 11), k.text.substr(static_cast<std::size_t>(zs[i].caseNumber) * 11, 11));
  }
}

// The scan counts most of the byte code without looking for boundaries and
// scans for them only where one falls: its starts and count are those of one
// scanBlocks over all the byte code, for starts closer than its pieces
// (every case, every 997th) and farther apart (most pieces only counted),
// for the byte code read from the file and inflated from zlib blocks.
TEST(CaseStartsScan, StartsAreThoseOfOneScanOfAllTheByteCode) {
  TempDir dir;
  Cases k = makeCases(600000, 33);
  const std::string bpath = dir.path("b.sys"), zpath = dir.path("z.sys");
  writeFile(bpath, k, Compression::ByteCode);
  writeFile(zpath, k, Compression::Zlib);
  std::ifstream in(bpath, std::ios::binary);
  const std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Status st;
  std::int64_t data = -1;  // where the byte code starts in the file: case 0's start
  for (const std::int64_t every : {std::int64_t{1}, std::int64_t{997}, std::int64_t{65537}, std::int64_t{199999},
                                   std::int64_t{599999}, std::int64_t{600000}, std::int64_t{1} << 40}) {
    SCOPED_TRACE(every);
    for (const std::string& path : {bpath, zpath}) {
      SCOPED_TRACE(path);
      auto r = Reader::open(path, ReadOptions(), &st);
      ASSERT_TRUE(r) << st.message;
      std::vector<kova::CaseStart> starts;
      std::int64_t n = -1;
      ASSERT_TRUE(r->scanCaseStarts(every, &starts, &n).ok());
      ASSERT_FALSE(starts.empty());
      if (data < 0) data = starts[0].offset;
      ASSERT_GT(file.size() - static_cast<std::size_t>(data), std::size_t{8} << 20);  // many pieces
      std::vector<kova::CaseBoundary> want;
      kova::ScanState state = kova::scanStart(0, 0);
      kova::scanBlocks(file.data() + data, file.size() - static_cast<std::size_t>(data), 5, every, state, &want);
      EXPECT_EQ(n, 600000);
      EXPECT_EQ(state.caseNumber, 600000);
      ASSERT_EQ(starts.size(), want.size());
      for (std::size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(starts[i].caseNumber, want[i].caseNumber) << i;
        ASSERT_EQ(starts[i].offset - starts[0].offset, want[i].blockOffset + want[i].code) << i;
      }
    }
  }
}

// A damaged zlib block fails the scan with a status naming the block.
TEST(CaseStartsScan, DamagedZlibBlockIsAFailedScan) {
  TempDir dir;
  const std::string path = dir.path("z.sys");
  Cases k = makeCases(2000, 8);
  writeFile(path, k, Compression::Zlib);
  std::string bytes;
  {
    std::ifstream f(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(f), {});
  }
  Status st;
  std::int64_t dataStart = 0;
  {
    auto r = Reader::open(path, ReadOptions(), &st);
    ASSERT_TRUE(r);
    std::vector<kova::CaseStart> starts;
    std::int64_t n = 0;
    ASSERT_TRUE(r->scanCaseStarts(100, &starts, &n).ok());
    dataStart = starts.front().offset;
  }
  // Behind the 24-byte zlib header the first block's deflate stream starts.
  bytes[static_cast<std::size_t>(dataStart) + 24 + 40] ^= 0x55;
  bytes[static_cast<std::size_t>(dataStart) + 24 + 41] ^= 0x55;
  {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  auto r = Reader::open(path, ReadOptions(), &st);
  ASSERT_TRUE(r) << st.message;
  std::vector<kova::CaseStart> starts;
  std::int64_t n = 0;
  const Status s = r->scanCaseStarts(100, &starts, &n);
  EXPECT_EQ(s.code, RC_CASE_DATA_CORRUPT) << s.message;
  EXPECT_NE(s.message.find("zlib block 0"), std::string::npos) << s.message;
  EXPECT_TRUE(starts.empty());
}

// Data that end inside a case: the scan says so, as a read would fail there.
TEST(CaseStartsScan, DataCutInsideACaseAreAFailedScan) {
  for (const Compression c : {Compression::None, Compression::ByteCode}) {
    SCOPED_TRACE(compressionName(c));
    TempDir dir;
    const std::string path = dir.path("f.sys");
    Cases k = makeCases(30, 3);
    for (double& x : k.b) x = 0.125;  // a data item in every case: more bytes per case
    writeFile(path, k, c);
    std::string bytes;
    {
      std::ifstream f(path, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(f), {});
    }
    bytes.resize(bytes.size() - 24);
    {
      std::ofstream f(path, std::ios::binary | std::ios::trunc);
      f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    Status st;
    auto r = Reader::open(path, ReadOptions(), &st);
    ASSERT_TRUE(r) << st.message;
    std::vector<kova::CaseStart> starts;
    std::int64_t n = 0;
    const Status s = r->scanCaseStarts(10, &starts, &n);
    EXPECT_EQ(s.code, RC_READ_FAILED);
    EXPECT_NE(s.message.find("inside case"), std::string::npos) << s.message;
    EXPECT_TRUE(starts.empty());
  }
}

// Ranges encoded apart and written by one writer make the file a writer
// given all cases at once makes: the same cases, counted in the header.
TEST(CaseRuns, RunsWrittenInOrderReadBackAsOneWrite) {
  for (const Compression c : {Compression::None, Compression::ByteCode, Compression::Zlib}) {
    SCOPED_TRACE(compressionName(c));
    TempDir dir;
    Cases k = makeCases(1003, 11);
    const std::string whole = dir.path("whole.sys"), parts = dir.path("parts.sys");
    writeFile(whole, k, c);
    WriteOptions o;
    o.compression = c;
    Status st;
    auto w = Writer::create(parts, dictionary(), o, &st);
    ASSERT_TRUE(w) << st.message;
    // Uneven ranges (1 case, 5 cases: less than a block), a case by write()
    // between runs, and an empty run.
    const std::vector<std::size_t> cuts = {0, 1, 6, 6, 500, 1002, 1003};
    for (std::size_t p = 0; p + 1 < cuts.size(); ++p) {
      if (p == 4) {  // case 500 through the ordinary path
        std::vector<ColumnBuffer> cols = columnsOf(k, 500);
        ASSERT_TRUE(w->write(1, cols.data(), cols.size()).ok());
        ASSERT_TRUE(w->write(0, cols.data(), cols.size()).ok());
      }
      const std::size_t from = p == 4 ? 501 : cuts[p], to = cuts[p + 1];
      auto e = Writer::runEncoder(dictionary(), o, &st);
      ASSERT_TRUE(e) << st.message;
      std::vector<ColumnBuffer> cols = columnsOf(k, from);
      ASSERT_TRUE(e->write(static_cast<std::int64_t>(to - from), cols.data(), cols.size()).ok());
      std::vector<unsigned char> run;
      std::int64_t cases = -1;
      ASSERT_TRUE(e->takeRun(&run, &cases).ok());
      ASSERT_EQ(cases, static_cast<std::int64_t>(to - from));
      if (c != Compression::None) {
      ASSERT_EQ(run.size() % 8, 0u);
    }
      const Status ws = w->writeRun(run.data(), run.size(), cases);
      ASSERT_TRUE(ws.ok()) << ws.message;
    }
    ASSERT_TRUE(w->close().ok());
    auto a = Reader::open(whole, ReadOptions(), &st);
    auto b = Reader::open(parts, ReadOptions(), &st);
    ASSERT_TRUE(a && b) << st.message;
    EXPECT_EQ(b->dictionary().caseCount, 1003);
    std::int64_t ga = 0, gb = 0;
    const Read ra = readCases(*a, 2000, &ga), rb = readCases(*b, 2000, &gb);
    ASSERT_EQ(ga, 1003);
    ASSERT_EQ(gb, 1003);
    expectCasesFrom(rb, gb, ra, 0);
    EXPECT_EQ(rb.c[1002], 1002.0);
    // The scan of the assembled byte code finds the same cases (fillers
    // inside the data are passed over).
    std::vector<kova::CaseStart> starts;
    std::int64_t n = 0;
    ASSERT_TRUE(b->scanCaseStarts(100, &starts, &n).ok());
    EXPECT_EQ(n, 1003);
  }
}

// Runs that do not hold what they claim are refused before anything is
// written, and the writer goes on.
TEST(CaseRuns, BadRunsAreRefused) {
  for (const Compression c : {Compression::None, Compression::ByteCode}) {
    SCOPED_TRACE(compressionName(c));
    TempDir dir;
    Cases k = makeCases(20, 2);
    WriteOptions o;
    o.compression = c;
    Status st;
    auto e = Writer::runEncoder(dictionary(), o, &st);
    ASSERT_TRUE(e);
    std::vector<ColumnBuffer> cols = columnsOf(k, 0);
    ASSERT_TRUE(e->write(20, cols.data(), cols.size()).ok());
    std::vector<unsigned char> run;
    std::int64_t cases = 0;
    ASSERT_TRUE(e->takeRun(&run, &cases).ok());
    const std::string path = dir.path("f.sys");
    auto w = Writer::create(path, dictionary(), o, &st);
    ASSERT_TRUE(w);
    std::vector<unsigned char> withEnd = run;
    if (c == Compression::ByteCode) withEnd[0] = 252;
    struct Bad {
      const char* what;
      const std::vector<unsigned char>* bytes;
      std::size_t len;
      std::int64_t cases;
    };
    const std::vector<Bad> bad = {
        {"a case more than it holds", &run, run.size(), 21},
        {"a case fewer", &run, run.size(), 19},
        {"cut by a byte", &run, run.size() - 1, 20},
        {"negative count", &run, run.size(), -1},
        {"an end code in it (byte code)", &withEnd, withEnd.size(), c == Compression::ByteCode ? 20 : 21},
    };
    for (const Bad& b : bad) {
      const Status s = w->writeRun(b.bytes->data(), b.len, b.cases);
      EXPECT_EQ(s.code, RC_BAD_FILE) << b.what;
    }
    EXPECT_EQ(w->writeRun(nullptr, 8, 0).code, RC_BAD_FILE);
    EXPECT_NE(e->writeRun(run.data(), run.size(), 20).code, RC_OK);  // an encoder writes no file
    std::vector<unsigned char> dummy;
    EXPECT_NE(w->takeRun(&dummy, &cases).code, RC_OK);
    ASSERT_TRUE(w->writeRun(run.data(), run.size(), 20).ok());
    ASSERT_TRUE(w->close().ok());
    auto r = Reader::open(path, ReadOptions(), &st);
    ASSERT_TRUE(r);
    std::int64_t got = 0;
    const Read back = readCases(*r, 30, &got);
    EXPECT_EQ(got, 20);
    EXPECT_EQ(back.c[19], 19.0);
  }
}

// A string wider than its variable is refused by the encoder as by write.
TEST(CaseRuns, EncoderRefusesTooWideStrings) {
  Cases k = makeCases(3, 1);
  std::string store = "twelve bytes";
  std::vector<std::int64_t> offsets = {0, 12, 12, 12};
  WriteOptions o;
  Status st;
  auto e = Writer::runEncoder(dictionary(), o, &st);
  ASSERT_TRUE(e);
  std::vector<ColumnBuffer> cols = columnsOf(k, 0);
  cols[3].fixed = nullptr;
  cols[3].fixedWidth = 0;
  cols[3].text = &store;
  cols[3].offsets = offsets.data();
  const Status s = e->write(3, cols.data(), cols.size());
  EXPECT_EQ(s.code, RC_STRING_TOO_LONG) << s.message;
  EXPECT_NE(s.message.find("'s'"), std::string::npos) << s.message;
}

}  // namespace

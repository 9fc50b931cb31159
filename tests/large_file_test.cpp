// Files beyond 2 GiB: case offsets and decoder positions past the 32-bit
// range. The files are sparse (written with ftruncate and pwrite), so they
// take little disk space and little time; the temporary directory and the
// files go away when each test ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "cases/case_reader.h"
#include "cases/zlib_block_writer.h"
#include "tests/case_files.h"

namespace kova_test {
namespace {

constexpr std::int64_t k2GiB = std::int64_t{1} << 31;

// Writes bytes at offset of a file and gives it the given size.
bool writeSparse(const std::string& path, std::int64_t size,
                 const std::vector<std::pair<std::int64_t, Bytes>>& pieces) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  bool ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
  for (const auto& p : pieces)
    ok = ok && ::pwrite(fd, p.second.data(), p.second.size(), static_cast<off_t>(p.first)) ==
                   static_cast<ssize_t>(p.second.size());
  return ::close(fd) == 0 && ok;
}

using LargeFileTest = ReadFileTest;

TEST_F(LargeFileTest, UncompressedCasePastTwoGibibytes) {
  // One numeric variable: 8 bytes per case. The holes read as 0.0.
  HeaderSpec hs;
  hs.caseCount = -1;
  SysFile f;
  f.header(hs, 1).var(0, "X").intInfo().floatInfo().terminator();
  const std::int64_t dataStart = static_cast<std::int64_t>(f.bytes().size());
  const std::int64_t cases = k2GiB / 8 + 1000;
  const std::int64_t target = cases - 10;  // lies beyond 2 GiB
  ASSERT_GT(dataStart + target * 8, k2GiB);
  ByteBuilder value;
  value.f64(42.5).f64(-7.0);
  std::string path = dir_.path("big.kov");
  ASSERT_TRUE(writeSparse(path, dataStart + cases * 8, {{0, f.bytes()}, {dataStart + target * 8, value.bytes()}}));

  int16_t h = openRead(path);
  ASSERT_GE(h, 0);
  int32_t n = 0;
  EXPECT_EQ(KOVAGETESTIMATEDNOFCASES(h, &n), RC_OK);
  EXPECT_EQ(n, cases);
  ASSERT_EQ(KOVASEEKNEXTCASE(h, static_cast<int32_t>(target)), RC_OK);
  int16_t rc;
  EXPECT_EQ(readCase(h, &rc), std::vector<std::uint64_t>{bitsOf(42.5)});
  EXPECT_EQ(readCase(h, &rc), std::vector<std::uint64_t>{bitsOf(-7.0)});
  EXPECT_EQ(readCase(h, &rc), std::vector<std::uint64_t>{bitsOf(0.0)});
  ASSERT_EQ(KOVASEEKNEXTCASE(h, static_cast<int32_t>(cases)), RC_OK);
  EXPECT_EQ(KOVAREADCASERECORD(h), RC_W_END_OF_DATA);
  EXPECT_EQ(KOVACLOSEREAD(h), RC_OK);

  // The append scan counts the cases of the same file.
  ASSERT_EQ(KOVAOPENAPPEND(path.c_str(), &h), RC_OK);
  EXPECT_EQ(ctx(h).header.caseCount, cases);
  EXPECT_EQ(ctx(h).stream.tell(), dataStart + cases * 8);
  EXPECT_EQ(KOVACLOSEAPPEND(h), RC_OK);
  EXPECT_TRUE(kova::File::remove(path.c_str()));
}

TEST_F(LargeFileTest, CompressedDataBehindTwoGibibytes) {
  // A document record of 27 million lines (2.16 GB, skipped by the reader)
  // puts the compressed data beyond 2 GiB; decoder positions and the case
  // index must carry it.
  CaseFileShape s;
  s.cases = 1000;
  s.headerCount = 1000;
  HeaderSpec hs;
  hs.compression = 1;
  hs.caseCount = 1000;
  SysFile head;
  head.header(hs, 3).var(0, "SMALL").var(0, "FRAC").var(8, "TEXT");
  const std::int32_t lines = 27000000;
  head.b().i32(6).i32(lines);
  const std::int64_t rest = static_cast<std::int64_t>(head.bytes().size()) + std::int64_t{lines} * 80;
  Bytes full = caseFile(s);
  SysFile dictStart;
  dictStart.header(hs, 3).var(0, "SMALL").var(0, "FRAC").var(8, "TEXT");
  Bytes tail(full.begin() + static_cast<long>(dictStart.bytes().size()), full.end());
  std::string path = dir_.path("bigc.kov");
  ASSERT_TRUE(writeSparse(path, rest + static_cast<std::int64_t>(tail.size()), {{0, head.bytes()}, {rest, tail}}));

  int16_t h = openRead(path);
  ASSERT_GE(h, 0);
  EXPECT_GT(ctx(h).dataStart, k2GiB);
  EXPECT_EQ(ctx(h).dataStart, rest + static_cast<std::int64_t>(caseFileDictionary(s).bytes().size() -
                                                                dictStart.bytes().size()));
  auto expectCase = [&](std::int64_t i) {
    SCOPED_TRACE(i);
    int16_t rc;
    std::vector<std::uint64_t> got = readCase(h, &rc);
    ASSERT_EQ(rc, RC_OK);
    EXPECT_EQ(got, expectedSlots(i));
  };
  for (int i = 0; i < 5; ++i) expectCase(i);
  ASSERT_EQ(KOVASEEKNEXTCASE(h, 999), RC_OK);
  expectCase(999);
  EXPECT_GT(ctx(h).reader.seekState->highestPos, k2GiB);
  ASSERT_EQ(KOVASEEKNEXTCASE(h, 3), RC_OK);
  expectCase(3);
  expectCase(4);
  ASSERT_EQ(KOVASEEKNEXTCASE(h, 517), RC_OK);
  expectCase(517);
  ASSERT_EQ(KOVASEEKNEXTCASE(h, 1000), RC_OK);
  EXPECT_EQ(KOVAREADCASERECORD(h), RC_W_END_OF_DATA);
  EXPECT_EQ(KOVACLOSEREAD(h), RC_OK);
  EXPECT_TRUE(kova::File::remove(path.c_str()));
}

}  // namespace
}  // namespace kova_test

namespace kova_test {
namespace {

// A zlib file whose byte code runs past 2 GiB: 22 million cases of 100
// numeric variables, each value a one-byte code (2.2e9 bytes of byte code,
// which compress well). Read through, sought, appended to and read
// again. Takes about 20 s in a release build, so it runs only when
// KOVA_LONG_TESTS is set (see README, Testing).
class LargeZlibFileTest : public ReadFileTest {};

// The code of variable v in case c, and its value.
unsigned char largeCode(std::int64_t c, int v) { return static_cast<unsigned char>(1 + (c + v) % 200); }
double largeValue(std::int64_t c, int v) { return static_cast<double>((c + v) % 200) - 99; }

TEST_F(LargeZlibFileTest, ByteCodePastTwoGibibytesReadSoughtAndAppended) {
  if (std::getenv("KOVA_LONG_TESTS") == nullptr) GTEST_SKIP() << "a long test: set KOVA_LONG_TESTS=1";
  constexpr int kVars = 100;
  constexpr std::int32_t kCases = 22000000;
  HeaderSpec hs;
  hs.first24 = "$FL3@(#) KOVA DATA FILE";
  hs.compression = 2;
  hs.caseCount = kCases;
  SysFile f;
  f.header(hs, kVars);
  for (int v = 0; v < kVars; ++v) f.var(0, "V" + std::to_string(v));
  f.intInfo().floatInfo().terminator();
  const std::int64_t H = static_cast<std::int64_t>(f.bytes().size());
  const std::string path = dir_.path("large.kov");
  {
    kova::File out;
    ASSERT_TRUE(out.open(path.c_str(), kova::File::Access::Write));
    ASSERT_TRUE(out.write(f.bytes().data(), f.bytes().size()));
    kova::ZlibWriterOptions opt;
    opt.threads = 4;
    kova::ZlibBlockWriter w(opt);
    ASSERT_TRUE(w.start(out, H).ok());
    // Case c's 100 codes; 200 cases repeat, so one period of codes is made
    // once and written over and over.
    std::vector<unsigned char> period(200 * kVars);
    for (int c = 0; c < 200; ++c)
      for (int v = 0; v < kVars; ++v) period[static_cast<std::size_t>(c * kVars + v)] = largeCode(c, v);
    for (std::int32_t c = 0; c < kCases; c += 200) ASSERT_TRUE(w.write(period.data(), period.size()).ok());
    kova::ZlibHeader zh;
    ASSERT_TRUE(w.finish(zh).ok());
    ASSERT_TRUE(kova::writeZlibHeader(out, H, zh, false).ok());
    ASSERT_TRUE(out.close());
    ASSERT_GT(w.entries().back().uncompressedOfs, std::int64_t{1} << 31);
  }
  auto check = [&](int16_t h, std::int64_t c) {
    std::vector<double> slots(kVars);
    ASSERT_EQ(KOVAWHOLECASEIN(h, slots.data()), RC_OK) << c;
    for (int v = 0; v < kVars; v += 33) ASSERT_EQ(slots[static_cast<std::size_t>(v)], largeValue(c, v)) << c;
  };
  int16_t h = openRead(path);
  ASSERT_GE(h, 0);
  ASSERT_EQ(KOVASEEKNEXTCASE(h, 0), RC_OK);
  ASSERT_EQ(KOVASEEKNEXTCASE(h, 1), RC_OK);  // the index records every case read from here on
  std::vector<double> slots(kVars);
  for (std::int32_t c = 1; c < kCases; ++c) {
    if (c % 1000003 == 0) {
      check(h, c);
    } else {
      ASSERT_EQ(KOVAWHOLECASEIN(h, slots.data()), RC_OK) << c;
    }
  }
  EXPECT_EQ(slots[99], largeValue(kCases - 1, 99));
  ASSERT_EQ(KOVAREADCASERECORD(h), RC_W_END_OF_DATA);
  for (std::int32_t c : {kCases - 1, 5, 21474837, 0, 21474836, 12345678}) {
    ASSERT_EQ(KOVASEEKNEXTCASE(h, c), RC_OK);
    check(h, c);
  }
  ASSERT_EQ(KOVACLOSEREAD(h), RC_OK);

  ASSERT_EQ(KOVAOPENAPPEND(path.c_str(), &h), RC_OK);
  std::int32_t n = -1;
  ASSERT_EQ(KOVAGETNUMBEROFCASES(h, &n), RC_OK);
  ASSERT_EQ(n, kCases);
  for (std::int64_t c = kCases; c < kCases + 5; ++c) {
    for (int v = 0; v < kVars; ++v) slots[static_cast<std::size_t>(v)] = largeValue(c, v);
    ASSERT_EQ(KOVAWHOLECASEOUT(h, slots.data()), RC_OK);
  }
  ASSERT_EQ(KOVACLOSEAPPEND(h), RC_OK);
  h = openRead(path);
  ASSERT_GE(h, 0);
  ASSERT_EQ(KOVAGETNUMBEROFCASES(h, &n), RC_OK);
  EXPECT_EQ(n, kCases + 5);
  ASSERT_EQ(KOVASEEKNEXTCASE(h, kCases - 1), RC_OK);
  for (std::int64_t c = kCases - 1; c < kCases + 5; ++c) check(h, c);
  EXPECT_EQ(KOVAREADCASERECORD(h), RC_W_END_OF_DATA);
  ASSERT_EQ(KOVACLOSEREAD(h), RC_OK);
}

}  // namespace
}  // namespace kova_test

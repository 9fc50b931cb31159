// Files beyond 2 GiB: case offsets and decoder positions past the 32-bit
// range. The files are sparse (written with ftruncate and pwrite), so they
// take little disk space and little time; the temporary directory and the
// files go away when each test ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "cases/case_reader.h"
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
  CaseFileSpec s;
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

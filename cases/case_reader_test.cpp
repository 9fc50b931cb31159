// Reading and seeking cases in hand-made files, the case index, the case
// count and its estimate.
#include "cases/case_reader.h"

#include <gtest/gtest.h>

#include <random>

#include "cases/case_decoder.h"
#include "core/constants.h"
#include "tests/case_files.h"

namespace kova_test {
namespace {

class CaseReadTest : public ReadFileTest {
 protected:
  void expectCase(int16_t h, std::int64_t i) {
    SCOPED_TRACE("case " + std::to_string(i));
    int16_t rc;
    std::vector<std::uint64_t> got = readCase(h, &rc);
    ASSERT_EQ(rc, RC_OK);
    EXPECT_EQ(got, expectedSlots(i));
  }
};

TEST_F(CaseReadTest, SequentialReadingGivesEveryCaseThenTheEnd) {
  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "compressed" : "uncompressed");
    CaseFileShape s;
    s.cases = 300;
    s.headerCount = 300;
    s.compressed = compressed;
    int16_t h = openRead(put(caseFile(s)));
    ASSERT_GE(h, 0);
    for (int i = 0; i < 300; ++i) expectCase(h, i);
    double v;
    VarHandle vh;
    ASSERT_EQ(KOVAGETVARHANDLE(h, "SMALL", &vh), RC_OK);
    EXPECT_EQ(KOVAGETVALUENUMERIC(h, vh, &v), RC_OK);
    EXPECT_EQ(v, caseValues(299).small);
    EXPECT_EQ(KOVAREADCASERECORD(h), RC_W_END_OF_DATA);
    EXPECT_EQ(ctx(h).reader.caseLoaded, 0);
    EXPECT_EQ(KOVAGETVALUENUMERIC(h, vh, &v), RC_NO_CASE_LOADED);
    EXPECT_EQ(KOVAREADCASERECORD(h), RC_W_END_OF_DATA);
    EXPECT_EQ(ctx(h).reader.seekState, nullptr);
    EXPECT_EQ(KOVACLOSEREAD(h), RC_OK);
  }
}

TEST_F(CaseReadTest, SequentialReadingAllocatesNothing) {
  for (bool compressed : {false, true}) {
    CaseFileShape s;
    s.cases = 5000;
    s.headerCount = 5000;
    s.compressed = compressed;
    int16_t h = openRead(put(caseFile(s)));
    ASSERT_GE(h, 0);
    kova::seam::resetAllocations();
    int n = 0;
    while (KOVAREADCASERECORD(h) == RC_OK) ++n;
    EXPECT_EQ(n, 5000);
    EXPECT_EQ(kova::seam::allocationCount(), 0);
    EXPECT_EQ(KOVACLOSEREAD(h), RC_OK);
  }
}

TEST_F(CaseReadTest, CompressedSeeksInAThousandCases) {
  CaseFileShape s;
  s.cases = 1000;
  s.headerCount = 1000;
  int16_t h = openRead(put(caseFile(s)));
  ASSERT_GE(h, 0);
  expectCase(h, 0);
  // The case that comes next anyway: nothing is built.
  EXPECT_EQ(KOVASEEKNEXTCASE(h, 1), RC_OK);
  EXPECT_EQ(ctx(h).reader.seekState, nullptr);
  expectCase(h, 1);

  EXPECT_EQ(KOVASEEKNEXTCASE(h, 999), RC_OK);
  ASSERT_NE(ctx(h).reader.seekState, nullptr);
  EXPECT_EQ(ctx(h).reader.seekState->step, 16);
  expectCase(h, 999);
  EXPECT_EQ(KOVAREADCASERECORD(h), RC_W_END_OF_DATA);
  EXPECT_EQ(KOVASEEKNEXTCASE(h, 3), RC_OK);
  expectCase(h, 3);
  expectCase(h, 4);
  EXPECT_EQ(KOVASEEKNEXTCASE(h, 1000), RC_OK);
  EXPECT_EQ(KOVAREADCASERECORD(h), RC_W_END_OF_DATA);
  EXPECT_EQ(KOVASEEKNEXTCASE(h, 5000), RC_OK);
  EXPECT_EQ(KOVAREADCASERECORD(h), RC_W_END_OF_DATA);
  EXPECT_EQ(ctx(h).currentCase, 5000);
  EXPECT_EQ(KOVASEEKNEXTCASE(h, 500), RC_OK);
  for (int i = 500; i < 540; ++i) expectCase(h, i);
  EXPECT_EQ(KOVASEEKNEXTCASE(h, 0), RC_OK);
  expectCase(h, 0);
  // A negative case number is refused by the next read, which does not
  // disturb later seeks.
  EXPECT_EQ(KOVASEEKNEXTCASE(h, -1), RC_OK);
  EXPECT_EQ(KOVAREADCASERECORD(h), RC_CASE_DATA_CORRUPT);
  EXPECT_EQ(KOVASEEKNEXTCASE(h, 998), RC_OK);
  expectCase(h, 998);
  EXPECT_EQ(KOVACLOSEREAD(h), RC_OK);
}

TEST_F(CaseReadTest, CompressedSeeksInThreeHundredThousandCases) {
  CaseFileShape s;
  s.cases = 300000;
  s.headerCount = 300000;
  int16_t h = openRead(put(caseFile(s)));
  ASSERT_GE(h, 0);
  EXPECT_EQ(KOVASEEKNEXTCASE(h, 123456), RC_OK);
  const kova::SeekState& ix = *ctx(h).reader.seekState;
  EXPECT_EQ(ix.step, 32);
  EXPECT_EQ(ix.firstPage->firstCase, 0);
  EXPECT_EQ(ix.firstPage->lastCase, 1023);
  expectCase(h, 123456);
  EXPECT_EQ(KOVASEEKNEXTCASE(h, 299999), RC_OK);
  expectCase(h, 299999);
  EXPECT_EQ(KOVAREADCASERECORD(h), RC_W_END_OF_DATA);
  // Every coarse entry is now known: any jump replays fewer than d cases.
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::int32_t> pick(0, 299999);
  for (int n = 0; n < 300; ++n) {
    std::int32_t k = pick(rng);
    ASSERT_EQ(KOVASEEKNEXTCASE(h, k), RC_OK);
    expectCase(h, k);
    EXPECT_LT(ctx(h).reader.seekState->lastReplay, 32);
    if (k < 299999) expectCase(h, k + 1);
    EXPECT_EQ(ctx(h).reader.seekState->lastReplay, 0);  // the next case is in the fine page
  }
  int pages = 0;
  for (const kova::CaseIndexPage* p = ix.firstPage; p != nullptr; p = p->nextPage) ++pages;
  EXPECT_EQ(pages, (300000 + 1023) / 1024);
  EXPECT_EQ(KOVACLOSEREAD(h), RC_OK);
}

TEST_F(CaseReadTest, SeekingWithoutAHeaderCountEstimatesFirst) {
  CaseFileShape s;
  s.cases = 700;
  s.headerCount = -1;
  int16_t h = openRead(put(caseFile(s)));
  ASSERT_GE(h, 0);
  EXPECT_EQ(KOVASEEKNEXTCASE(h, 650), RC_OK);
  EXPECT_GT(ctx(h).reader.estimatedCases, 0);
  expectCase(h, 650);
  EXPECT_EQ(KOVASEEKNEXTCASE(h, 10), RC_OK);
  expectCase(h, 10);
  EXPECT_EQ(KOVACLOSEREAD(h), RC_OK);
}

TEST_F(CaseReadTest, UncompressedSeeks) {
  CaseFileShape s;
  s.cases = 50;
  s.headerCount = 50;
  s.compressed = false;
  int16_t h = openRead(put(caseFile(s)));
  ASSERT_GE(h, 0);
  EXPECT_EQ(KOVASEEKNEXTCASE(h, 49), RC_OK);
  expectCase(h, 49);
  EXPECT_EQ(KOVAREADCASERECORD(h), RC_W_END_OF_DATA);
  EXPECT_EQ(KOVASEEKNEXTCASE(h, 7), RC_OK);
  expectCase(h, 7);
  expectCase(h, 8);
  EXPECT_EQ(KOVASEEKNEXTCASE(h, -1), RC_BAD_FILE);
  EXPECT_EQ(ctx(h).currentCase, -1);
  EXPECT_EQ(KOVACLOSEREAD(h), RC_OK);
}

TEST_F(CaseReadTest, EstimatesOfTheNumberOfCases) {
  // Compressed, fewer than 100 cases: the count is exact and kept.
  CaseFileShape s;
  s.cases = 50;
  s.headerCount = -1;
  int16_t h = openRead(put(caseFile(s)));
  ASSERT_GE(h, 0);
  expectCase(h, 0);
  int32_t n = -7;
  EXPECT_EQ(KOVAGETESTIMATEDNOFCASES(h, &n), RC_OK);
  EXPECT_EQ(n, 50);
  kova::seam::failFileOp(1, kova::seam::kOpAll);  // a second call must not read
  n = -7;
  EXPECT_EQ(KOVAGETESTIMATEDNOFCASES(h, &n), RC_OK);
  kova::seam::failFileOp(0);
  EXPECT_EQ(n, 50);
  expectCase(h, 1);  // the estimate left the decoder where it was
  EXPECT_EQ(KOVACLOSEREAD(h), RC_OK);

  // Compressed, 5000 cases of equal size: the estimate from the first 100
  // cases and the file size is exact.
  HeaderSpec hs;
  hs.compression = 1;
  hs.caseCount = -1;
  SysFile f;
  f.header(hs, 8);
  for (int i = 0; i < 8; ++i) f.var(0, "V" + std::to_string(i));
  f.intInfo().floatInfo().terminator();
  Compressor c;
  for (int i = 0; i < 5000 * 8; ++i) c.number(i + 0.5);
  f.b().append(c.finish());
  h = openRead(put(f.bytes()));
  ASSERT_GE(h, 0);
  EXPECT_EQ(KOVAGETESTIMATEDNOFCASES(h, &n), RC_OK);
  EXPECT_EQ(n, 5000);
  EXPECT_EQ(KOVACLOSEREAD(h), RC_OK);

  // A header count is taken as it is.
  s.headerCount = 12;
  h = openRead(put(caseFile(s)));
  EXPECT_EQ(KOVAGETESTIMATEDNOFCASES(h, &n), RC_OK);
  EXPECT_EQ(n, 12);
  EXPECT_EQ(KOVACLOSEREAD(h), RC_OK);
}

TEST_F(CaseReadTest, UncompressedEstimateIgnoresATrailingPartialCase) {
  HeaderSpec hs;
  hs.caseCount = -1;
  SysFile f;
  f.header(hs, 2).var(0, "A").var(0, "B").intInfo().terminator();
  for (int i = 0; i < 6; ++i) f.number(i);
  int16_t h = openRead(put(f.bytes()));
  ASSERT_GE(h, 0);
  int32_t n = 0;
  EXPECT_EQ(KOVAGETESTIMATEDNOFCASES(h, &n), RC_OK);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(KOVACLOSEREAD(h), RC_OK);

  f.b().zeros(12);  // less than one case of 16 bytes
  h = openRead(put(f.bytes()));
  ASSERT_GE(h, 0);
  EXPECT_EQ(KOVAGETESTIMATEDNOFCASES(h, &n), RC_OK);
  EXPECT_EQ(n, 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(KOVAREADCASERECORD(h), RC_OK);
  EXPECT_EQ(KOVAREADCASERECORD(h), RC_READ_FAILED);
  EXPECT_EQ(ctx(h).reader.caseLoaded, 0);
  EXPECT_EQ(ctx(h).currentCase, 3);
  EXPECT_EQ(KOVACLOSEREAD(h), RC_OK);
}

TEST_F(CaseReadTest, OppositeByteOrderGivesTheSameValues) {
  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "compressed" : "uncompressed");
    CaseFileShape s;
    s.cases = 40;
    s.headerCount = 40;
    s.compressed = compressed;
    s.swap = true;
    int16_t h = openRead(put(caseFile(s)));
    ASSERT_GE(h, 0);
    EXPECT_EQ(ctx(h).header.swapBytes, 1);
    EXPECT_EQ(ctx(h).header.caseCount, 40);
    for (int i = 0; i < 40; ++i) expectCase(h, i);
    EXPECT_EQ(KOVAREADCASERECORD(h), RC_W_END_OF_DATA);
    EXPECT_EQ(KOVASEEKNEXTCASE(h, 21), RC_OK);
    expectCase(h, 21);
    EXPECT_EQ(KOVACLOSEREAD(h), RC_OK);
  }
}

// A file whose 7/4 names another system-missing value: that value comes in
// as ours, in numeric slots only.
TEST_F(CaseReadTest, ForeignSystemMissingValueIsTranslated) {
  const std::uint64_t other = 0xFFEFFFFFFFFFFFFEull;
  const std::uint64_t ours = kMachineSysmis;
  std::uint64_t otherAsText = other;
  std::string otherBytes(reinterpret_cast<const char*>(&otherAsText), 8);
  for (bool swap : {false, true})
    for (bool compressed : {false, true}) {
      SCOPED_TRACE(std::string(compressed ? "compressed" : "uncompressed") + (swap ? ", swapped" : ""));
      HeaderSpec hs;
      hs.compression = compressed;
      hs.caseCount = 2;
      SysFile f(swap);
      f.header(hs, 3).var(0, "A").var(0, "B").var(8, "S").intInfo().floatInfo(other).terminator();
      if (compressed) {
        Compressor c(swap, other);
        c.number(fromBits(other));  // code 255
        c.number(2.5);
        c.text(otherBytes);         // the same bytes in a string slot
        c.number(1);
        c.number(fromBits(ours));   // our value is an ordinary number there
        c.text("x");
        f.b().append(c.finish());
      } else {
        f.bits(other).number(2.5);
        f.b().raw(otherBytes.data(), 8);
        f.number(1).bits(ours).text8("x");
      }
      int16_t h = openRead(put(f.bytes()));
      ASSERT_GE(h, 0);
      EXPECT_EQ(kova::bitsOfDouble(ctx(h).header.sysmisValue), other);
      int16_t rc;
      std::vector<std::uint64_t> c0 = readCase(h, &rc);
      ASSERT_EQ(rc, RC_OK);
      EXPECT_EQ(c0, (std::vector<std::uint64_t>{ours, bitsOf(2.5), otherAsText}));
      std::vector<std::uint64_t> c1 = readCase(h, &rc);
      ASSERT_EQ(rc, RC_OK);
      EXPECT_EQ(c1, (std::vector<std::uint64_t>{bitsOf(1), ours, textBits("x")}));
      EXPECT_EQ(KOVACLOSEREAD(h), RC_OK);
    }
}

TEST_F(CaseReadTest, CaseCountsByMode) {
  CaseFileShape s;
  s.cases = 3;
  s.headerCount = -1;
  std::string path = put(caseFile(s));
  int16_t h = openRead(path);
  int32_t n = 99;
  EXPECT_EQ(KOVAGETNUMBEROFCASES(h, &n), RC_OK);
  EXPECT_EQ(n, -1);
  EXPECT_EQ(KOVACLOSEREAD(h), RC_OK);
  n = 99;
  EXPECT_EQ(KOVAGETNUMBEROFCASES(h, &n), RC_BAD_HANDLE);
  EXPECT_EQ(n, 0);
  n = 99;
  EXPECT_EQ(KOVAGETNUMBEROFCASES(-1, &n), RC_BAD_HANDLE);
  EXPECT_EQ(n, 0);

  int16_t w = -1;
  ASSERT_EQ(KOVAOPENWRITE(dir_.path("w.kov").c_str(), &w), RC_OK);
  n = 99;
  EXPECT_EQ(KOVAGETNUMBEROFCASES(w, &n), RC_OK);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(KOVAREADCASERECORD(w), RC_NOT_READ_MODE);
  EXPECT_EQ(KOVASEEKNEXTCASE(w, 1), RC_NOT_READ_MODE);
  EXPECT_EQ(KOVAGETESTIMATEDNOFCASES(w, &n), RC_NOT_READ_MODE);
  EXPECT_EQ(KOVACLOSEREAD(w), RC_NOT_READ_MODE);
  forceClose(w);

  int16_t a = -1;
  ASSERT_EQ(KOVAOPENAPPEND(path.c_str(), &a), RC_OK);
  EXPECT_EQ(KOVAGETNUMBEROFCASES(a, &n), RC_OK);
  EXPECT_EQ(n, 3);  // counted from the data, not taken from the header
  EXPECT_EQ(KOVAREADCASERECORD(a), RC_NOT_READ_MODE);
  EXPECT_EQ(KOVAWHOLECASEIN(a, nullptr), RC_NOT_READ_MODE);
  EXPECT_EQ(KOVASEEKNEXTCASE(a, 1), RC_NOT_READ_MODE);
  EXPECT_EQ(KOVAGETESTIMATEDNOFCASES(a, &n), RC_NOT_READ_MODE);
  EXPECT_EQ(KOVACLOSEREAD(a), RC_NOT_READ_MODE);
  EXPECT_EQ(KOVACLOSEAPPEND(a), RC_OK);
  EXPECT_EQ(openHandles(), 0);
}

TEST_F(CaseReadTest, FailedReadsOfCasesAreReported) {
  CaseFileShape s;
  s.cases = 30;
  s.headerCount = 30;
  for (bool compressed : {false, true}) {
    s.compressed = compressed;
    int16_t h = openRead(put(caseFile(s)));
    ASSERT_GE(h, 0);
    kova::seam::failFileOp(1, kova::seam::kOpRead);
    int16_t rc = KOVAREADCASERECORD(h);
    kova::seam::failFileOp(0);
    // Nothing could be read before the end of the file: a failure, not the end.
    EXPECT_EQ(rc, RC_READ_FAILED);
    EXPECT_EQ(ctx(h).reader.caseLoaded, 0);
    EXPECT_EQ(ctx(h).currentCase, 0);
    expectCase(h, 0);  // the next try reads normally
    EXPECT_EQ(KOVACLOSEREAD(h), RC_OK);
  }
}


// A compressed file of three numeric variables whose every value is a data
// item: a read that fails part way leaves the decoder among 8-byte items.
Bytes itemOnlyFile(int cases) {
  HeaderSpec h;
  h.compression = 1;
  h.caseCount = cases;
  SysFile f;
  f.header(h, 3).var(0, "A").var(0, "B").var(0, "C").intInfo().floatInfo().terminator();
  Compressor c;
  for (int i = 0; i < cases; ++i)
    for (int k = 0; k < 3; ++k) c.number(i * 3 + k + 0.5);
  f.b().append(c.finish());
  return f.bytes();
}

std::vector<std::uint64_t> itemOnlySlots(std::int64_t i) {
  return {bitsOf(static_cast<double>(i * 3) + 0.5), bitsOf(static_cast<double>(i * 3 + 1) + 0.5),
          bitsOf(static_cast<double>(i * 3 + 2) + 0.5)};
}

// Every read is tried with the next file read failing. Where that read is
// needed, the case fails part way through its codes; the retry -- with or
// without a seek to the same case -- must give that very case from its start.
TEST_F(CaseReadTest, RetryAfterAFailedCompressedReadGivesTheSameCase) {
  CaseFileShape mixed;
  mixed.cases = 3000;
  mixed.headerCount = 3000;
  struct Row {
    const char* what;
    Bytes file;
    int cases;
    std::vector<std::uint64_t> (*expect)(std::int64_t);
  } rows[] = {
      {"codes and items", caseFile(mixed), 3000, expectedSlots},
      {"items only", itemOnlyFile(2000), 2000, itemOnlySlots},
  };
  enum Mode { kPlainRetry, kSeekBeforeRetry, kThroughTheIndex };
  const char* const modeNames[] = {"plain retry", "seek before the retry", "through the index"};
  for (const Row& row : rows) {
    for (Mode mode : {kPlainRetry, kSeekBeforeRetry, kThroughTheIndex}) {
      SCOPED_TRACE(std::string(row.what) + ", " + modeNames[mode]);
      const bool seekFirst = mode != kPlainRetry;
      int16_t h = openRead(put(row.file));
      ASSERT_GE(h, 0);
      if (mode == kThroughTheIndex) {
        ASSERT_EQ(KOVASEEKNEXTCASE(h, 1), RC_OK);  // builds the index
        ASSERT_EQ(KOVASEEKNEXTCASE(h, 0), RC_OK);
        ASSERT_NE(ctx(h).reader.seekState, nullptr);
      }
      int failures = 0;
      bool injected = false;
      for (int i = 0; i < row.cases; ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        kova::seam::failFileOp(1, kova::seam::kOpRead);
        int16_t rc;
        std::vector<std::uint64_t> got = readCase(h, &rc);
        if (kova::seam::fileOpCount() > 0) injected = true;
        kova::seam::failFileOp(0);
        // A failed read-ahead may not be needed by this case: it fails
        // the case that needs the bytes, in this call or a later one.
        if (rc != RC_OK) {
          ASSERT_TRUE(injected);
          injected = false;
          ASSERT_EQ(rc, RC_READ_FAILED);
          ++failures;
          EXPECT_EQ(ctx(h).currentCase, i);
          if (seekFirst) {
            ASSERT_EQ(KOVASEEKNEXTCASE(h, i), RC_OK);
          }
          got = readCase(h, &rc);
        }
        ASSERT_EQ(rc, RC_OK);
        ASSERT_EQ(got, row.expect(i));
      }
      EXPECT_GE(failures, 3);  // the file spans several read-ahead buffers
      EXPECT_EQ(KOVAREADCASERECORD(h), RC_W_END_OF_DATA);
      EXPECT_EQ(KOVACLOSEREAD(h), RC_OK);
    }
  }
}

// After a failed seek the stream does not stand at the case asked for: the
// next read must not hand out the case it happens to stand at.
TEST_F(CaseReadTest, AReadAfterAFailedSeekNeverGivesAnotherCase) {
  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "compressed" : "uncompressed");
    CaseFileShape s;
    s.cases = 50;
    s.headerCount = 50;
    s.compressed = compressed;
    int16_t h = openRead(put(caseFile(s)));
    ASSERT_GE(h, 0);
    for (int i = 0; i < 4; ++i) expectCase(h, i);
    // A negative case number.
    EXPECT_EQ(KOVASEEKNEXTCASE(h, -1), compressed ? RC_OK : RC_BAD_FILE);
    EXPECT_EQ(KOVAREADCASERECORD(h), RC_CASE_DATA_CORRUPT);
    EXPECT_EQ(KOVAREADCASERECORD(h), RC_CASE_DATA_CORRUPT);
    EXPECT_EQ(ctx(h).currentCase, -1);
    EXPECT_EQ(KOVASEEKNEXTCASE(h, 0), RC_OK);
    expectCase(h, 0);
    expectCase(h, 1);
    if (!compressed) {
      // A seek the stream refuses: the read positions the stream itself.
      kova::seam::failFileOp(1, kova::seam::kOpSeek);
      EXPECT_EQ(KOVASEEKNEXTCASE(h, 20), RC_BAD_FILE);
      kova::seam::failFileOp(0);
      EXPECT_EQ(ctx(h).currentCase, 20);
      expectCase(h, 20);
      expectCase(h, 21);
    }
    EXPECT_EQ(KOVACLOSEREAD(h), RC_OK);
  }
}

// A compressed seek whose case count could not be found builds no index;
// the next read must still give the case asked for, not the next one in the
// data.
TEST_F(CaseReadTest, AReadAfterAFailedCompressedSeekGivesTheCaseAskedFor) {
  CaseFileShape s;
  s.cases = 300;
  s.headerCount = -1;
  int16_t h = openRead(put(caseFile(s)));
  ASSERT_GE(h, 0);
  expectCase(h, 0);
  kova::seam::failFileOp(1, kova::seam::kOpRead);
  EXPECT_EQ(KOVASEEKNEXTCASE(h, 250), RC_READ_FAILED);
  kova::seam::failFileOp(0);
  EXPECT_EQ(ctx(h).reader.seekState, nullptr);
  EXPECT_EQ(ctx(h).currentCase, 250);
  expectCase(h, 250);
  expectCase(h, 251);
  EXPECT_EQ(KOVASEEKNEXTCASE(h, 1), RC_OK);
  expectCase(h, 1);
  // When the read cannot find the case either, it fails and changes nothing.
  EXPECT_EQ(KOVACLOSEREAD(h), RC_OK);
  h = openRead(put(caseFile(s)));
  ASSERT_GE(h, 0);
  expectCase(h, 0);
  kova::seam::failFileOp(1, kova::seam::kOpRead);
  EXPECT_EQ(KOVASEEKNEXTCASE(h, 250), RC_READ_FAILED);
  kova::seam::failFileOp(1, kova::seam::kOpRead);
  EXPECT_EQ(KOVAREADCASERECORD(h), RC_READ_FAILED);
  kova::seam::failFileOp(0);
  EXPECT_EQ(ctx(h).currentCase, 250);
  expectCase(h, 250);
  EXPECT_EQ(KOVACLOSEREAD(h), RC_OK);
}

}  // namespace
}  // namespace kova_test

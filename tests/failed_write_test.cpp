// Case data written while the file cannot grow: a process whose file-size
// limit is lowered below what the cases need, then raised again, keeps
// committing and closes. Whatever the commits and the close reported, the
// file must never hold a case in the wrong place, and its header must never
// count a case that is not in it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "kovaio16.h"
#include "platform/file.h"
#include "tests/fork_support.h"
#include "tests/handle_support.h"
#include "tests/test_support.h"

namespace {

// The case data must span many stream buffers.
constexpr int kScale = static_cast<int>(kova::kStreamBufferSize / 8192);
constexpr int kCases = 8000 * kScale;
constexpr int kLowerAt = 1000 * kScale;  // the limit is lowered before this commit
constexpr int kFailuresBefore = 3;  // failed commits before it is raised again

// What the writing child reports through shared memory.
struct ChildReport {
  int16_t commit[kCases];
  int16_t close;
  int raisedAt;  // the first commit after the limit was raised again, -1 never
};

double numberOf(int i) { return i * 1.5 + 0.25; }  // stored as a data item
std::string textOf(int i) { return "case " + std::to_string(i); }
std::string padded16(std::string t) {
  t.resize(16, ' ');
  return t;
}

// The child: writes kCases cases of X (small integers), Y (numbers) and
// S (16 characters); before commit kLowerAt the file may grow by three
// stream buffers and a part of one, and once kFailuresBefore commits have
// failed the limit goes back to what it was.
int writeUnderLimit(const std::string& path, int16_t compression, ChildReport* rep) {
  signal(SIGXFSZ, SIG_IGN);  // a write beyond the limit fails with EFBIG instead
  rlimit old;
  if (getrlimit(RLIMIT_FSIZE, &old) != 0) return 10;
  int16_t h = -1;
  if (KOVAOPENWRITE(path.c_str(), &h) != RC_OK) return 11;
  if (KOVASETVARNAME(h, "X", 0) != RC_OK || KOVASETVARNAME(h, "Y", 0) != RC_OK ||
      KOVASETVARNAME(h, "S", 16) != RC_OK || KOVASETCOMPRESSION(h, compression) != RC_OK ||
      KOVACOMMITHEADER(h) != RC_OK)
    return 12;
  VarHandle x, y, s;
  if (KOVAGETVARHANDLE(h, "X", &x) != RC_OK || KOVAGETVARHANDLE(h, "Y", &y) != RC_OK ||
      KOVAGETVARHANDLE(h, "S", &s) != RC_OK)
    return 13;
  int failures = 0;
  bool lowered = false;
  rep->raisedAt = -1;
  for (int i = 0; i < kCases; ++i) {
    if (i == kLowerAt) {
      struct stat st;
      if (stat(path.c_str(), &st) != 0) return 14;
      rlimit low = old;
      low.rlim_cur = static_cast<rlim_t>(st.st_size) + 3 * kova::kStreamBufferSize + 1234;
      if (setrlimit(RLIMIT_FSIZE, &low) != 0) return 15;
      lowered = true;
    }
    if (KOVASETVALUENUMERIC(h, x, i % 100) != RC_OK || KOVASETVALUENUMERIC(h, y, numberOf(i)) != RC_OK ||
        KOVASETVALUECHAR(h, s, textOf(i).c_str()) != RC_OK)
      return 16;
    rep->commit[i] = KOVACOMMITCASERECORD(h);
    if (rep->commit[i] != RC_OK && lowered && ++failures == kFailuresBefore) {
      if (setrlimit(RLIMIT_FSIZE, &old) != 0) return 17;
      lowered = false;
      rep->raisedAt = i + 1;
    }
  }
  if (lowered && setrlimit(RLIMIT_FSIZE, &old) != 0) return 17;
  rep->close = KOVACLOSEWRITE(h);
  return 0;
}

class FileSizeLimit : public ::testing::TestWithParam<int16_t> {};

TEST_P(FileSizeLimit, CommitsThatFailNeverShiftLaterCases) {
  kova_test::TempDir dir;
  kova_test::CloseAllOnExit guard;
  const std::string path = dir.path("limited.kov");
  void* shared = mmap(nullptr, sizeof(ChildReport), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  ChildReport* rep = static_cast<ChildReport*>(shared);
  std::memset(rep, 0, sizeof *rep);
  ASSERT_EQ(kova_test::inChild([&] { return writeUnderLimit(path, GetParam(), rep); }), 0);

  std::vector<int> okCases;  // the cases whose commit returned RC_OK, in order
  int failed = 0;
  for (int i = 0; i < kCases; ++i) {
    if (rep->commit[i] == RC_OK)
      okCases.push_back(i);
    else
      ++failed;
    EXPECT_TRUE(rep->commit[i] == RC_OK || rep->commit[i] == RC_WRITE_FAILED) << "commit " << i;
  }
  const int16_t closeRc = rep->close;
  const int raisedAt = rep->raisedAt;
  munmap(shared, sizeof(ChildReport));
  ASSERT_GE(failed, kFailuresBefore) << "the limit made no commit fail";
  ASSERT_GT(raisedAt, 0);
  ASSERT_LT(raisedAt, kCases) << "no commit after the limit was raised again";

  int16_t h = -1;
  ASSERT_EQ(KOVAOPENREAD(path.c_str(), &h), RC_OK);
  int32_t counted = -1;
  ASSERT_EQ(KOVAGETNUMBEROFCASES(h, &counted), RC_OK);
  VarHandle x, y, s;
  ASSERT_EQ(KOVAGETVARHANDLE(h, "X", &x), RC_OK);
  ASSERT_EQ(KOVAGETVARHANDLE(h, "Y", &y), RC_OK);
  ASSERT_EQ(KOVAGETVARHANDLE(h, "S", &s), RC_OK);
  int read = 0, wrong = 0;
  int16_t last = RC_OK;
  while ((last = KOVAREADCASERECORD(h)) == RC_OK) {
    ASSERT_LT(read, static_cast<int>(okCases.size())) << "more cases in the file than commits succeeded";
    const int want = okCases[read];
    double dx = 0, dy = 0;
    char text[17] = "";
    ASSERT_EQ(KOVAGETVALUENUMERIC(h, x, &dx), RC_OK);
    ASSERT_EQ(KOVAGETVALUENUMERIC(h, y, &dy), RC_OK);
    ASSERT_EQ(KOVAGETVALUECHAR(h, s, text, sizeof text), RC_OK);
    if (dx != want % 100 || dy != numberOf(want) || std::string(text) != padded16(textOf(want))) {
      if (wrong++ == 0) ADD_FAILURE() << "case " << read << " of the file is not case " << want;
    }
    ++read;
  }
  EXPECT_EQ(KOVACLOSEREAD(h), RC_OK);
  EXPECT_EQ(wrong, 0) << "wrong cases among the " << read << " read";

  if (closeRc == RC_OK) {
    // A close that reports success promises every case whose commit did.
    EXPECT_EQ(last, RC_W_END_OF_DATA);
    EXPECT_EQ(read, static_cast<int>(okCases.size()));
    EXPECT_EQ(counted, static_cast<int32_t>(okCases.size()));
  } else {
    EXPECT_EQ(closeRc, RC_WRITE_FAILED);
    EXPECT_LE(counted, read) << "the header counts cases that are not in the file";
    // Everything written before the limit was lowered fitted and is kept.
    EXPECT_GE(counted, kLowerAt);
  }
}

INSTANTIATE_TEST_SUITE_P(Compression, FileSizeLimit, ::testing::Values(int16_t{0}, int16_t{1}),
                         [](const ::testing::TestParamInfo<int16_t>& i) {
                           return i.param ? "Compressed" : "Uncompressed";
                         });

}  // namespace

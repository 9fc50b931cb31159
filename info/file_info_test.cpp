/*
 * Drives the KOVA* calls for the file label, compression switch, system text, time stamp, release
 * values and numeric constants, mostly through the public interface. The FileInfo tests share a
 * fixture that opens a new file for writing before each test and drops its handle afterwards. The
 * time stamp tests fix the clock and TZ before opening, because both are process-wide and the
 * stamp is taken at the open. The read tests write or build a file first and then query it through
 * a read handle.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <limits>
#include <ctime>
#include <string>

#include "core/constants.h"
#include "kovaio16.h"
#include "platform/clock.h"
#include "platform/memory.h"
#include "tests/handle_support.h"
#include "tests/sysfile_builder.h"
#include "tests/test_support.h"

namespace {

using kova_test::CloseAllOnExit;
using kova_test::forceClose;
using kova_test::TempDir;

// Each test gets its own directory and write handle. TearDown runs before the members are
// destroyed, so the handle is gone before dir is. It also runs when the ASSERT in SetUp fails.
class FileInfo : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(KOVAOPENWRITE(dir.path("f.kova").c_str(), &h), RC_OK); }
  void TearDown() override { forceClose(h); }
  TempDir dir;
  int16_t h = -1;
};

TEST_F(FileInfo, NewFileDefaults) {
  char sys[41];
  // Output buffers are filled with 'x' first, so a terminating NUL that is not written shows up as
  // a mismatch instead of being hidden by an old zero byte.
  std::memset(sys, 'x', sizeof sys);
  EXPECT_EQ(KOVAGETSYSTEMSTRING(h, sys), RC_OK);
  // While the file is being written the text has its bare 35 characters; read back from disk it is
  // padded to 40, as ValuesFromTheFile expects.
  EXPECT_STREQ(sys, "MS WINDOWS Release 7.5 KOVAIO16.DLL");
  char id[65];
  std::memset(id, 'x', sizeof id);
  EXPECT_EQ(KOVAGETIDSTRING(h, id), RC_OK);
  EXPECT_STREQ(id, "");
  // 9 is neither switch value, so a query that leaves comp alone cannot pass.
  int16_t comp = 9;
  EXPECT_EQ(KOVAGETCOMPRESSION(h, &comp), RC_OK);
  EXPECT_EQ(comp, 0);
  int16_t rel[8] = {};
  EXPECT_EQ(KOVAGETRELEASEINFO(h, rel), RC_OK);
  const int16_t want[8] = {7, 5, 0, 720, 1, 1, 2, 2};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(rel[i], want[i]) << i;
}

TEST_F(FileInfo, IdStringAtAndBeyondItsLength) {
  std::string s64(64, 'a');
  // Distinct first and last characters expose a copy that is shifted by one or loses an end.
  s64[0] = 'S';
  s64[63] = 'E';
  EXPECT_EQ(KOVASETIDSTRING(h, s64.c_str()), RC_OK);
  char id[65];
  EXPECT_EQ(KOVAGETIDSTRING(h, id), RC_OK);
  EXPECT_EQ(std::string(id), s64);

  // One character over the limit: the Z is dropped and the other 64 are stored, so the return code
  // is a warning and not a refusal.
  std::string s65 = s64 + "Z";
  EXPECT_EQ(KOVASETIDSTRING(h, s65.c_str()), RC_W_ID_TRUNCATED);
  // The expected text equals the previous result, so the buffer is spoiled first; otherwise a
  // query that wrote nothing would pass.
  std::memset(id, 'x', sizeof id);
  EXPECT_EQ(KOVAGETIDSTRING(h, id), RC_OK);
  EXPECT_EQ(std::string(id), s64);

  std::string longer(300, 'q');
  EXPECT_EQ(KOVASETIDSTRING(h, longer.c_str()), RC_W_ID_TRUNCATED);
  EXPECT_EQ(KOVAGETIDSTRING(h, id), RC_OK);
  EXPECT_EQ(std::string(id), std::string(64, 'q'));

  // A shorter label replaces a longer one completely.
  EXPECT_EQ(KOVASETIDSTRING(h, "short"), RC_OK);
  EXPECT_EQ(KOVAGETIDSTRING(h, id), RC_OK);
  EXPECT_STREQ(id, "short");
  EXPECT_EQ(KOVASETIDSTRING(h, ""), RC_OK);
  EXPECT_EQ(KOVAGETIDSTRING(h, id), RC_OK);
  EXPECT_STREQ(id, "");
}

TEST_F(FileInfo, CompressionSwitch) {
  int16_t comp = -1;
  EXPECT_EQ(KOVASETCOMPRESSION(h, 1), RC_OK);
  EXPECT_EQ(KOVAGETCOMPRESSION(h, &comp), RC_OK);
  EXPECT_EQ(comp, 1);
  // The switch stands at 1 during the refusals, so a setter that fell back to 0 on bad input would
  // be noticed.
  for (int16_t bad : {2, -1, 32767, -32768}) {
    EXPECT_EQ(KOVASETCOMPRESSION(h, bad), RC_BAD_COMPRESSION_SWITCH) << bad;
    EXPECT_EQ(KOVAGETCOMPRESSION(h, &comp), RC_OK);
    EXPECT_EQ(comp, 1) << bad;
  }
  EXPECT_EQ(KOVASETCOMPRESSION(h, 0), RC_OK);
  EXPECT_EQ(KOVAGETCOMPRESSION(h, &comp), RC_OK);
  EXPECT_EQ(comp, 0);
}

TEST_F(FileInfo, ReleaseInfoIsLow16BitsAndNeedsTheRecord) {
  // The test goes to the context behind the handle to plant values directly in the header.
  kova::FileContext* ctx = kova::contextAt(h);
  ASSERT_NE(ctx, nullptr);
  ctx->header.intInfo[0] = 70000;  // a large value from a file's 7/3 record
  ctx->header.intInfo[1] = -1;
  ctx->header.intInfo[2] = 0x12345678;
  int16_t rel[8] = {};
  EXPECT_EQ(KOVAGETRELEASEINFO(h, rel), RC_OK);
  // 70000 - 65536 = 4464: the high half is dropped, not clamped to 32767. rel[3] further down
  // still has the 720 of a new file.
  EXPECT_EQ(rel[0], 4464);
  EXPECT_EQ(rel[1], -1);
  EXPECT_EQ(rel[2], 0x5678);
  EXPECT_EQ(rel[3], 720);

  // A file read without record 7/3.
  kova::freeBlock(ctx->header.intInfo);
  // The null pointer is what marks the record as absent; with the freed pointer left in place the
  // next query would read released memory.
  ctx->header.intInfo = nullptr;
  int16_t keep[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  EXPECT_EQ(KOVAGETRELEASEINFO(h, keep), RC_INT_INFO_MISSING);
  for (int16_t v : keep) EXPECT_EQ(v, 9);
}

TEST_F(FileInfo, SettersRefusedAfterTheCommit) {
  ASSERT_EQ(KOVASETIDSTRING(h, "before"), RC_OK);
  ASSERT_EQ(KOVASETVARNAME(h, "X", 0), RC_OK);
  ASSERT_EQ(KOVACOMMITHEADER(h), RC_OK);
  EXPECT_EQ(KOVASETIDSTRING(h, "after"), RC_HEADER_COMMITTED);
  EXPECT_EQ(KOVASETCOMPRESSION(h, 1), RC_HEADER_COMMITTED);
  // Queries still work and show nothing changed.
  char id[65];
  EXPECT_EQ(KOVAGETIDSTRING(h, id), RC_OK);
  EXPECT_STREQ(id, "before");
  int16_t comp = -1;
  EXPECT_EQ(KOVAGETCOMPRESSION(h, &comp), RC_OK);
  EXPECT_EQ(comp, 0);
  // The handle is closed properly here, and TearDown still calls forceClose on it, so that helper
  // has to accept a handle already closed.
  EXPECT_EQ(KOVACLOSEWRITE(h), RC_OK);
}

// The time stamp of a new file is the local time of its open.
TEST(TimeStamp, LocalTimeOfTheOpen) {
  TempDir dir;
  CloseAllOnExit closer;
  // POSIX TZ strings count hours west of UTC as positive, so XST-3 lies east (14 + 3 = 17) and
  // YST10 west (14 - 10 = 4). ZST-11 gives 25 o'clock, which is 01 on the next day.
  struct Zone {
    const char* tz;
    const char* date;
    const char* time;
  } zones[] = {
      {"UTC0", "05 Jan 96", "14:03:09"},
      {"XST-3", "05 Jan 96", "17:03:09"},   // three hours east
      {"YST10", "05 Jan 96", "04:03:09"},   // ten hours west
      {"ZST-11", "06 Jan 96", "01:03:09"},  // past midnight
  };
  const std::time_t t = 820850589;  // 1996-01-05 14:03:09 UTC
  kova::seam::setClock(t);
  for (const Zone& z : zones) {
    setenv("TZ", z.tz, 1);
    // Needed after each change of TZ: conversions such as localtime_r are not required to look at
    // the variable again by themselves.
    tzset();
    int16_t h = -1;
    // A fresh open for each zone, since the stamp belongs to the open and not to the query.
    ASSERT_EQ(KOVAOPENWRITE(dir.path("t.kova").c_str(), &h), RC_OK);
    char date[10], time[9];
    std::memset(date, 'x', sizeof date);
    std::memset(time, 'x', sizeof time);
    EXPECT_EQ(KOVAGETTIMESTAMP(h, date, time), RC_OK);
    EXPECT_STREQ(date, z.date) << z.tz;
    EXPECT_STREQ(time, z.time) << z.tz;
    forceClose(h);
  }
  // Later years keep two digits, with a leading zero.
  setenv("TZ", "UTC0", 1);
  tzset();
  kova::seam::setClock(1120000000);  // 2005-06-28 23:06:40 UTC
  int16_t h = -1;
  ASSERT_EQ(KOVAOPENWRITE(dir.path("t.kova").c_str(), &h), RC_OK);
  char date[10], time[9];
  EXPECT_EQ(KOVAGETTIMESTAMP(h, date, time), RC_OK);
  EXPECT_STREQ(date, "28 Jun 05");
  EXPECT_STREQ(time, "23:06:40");
  forceClose(h);
  // The fixed clock and the zone outlive this test, so both are undone here; the next test depends
  // on the real clock.
  kova::seam::setClock(-1);
  unsetenv("TZ");
  tzset();
}

TEST(TimeStamp, FormOfTheRealClock) {
  TempDir dir;
  int16_t h = -1;
  ASSERT_EQ(KOVAOPENWRITE(dir.path("t.kova").c_str(), &h), RC_OK);
  char date[10], time[9];
  EXPECT_EQ(KOVAGETTIMESTAMP(h, date, time), RC_OK);
  forceClose(h);
  // The lengths are asserted, not just expected, because the checks below index into both texts.
  ASSERT_EQ(std::strlen(date), 9u);
  ASSERT_EQ(std::strlen(time), 8u);
  static const char* const months = "JanFebMarAprMayJunJulAugSepOctNovDec";
  EXPECT_NE(std::strstr(months, std::string(date + 3, 3).c_str()), nullptr) << date;
  for (int i : {0, 1, 7, 8}) EXPECT_TRUE(date[i] >= '0' && date[i] <= '9') << date;
  EXPECT_TRUE(date[2] == ' ' && date[6] == ' ') << date;
  for (int i : {0, 1, 3, 4, 6, 7}) EXPECT_TRUE(time[i] >= '0' && time[i] <= '9') << time;
  EXPECT_TRUE(time[2] == ':' && time[5] == ':') << time;
}

// What a file written here reports once it is read back.
TEST(FileInfoRead, ValuesFromTheFile) {
  TempDir dir;
  CloseAllOnExit closer;
  std::string p = dir.path("r.kova");
  kova::seam::setClock(820850589);  // 1996-01-05 14:03:09 UTC
  setenv("TZ", "UTC0", 1);
  tzset();
  int16_t h = -1;
  ASSERT_EQ(KOVAOPENWRITE(p.c_str(), &h), RC_OK);
  // The fixed clock is needed only for the open; the stamp read back later is still the one taken
  // there.
  kova::seam::setClock(-1);
  ASSERT_EQ(KOVASETIDSTRING(h, "a label"), RC_OK);
  ASSERT_EQ(KOVASETCOMPRESSION(h, 1), RC_OK);
  ASSERT_EQ(KOVASETVARNAME(h, "X", 0), RC_OK);
  ASSERT_EQ(KOVACOMMITHEADER(h), RC_OK);
  ASSERT_EQ(KOVACLOSEWRITE(h), RC_OK);

  ASSERT_EQ(KOVAOPENREAD(p.c_str(), &h), RC_OK);
  char sys[41], id[65], date[10], time[9];
  EXPECT_EQ(KOVAGETSYSTEMSTRING(h, sys), RC_OK);
  EXPECT_EQ(std::string(sys), "MS WINDOWS Release 7.5 KOVAIO16.DLL     ");
  EXPECT_EQ(KOVAGETIDSTRING(h, id), RC_OK);
  // The file's label field is 64 wide, so the 7 characters come back with 57 blanks; the reading
  // side does not trim them.
  EXPECT_EQ(std::string(id), "a label" + std::string(57, ' '));
  EXPECT_EQ(KOVAGETTIMESTAMP(h, date, time), RC_OK);
  EXPECT_STREQ(date, "05 Jan 96");
  EXPECT_STREQ(time, "14:03:09");
  int16_t comp = -1;
  EXPECT_EQ(KOVAGETCOMPRESSION(h, &comp), RC_OK);
  EXPECT_EQ(comp, 1);
  int16_t rel[8] = {};
  EXPECT_EQ(KOVAGETRELEASEINFO(h, rel), RC_OK);
  const int16_t want[8] = {7, 5, 0, 720, 1, 1, 2, 2};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(rel[i], want[i]) << i;
  // The setters refuse a read handle for its mode.
  EXPECT_EQ(KOVASETIDSTRING(h, "x"), RC_NOT_WRITE_MODE);
  EXPECT_EQ(KOVASETCOMPRESSION(h, 0), RC_NOT_WRITE_MODE);
  EXPECT_EQ(KOVACLOSEREAD(h), RC_OK);
  unsetenv("TZ");
  tzset();
}

// A read handle reports the file's date and time fields as they are, blanks
// and unusual text included.
TEST(FileInfoRead, TimeStampFieldsAreTakenAsTheyAre) {
  TempDir dir;
  CloseAllOnExit closer;
  struct Stamp {
    const char* date;
    const char* time;
  } stamps[] = {{"         ", "        "}, {"1996-1-5 ", "2pm     "}, {" 5 Jan 96", " 14:03  "}};
  for (const Stamp& s : stamps) {
    kova_test::HeaderSpec hs;
    hs.date = s.date;
    hs.time = s.time;
    kova_test::SysFile f;
    // The file is assembled record by record, because a file made by the writer would carry a
    // well-formed stamp.
    f.header(hs, 1).var(0, "X").intInfo().floatInfo().terminator();
    std::string p = dir.path("stamp.kova");
    kova_test::writeFile(p, f.bytes());
    int16_t h = -1;
    ASSERT_EQ(KOVAOPENREAD(p.c_str(), &h), RC_OK);
    char date[10], time[9];
    std::memset(date, 'x', sizeof date);
    std::memset(time, 'x', sizeof time);
    EXPECT_EQ(KOVAGETTIMESTAMP(h, date, time), RC_OK);
    // Compares all 10 bytes, the NUL included, so trailing blanks count and the terminator must
    // sit right behind the ninth character.
    EXPECT_EQ(std::string(date, sizeof date), std::string(s.date) + '\0');
    EXPECT_EQ(std::string(time, sizeof time), std::string(s.time) + '\0');
    EXPECT_EQ(KOVACLOSEREAD(h), RC_OK);
  }
}

// The system-missing value is the most negative finite double, the low value is its neighbour one
// step towards zero, and the high value is the largest double. Hence no finite number sorts below
// system-missing.
TEST(Constants, BitPatterns) {
  EXPECT_EQ(kova::bitsOfDouble(KOVASYSMISVAL()), 0xFFEFFFFFFFFFFFFFull);
  double host = 0.0;
  KOVAHOSTSYSMISVAL(&host);
  EXPECT_EQ(kova::bitsOfDouble(host), 0xFFEFFFFFFFFFFFFFull);
  EXPECT_EQ(host, KOVASYSMISVAL());
  double lo = 0.0, hi = 0.0;
  KOVALOWHIGHVAL(&lo, &hi);
  EXPECT_EQ(kova::bitsOfDouble(lo), 0xFFEFFFFFFFFFFFFEull);
  EXPECT_EQ(kova::bitsOfDouble(hi), 0x7FEFFFFFFFFFFFFFull);
  EXPECT_EQ(hi, std::numeric_limits<double>::max());
  EXPECT_EQ(KOVASYSMISVAL(), -std::numeric_limits<double>::max());
  EXPECT_GT(lo, KOVASYSMISVAL());
  EXPECT_EQ(std::nextafter(KOVASYSMISVAL(), 0.0), lo);
  // As stored in a little-endian file.
  unsigned char bytes[8];
  // Copies the host's own representation, so the expected bytes hold on a little-endian host.
  std::memcpy(bytes, &lo, 8);
  const unsigned char want[8] = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xEF, 0xFF};
  EXPECT_EQ(std::memcmp(bytes, want, 8), 0);
}

TEST(Constants, NewFileCarriesThem) {
  TempDir dir;
  int16_t h = -1;
  ASSERT_EQ(KOVAOPENWRITE(dir.path("c.kova").c_str(), &h), RC_OK);
  kova::FileContext* ctx = kova::contextAt(h);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(kova::bitsOfDouble(ctx->header.sysmisValue), 0xFFEFFFFFFFFFFFFFull);
  ASSERT_NE(ctx->header.floatInfo, nullptr);
  // The order in the record is system-missing, highest, lowest, whereas KOVALOWHIGHVAL gives the
  // low value first.
  EXPECT_EQ(kova::bitsOfDouble(ctx->header.floatInfo[0]), 0xFFEFFFFFFFFFFFFFull);
  EXPECT_EQ(kova::bitsOfDouble(ctx->header.floatInfo[1]), 0x7FEFFFFFFFFFFFFFull);
  EXPECT_EQ(kova::bitsOfDouble(ctx->header.floatInfo[2]), 0xFFEFFFFFFFFFFFFEull);
  forceClose(h);
}

}  // namespace

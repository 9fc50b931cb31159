// What the writer writes, the reader reads back value for value: several
// shapes of dictionary, compressed and not, and the dictionary records that
// travel with the data.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/constants.h"
#include "tests/read_fixture.h"

namespace kova_test {
namespace {

// Writes files from generated values and reads them back against the same generators, so no table
// of expected data is kept. numberFor and textFor depend only on case and variable index;
// writeFileWith calls them to fill a file and expectCases calls them again to check it. roundTrip
// joins the two for both compression settings, first reading straight through and then after
// seeks. DictionaryRecords works separately, setting each dictionary record once and querying it
// after reopening. Handles left open by a failed ASSERT are closed by the base fixture's TearDown.
struct Var {
  std::string name;
  int16_t type;
};

// The sum of both indexes picks the kind of value, so neighbouring variables differ and one
// variable runs through all seven kinds in seven cases. Case 3 of variable 4 gives (39 + 4) % 300
// - 120 = -77, while case 1 of variable 0 gives 0.1.
double numberFor(int c, int v) {
  switch ((c + v) % 7) {
    case 0: return static_cast<double>((c * 13 + v) % 300) - 120;  // compressible or not
    case 1: return c * 0.1 + v;
    case 2: return kova::sysmisValue();
    // Negative zero equals zero under ==, so only the bit comparison in expectCases notices a lost
    // sign.
    case 3: return -0.0;
    case 4: return 1e300 * (v % 2 ? -1 : 1);
    case 5: return static_cast<double>(c);
    default: return kova::highestValue();
  }
}

std::string textFor(int c, int v, int width) {
  std::string s;
  // Lengths run from 0 to width inclusive, so empty and completely filled strings both occur. Case
  // 1 of variable 0 with width 9 has length 7 and becomes "bcd fgh".
  int n = (c * 7 + v * 3) % (width + 1);
  for (int k = 0; k < n; ++k) s.push_back(static_cast<char>(k % 11 == 3 ? ' ' : 'a' + (c + v + k) % 26));
  return s;
}

class RoundTripTest : public ReadFileTest {
 protected:
  // The header must be committed after the names and the compression switch are set and before any
  // case is written. An ASSERT here leaves only this helper; the caller goes on and meets the
  // problem when it opens the file.
  void writeFileWith(const std::string& path, const std::vector<Var>& vars, int cases, bool compressed) {
    int16_t h = -1;
    ASSERT_EQ(KOVAOPENWRITE(path.c_str(), &h), RC_OK);
    for (const Var& v : vars) ASSERT_EQ(KOVASETVARNAME(h, v.name.c_str(), v.type), RC_OK) << v.name;
    ASSERT_EQ(KOVASETCOMPRESSION(h, compressed ? 1 : 0), RC_OK);
    ASSERT_EQ(KOVACOMMITHEADER(h), RC_OK);
    std::vector<VarHandle> handles(vars.size());
    for (std::size_t i = 0; i < vars.size(); ++i)
      ASSERT_EQ(KOVAGETVARHANDLE(h, vars[i].name.c_str(), &handles[i]), RC_OK);
    for (int c = 0; c < cases; ++c) {
      for (std::size_t i = 0; i < vars.size(); ++i) {
        int v = static_cast<int>(i);
        if (vars[i].type == 0)
          ASSERT_EQ(KOVASETVALUENUMERIC(h, handles[i], numberFor(c, v)), RC_OK);
        else
          ASSERT_EQ(KOVASETVALUECHAR(h, handles[i], textFor(c, v, vars[i].type).c_str()), RC_OK);
      }
      ASSERT_EQ(KOVACOMMITCASERECORD(h), RC_OK);
    }
    ASSERT_EQ(KOVACLOSEWRITE(h), RC_OK);
  }

  // Reads from wherever the handle stands: from only selects the expected values, so the caller
  // must already have positioned the file at that case.
  void expectCases(int16_t h, const std::vector<Var>& vars, int from, int to) {
    std::vector<VarHandle> handles(vars.size());
    for (std::size_t i = 0; i < vars.size(); ++i)
      ASSERT_EQ(KOVAGETVARHANDLE(h, vars[i].name.c_str(), &handles[i]), RC_OK);
    for (int c = from; c < to; ++c) {
      ASSERT_EQ(KOVAREADCASERECORD(h), RC_OK) << "case " << c;
      for (std::size_t i = 0; i < vars.size(); ++i) {
        int v = static_cast<int>(i);
        if (vars[i].type == 0) {
          double got = 0;
          ASSERT_EQ(KOVAGETVALUENUMERIC(h, handles[i], &got), RC_OK);
          // Comparing bits keeps -0.0 apart from 0.0 and demands the exact system-missing and
          // highest values.
          EXPECT_EQ(kova::bitsOfDouble(got), kova::bitsOfDouble(numberFor(c, v))) << c << " " << vars[i].name;
        } else {
          char buf[256];
          ASSERT_EQ(KOVAGETVALUECHAR(h, handles[i], buf, 256), RC_OK);
          std::string want = textFor(c, v, vars[i].type);
          // The reader returns strings at their full declared width, so the expected text is
          // filled up with blanks. The widest, 255, just fits buf with its NUL.
          want.resize(static_cast<std::size_t>(vars[i].type), ' ');
          EXPECT_EQ(std::string(buf), want) << c << " " << vars[i].name;
        }
      }
    }
  }

  void roundTrip(const std::vector<Var>& vars, int cases) {
    for (bool compressed : {false, true}) {
      SCOPED_TRACE(compressed ? "compressed" : "uncompressed");
      std::string path = dir_.path(std::string("rt") + (compressed ? "c" : "u") + ".kov");
      writeFileWith(path, vars, cases, compressed);
      int16_t h = openRead(path);
      ASSERT_GE(h, 0);
      int32_t n = 0;
      EXPECT_EQ(KOVAGETNUMBEROFCASES(h, &n), RC_OK);
      EXPECT_EQ(n, cases);
      EXPECT_EQ(KOVAGETNUMBEROFVARIABLES(h, reinterpret_cast<int16_t*>(&n)), RC_OK);
      expectCases(h, vars, 0, cases);
      EXPECT_EQ(KOVAREADCASERECORD(h), RC_W_END_OF_DATA);
      // And by jumping: the last case, then one in the middle.
      ASSERT_EQ(KOVASEEKNEXTCASE(h, cases - 1), RC_OK);
      expectCases(h, vars, cases - 1, cases);
      ASSERT_EQ(KOVASEEKNEXTCASE(h, cases / 2), RC_OK);
      // Reads up to three cases after the jump, to show that reading goes on in sequence. 60 cases
      // give 30 to 32; the cap matters only for files of fewer than five cases.
      expectCases(h, vars, cases / 2, cases / 2 + 3 > cases ? cases : cases / 2 + 3);
      EXPECT_EQ(KOVACLOSEREAD(h), RC_OK);
    }
  }
};

TEST_F(RoundTripTest, ManyVariables) {
  std::vector<Var> vars;
  // Every tenth variable is a six-character string, which makes 540 numbers and 60 strings, each
  // in one slot, or 4800 bytes of slots per case.
  for (int i = 0; i < 600; ++i) vars.push_back({"N" + std::to_string(i), static_cast<int16_t>(i % 10 == 9 ? 6 : 0)});
  roundTrip(vars, 60);
}

TEST_F(RoundTripTest, LongStrings) {
  // Strings take whole 8-byte slots, here 32, 1, 2, 3, 13, 1 and 1 with the numbers counted, 53 in
  // all. A wrong slot count for one string would shift the variables behind it.
  roundTrip({{"W255", 255}, {"A", 0}, {"W9", 9}, {"W17", 17}, {"W100", 100}, {"W1", 1}, {"B", 0}}, 80);
}

TEST_F(RoundTripTest, OneSlotPerCase) {
  roundTrip({{"ONLY", 0}}, 3000);
  // Lengths follow 7c % 9, so each length from 0 to 8 turns up within nine cases.
  roundTrip({{"CH", 8}}, 500);
}

// The dictionary records the writer produces come back through the reader.
TEST_F(RoundTripTest, DictionaryRecords) {
  std::string path = dir_.path("dict.kov");
  int16_t h = -1;
  ASSERT_EQ(KOVAOPENWRITE(path.c_str(), &h), RC_OK);
  ASSERT_EQ(KOVASETVARNAME(h, "AGE", 0), RC_OK);
  ASSERT_EQ(KOVASETVARNAME(h, "NAME", 20), RC_OK);
  ASSERT_EQ(KOVASETVARNAME(h, "SEX", 1), RC_OK);
  ASSERT_EQ(KOVASETVARLABEL(h, "AGE", "Age in years"), RC_OK);
  ASSERT_EQ(KOVASETVARNMISSINGVALUES(h, "AGE", -3, 90.0, 99.0, -1.0), RC_OK);
  ASSERT_EQ(KOVASETVARNVALUELABEL(h, "AGE", 1.0, "one year"), RC_OK);
  ASSERT_EQ(KOVASETVARNVALUELABEL(h, "AGE", 2.5, "two and a half"), RC_OK);
  ASSERT_EQ(KOVASETVARCVALUELABEL(h, "SEX", "f", "female"), RC_OK);
  ASSERT_EQ(KOVASETCASEWEIGHTVAR(h, "AGE"), RC_OK);
  ASSERT_EQ(KOVASETIDSTRING(h, "round trip"), RC_OK);
  ASSERT_EQ(KOVASETVARIABLESETS(h, "SET1= AGE NAME\n"), RC_OK);
  const int32_t dates[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  ASSERT_EQ(KOVASETDATEVARIABLES(h, 9, dates), RC_OK);
  ASSERT_EQ(KOVASETMULTRESPDEFS(h, "$M=C 1 x AGE SEX\n"), RC_OK);
  const char zeb[] = "some opaque bytes";
  // sizeof counts the closing NUL, so 18 bytes are stored and the text can be compared as a C
  // string after reading.
  ASSERT_EQ(KOVASETZEBFIRST(h, zeb, static_cast<int32_t>(sizeof zeb)), RC_OK);
  ASSERT_EQ(KOVASETCOMPRESSION(h, 1), RC_OK);
  ASSERT_EQ(KOVACOMMITHEADER(h), RC_OK);
  // No value is set before this commit; the file still gets one case, which the reads at the end
  // of the test count.
  ASSERT_EQ(KOVACOMMITCASERECORD(h), RC_OK);
  ASSERT_EQ(KOVACLOSEWRITE(h), RC_OK);

  h = openRead(path);
  ASSERT_GE(h, 0);
  EXPECT_EQ(ctx(h).header.layoutCode, 3);
  char text[121];
  EXPECT_EQ(KOVAGETVARLABEL(h, "AGE", text), RC_OK);
  EXPECT_STREQ(text, "Age in years");
  int16_t code = 0;
  double m[3];
  EXPECT_EQ(KOVAGETVARNMISSINGVALUES(h, "AGE", &code, &m[0], &m[1], &m[2]), RC_OK);
  EXPECT_EQ(code, -3);
  EXPECT_EQ(m[0], 90.0);
  EXPECT_EQ(m[2], -1.0);
  char label[61];
  EXPECT_EQ(KOVAGETVARNVALUELABEL(h, "AGE", 2.5, label), RC_OK);
  EXPECT_STREQ(label, "two and a half");
  EXPECT_EQ(KOVAGETVARCVALUELABEL(h, "SEX", "f", label), RC_OK);
  EXPECT_STREQ(label, "female");
  char weight[9];
  EXPECT_EQ(KOVAGETCASEWEIGHTVAR(h, weight), RC_OK);
  EXPECT_STREQ(weight, "AGE");
  char* sets = nullptr;
  EXPECT_EQ(KOVAGETVARIABLESETS(h, &sets), RC_OK);
  ASSERT_NE(sets, nullptr);
  EXPECT_STREQ(sets, "SET1= AGE NAME\n");
  // Each list or text handed out by a query goes back through its own free function; a block kept
  // here would fail the leak check in TearDown.
  EXPECT_EQ(KOVAFREEVARIABLESETS(sets), RC_OK);
  int16_t count = 0;
  int32_t* values = nullptr;
  EXPECT_EQ(KOVAGETDATEVARIABLES(h, &count, &values), RC_OK);
  ASSERT_EQ(count, 9);
  EXPECT_EQ(values[8], 9);
  EXPECT_EQ(KOVAFREEDATEVARIABLES(values), RC_OK);
  char* mr = nullptr;
  EXPECT_EQ(KOVAGETMULTRESPDEFS(h, &mr), RC_OK);
  ASSERT_NE(mr, nullptr);
  EXPECT_STREQ(mr, "$M=C 1 x AGE SEX\n");
  EXPECT_EQ(KOVAFREEMULTRESPDEFS(mr), RC_OK);
  int32_t total = 0, tail = 0;
  EXPECT_EQ(KOVAGETZEBINFO(h, &total, &tail), RC_OK);
  EXPECT_EQ(total, static_cast<int32_t>(sizeof zeb));
  char back[64] = {};
  int32_t got = 0;
  EXPECT_EQ(KOVAGETZEBFIRST(h, back, sizeof back, &got), RC_OK);
  EXPECT_EQ(got, static_cast<int32_t>(sizeof zeb));
  EXPECT_STREQ(back, zeb);
  ASSERT_EQ(KOVAREADCASERECORD(h), RC_OK);
  EXPECT_EQ(KOVAREADCASERECORD(h), RC_W_END_OF_DATA);
  EXPECT_EQ(KOVACLOSEREAD(h), RC_OK);
}

}  // namespace
}  // namespace kova_test

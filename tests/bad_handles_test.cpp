// Every exported function that takes a handle, called with handles that name
// no open file, and in the modes and commit states its check group refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/api_guard.h"
#include "kovaio16.h"
#include "tests/handle_support.h"
#include "tests/test_support.h"

namespace {

using kova::Group;
using kova_test::CloseAllOnExit;
using kova_test::TempDir;

// Runs the handle-taking functions from one table whose lambdas fix the other arguments, so that
// only the handle varies. One test passes the table handles that name no open file. Another picks
// rows by group and expects the status of the first check that fails, with the handle left open,
// and a third compares the table with the text of the public header. The remaining tests call a
// few queries directly. Handles come from real files in a temporary directory, and a guard
// declared after it closes whatever is still open before the directory object is destroyed.
struct Api {
  const char* name;
  Group group;
  // A plain function pointer, so the lambdas in the table must capture nothing. That is why the
  // output buffers below are at namespace scope.
  int16_t (*call)(int16_t handle);
};

// Output buffers large enough for any of the calls.
char gText[512];
// The string missing-value query needs three text outputs at once, hence three separate buffers.
char gText2[512];
char gText3[512];
// The release info query gets the whole array. The other rows use at most the first three
// elements.
int16_t gI16[8];
int32_t gI32[2];
double gD[3];
// This and the other pointer outputs exist so that the calls have a valid address to pass. The
// table is only run where a refusal is expected, so no test reads them.
char** gNames;
int16_t* gTypes;
char* gPtrText;
double* gPtrD;
char** gValues;
int32_t* gPtrI32;
// Zero-initialised and not set from a real variable. The value calls of groups B and C can still
// take it, because they are expected to refuse the file handle first.
VarHandle gVarHandle;
// Serves as a whole case in both directions and as the target of the zeb reads. Only the zeb reads
// are told its size.
unsigned char gBytes[64];

// The name must match the spelling in the header exactly, since the coverage test compares text,
// and the group decides which refusals a row is checked against. The rows number 19 in group A, 6
// in B, 7 in C, 3 in D and 27 in E, 62 in all.
const Api kApis[] = {
    // group A: dictionary setters
    {"KOVASETIDSTRING", Group::A, [](int16_t h) { return KOVASETIDSTRING(h, "id"); }},
    {"KOVASETCOMPRESSION", Group::A, [](int16_t h) { return KOVASETCOMPRESSION(h, 1); }},
    {"KOVASETVARNAME", Group::A, [](int16_t h) { return KOVASETVARNAME(h, "AGE", 0); }},
    {"KOVASETVARLABEL", Group::A, [](int16_t h) { return KOVASETVARLABEL(h, "AGE", "Age"); }},
    {"KOVASETVARPRINTFORMAT", Group::A, [](int16_t h) { return KOVASETVARPRINTFORMAT(h, "AGE", 5, 2, 8); }},
    {"KOVASETVARWRITEFORMAT", Group::A, [](int16_t h) { return KOVASETVARWRITEFORMAT(h, "AGE", 5, 2, 8); }},
    {"KOVASETVARNMISSINGVALUES", Group::A,
     [](int16_t h) { return KOVASETVARNMISSINGVALUES(h, "AGE", 1, 9.0, 0.0, 0.0); }},
    {"KOVASETVARCMISSINGVALUES", Group::A,
     [](int16_t h) { return KOVASETVARCMISSINGVALUES(h, "NAME", 1, "x", "", ""); }},
    {"KOVASETVARIABLESETS", Group::A, [](int16_t h) { return KOVASETVARIABLESETS(h, "SET1= AGE\n"); }},
    {"KOVASETDATEVARIABLES", Group::A, [](int16_t h) {
       // The count passed below must equal the array length, here 7.
       static const int32_t v[7] = {1, 2, 3, 4, 5, 6, 7};
       return KOVASETDATEVARIABLES(h, 7, v);
     }},
    {"KOVASETMULTRESPDEFS", Group::A, [](int16_t h) { return KOVASETMULTRESPDEFS(h, "$M=C 1 A B\n"); }},
    {"KOVASETZEBFIRST", Group::A, [](int16_t h) { return KOVASETZEBFIRST(h, "zeb", 3); }},
    {"KOVASETZEBNEXT", Group::A, [](int16_t h) { return KOVASETZEBNEXT(h, "zeb", 3); }},
    {"KOVASETCASEWEIGHTVAR", Group::A, [](int16_t h) { return KOVASETCASEWEIGHTVAR(h, "AGE"); }},
    {"KOVASETVARNVALUELABEL", Group::A,
     [](int16_t h) { return KOVASETVARNVALUELABEL(h, "AGE", 1.0, "one"); }},
    {"KOVASETVARCVALUELABEL", Group::A,
     [](int16_t h) { return KOVASETVARCVALUELABEL(h, "NAME", "a", "letter a"); }},
    {"KOVASETVARNVALUELABELS", Group::A, [](int16_t h) {
       // One variable gets two labels, so the counts passed below are 1 for the variables and 2
       // for the values and labels.
       static const char* const vars[] = {"AGE"};
       static const double values[] = {1.0, 2.0};
       static const char* const labels[] = {"one", "two"};
       return KOVASETVARNVALUELABELS(h, vars, 1, values, labels, 2);
     }},
    {"KOVASETVARCVALUELABELS", Group::A, [](int16_t h) {
       static const char* const vars[] = {"NAME"};
       static const char* const values[] = {"a", "b"};
       static const char* const labels[] = {"letter a", "letter b"};
       return KOVASETVARCVALUELABELS(h, vars, 1, values, labels, 2);
     }},
    {"KOVACOMMITHEADER", Group::A, [](int16_t h) { return KOVACOMMITHEADER(h); }},
    // group B: case writing and the write/append close
    {"KOVASETVALUENUMERIC", Group::B, [](int16_t h) { return KOVASETVALUENUMERIC(h, gVarHandle, 1.0); }},
    {"KOVASETVALUECHAR", Group::B, [](int16_t h) { return KOVASETVALUECHAR(h, gVarHandle, "x"); }},
    {"KOVACOMMITCASERECORD", Group::B, [](int16_t h) { return KOVACOMMITCASERECORD(h); }},
    {"KOVAWHOLECASEOUT", Group::B, [](int16_t h) { return KOVAWHOLECASEOUT(h, gBytes); }},
    {"KOVACLOSEWRITE", Group::B, [](int16_t h) { return KOVACLOSEWRITE(h); }},
    {"KOVACLOSEAPPEND", Group::B, [](int16_t h) { return KOVACLOSEAPPEND(h); }},
    // group C: case reading and the read close
    {"KOVAGETVALUENUMERIC", Group::C, [](int16_t h) { return KOVAGETVALUENUMERIC(h, gVarHandle, &gD[0]); }},
    {"KOVAGETVALUECHAR", Group::C,
     [](int16_t h) { return KOVAGETVALUECHAR(h, gVarHandle, gText, sizeof gText); }},
    {"KOVAREADCASERECORD", Group::C, [](int16_t h) { return KOVAREADCASERECORD(h); }},
    {"KOVAWHOLECASEIN", Group::C, [](int16_t h) { return KOVAWHOLECASEIN(h, gBytes); }},
    {"KOVASEEKNEXTCASE", Group::C, [](int16_t h) { return KOVASEEKNEXTCASE(h, 1); }},
    {"KOVAGETESTIMATEDNOFCASES", Group::C, [](int16_t h) { return KOVAGETESTIMATEDNOFCASES(h, &gI32[0]); }},
    {"KOVACLOSEREAD", Group::C, [](int16_t h) { return KOVACLOSEREAD(h); }},
    // group D: committed, any mode
    {"KOVAGETVARHANDLE", Group::D, [](int16_t h) { return KOVAGETVARHANDLE(h, "AGE", &gVarHandle); }},
    {"KOVAGETNUMBEROFVARIABLES", Group::D, [](int16_t h) { return KOVAGETNUMBEROFVARIABLES(h, &gI16[0]); }},
    {"KOVAGETCASESIZE", Group::D, [](int16_t h) { return KOVAGETCASESIZE(h, &gI32[0]); }},
    // group E: queries
    {"KOVAGETVARNAMES", Group::E, [](int16_t h) { return KOVAGETVARNAMES(h, &gI16[0], &gNames, &gTypes); }},
    {"KOVAGETVARINFO", Group::E, [](int16_t h) { return KOVAGETVARINFO(h, 0, gText, &gI16[0]); }},
    {"KOVAGETVARLABEL", Group::E, [](int16_t h) { return KOVAGETVARLABEL(h, "AGE", gText); }},
    {"KOVAGETVARLABELLONG", Group::E,
     [](int16_t h) { return KOVAGETVARLABELLONG(h, "AGE", gText, 100, &gI16[0]); }},
    {"KOVAGETVARPRINTFORMAT", Group::E,
     [](int16_t h) { return KOVAGETVARPRINTFORMAT(h, "AGE", &gI16[0], &gI16[1], &gI16[2]); }},
    {"KOVAGETVARWRITEFORMAT", Group::E,
     [](int16_t h) { return KOVAGETVARWRITEFORMAT(h, "AGE", &gI16[0], &gI16[1], &gI16[2]); }},
    {"KOVAGETVARNMISSINGVALUES", Group::E,
     [](int16_t h) { return KOVAGETVARNMISSINGVALUES(h, "AGE", &gI16[0], &gD[0], &gD[1], &gD[2]); }},
    {"KOVAGETVARCMISSINGVALUES", Group::E,
     [](int16_t h) { return KOVAGETVARCMISSINGVALUES(h, "NAME", &gI16[0], gText, gText2, gText3); }},
    {"KOVAGETCASEWEIGHTVAR", Group::E, [](int16_t h) { return KOVAGETCASEWEIGHTVAR(h, gText); }},
    {"KOVAGETVARNVALUELABEL", Group::E,
     [](int16_t h) { return KOVAGETVARNVALUELABEL(h, "AGE", 1.0, gText); }},
    {"KOVAGETVARNVALUELABELLONG", Group::E,
     [](int16_t h) { return KOVAGETVARNVALUELABELLONG(h, "AGE", 1.0, gText, 100, &gI16[0]); }},
    {"KOVAGETVARCVALUELABEL", Group::E,
     [](int16_t h) { return KOVAGETVARCVALUELABEL(h, "NAME", "a", gText); }},
    {"KOVAGETVARCVALUELABELLONG", Group::E,
     [](int16_t h) { return KOVAGETVARCVALUELABELLONG(h, "NAME", "a", gText, 100, &gI16[0]); }},
    {"KOVAGETVARNVALUELABELS", Group::E,
     [](int16_t h) { return KOVAGETVARNVALUELABELS(h, "AGE", &gPtrD, &gNames, &gI16[0]); }},
    {"KOVAGETVARCVALUELABELS", Group::E,
     [](int16_t h) { return KOVAGETVARCVALUELABELS(h, "NAME", &gValues, &gNames, &gI16[0]); }},
    {"KOVAGETVARIABLESETS", Group::E, [](int16_t h) { return KOVAGETVARIABLESETS(h, &gPtrText); }},
    {"KOVAGETDATEVARIABLES", Group::E,
     [](int16_t h) { return KOVAGETDATEVARIABLES(h, &gI16[0], &gPtrI32); }},
    {"KOVAGETMULTRESPDEFS", Group::E, [](int16_t h) { return KOVAGETMULTRESPDEFS(h, &gPtrText); }},
    {"KOVAGETZEBINFO", Group::E, [](int16_t h) { return KOVAGETZEBINFO(h, &gI32[0], &gI32[1]); }},
    {"KOVAGETZEBFIRST", Group::E,
     [](int16_t h) { return KOVAGETZEBFIRST(h, gBytes, sizeof gBytes, &gI32[0]); }},
    {"KOVAGETZEBNEXT", Group::E,
     [](int16_t h) { return KOVAGETZEBNEXT(h, gBytes, sizeof gBytes, &gI32[0]); }},
    {"KOVAGETIDSTRING", Group::E, [](int16_t h) { return KOVAGETIDSTRING(h, gText); }},
    {"KOVAGETCOMPRESSION", Group::E, [](int16_t h) { return KOVAGETCOMPRESSION(h, &gI16[0]); }},
    {"KOVAGETSYSTEMSTRING", Group::E, [](int16_t h) { return KOVAGETSYSTEMSTRING(h, gText); }},
    {"KOVAGETTIMESTAMP", Group::E, [](int16_t h) { return KOVAGETTIMESTAMP(h, gText, gText2); }},
    {"KOVAGETRELEASEINFO", Group::E, [](int16_t h) { return KOVAGETRELEASEINFO(h, gI16); }},
    {"KOVAGETNUMBEROFCASES", Group::E, [](int16_t h) { return KOVAGETNUMBEROFCASES(h, &gI32[0]); }},
};

// Handles that name no open file: out of range, and a slot emptied by a
// close (the slot stays empty, so the call must not find a context there).
TEST(BadHandles, EveryFunctionRefusesThem) {
  TempDir dir;
  CloseAllOnExit closer;
  // Slot 0 is open and slot 1 was open and is closed again.
  int16_t open0 = -1, closed = -1;
  ASSERT_EQ(KOVAOPENWRITE(dir.path("open").c_str(), &open0), RC_OK);
  ASSERT_EQ(KOVAOPENWRITE(dir.path("closed").c_str(), &closed), RC_OK);
  // The header has to be committed before the close, because KOVACLOSEWRITE belongs to group B and
  // answers RC_HEADER_NOT_COMMITTED on an uncommitted handle.
  ASSERT_EQ(KOVASETVARNAME(closed, "AGE", 0), RC_OK);
  ASSERT_EQ(KOVACOMMITHEADER(closed), RC_OK);
  ASSERT_EQ(KOVACLOSEWRITE(closed), RC_OK);
  for (const Api& api : kApis) {
    // The braces with int16_t give the list a single element type, as a bare -1 would be an int
    // next to closed. The values 32767 and -32768 are the extremes of the type.
    for (int16_t h : {int16_t{-1}, int16_t{20}, int16_t{32767}, int16_t{-32768}, closed}) {
      EXPECT_EQ(api.call(h), RC_BAD_HANDLE) << api.name << " handle " << h;
    }
  }
  // The table includes three closes and a header commit, so this shows that none of them reached
  // the neighbouring slot.
  EXPECT_NE(kova::contextAt(open0), nullptr) << "the open handle survived";
  EXPECT_EQ(kova::contextAt(closed), nullptr);
}

// Writes a small committed file with a numeric AGE and a string NAME and
// one case.
void writeSmallFile(const std::string& path) {
  int16_t h = -1;
  // A failing ASSERT returns only from this helper, not from the test that called it. Callers have
  // to check for fatal failures themselves.
  ASSERT_EQ(KOVAOPENWRITE(path.c_str(), &h), RC_OK);
  ASSERT_EQ(KOVASETVARNAME(h, "AGE", 0), RC_OK);
  // The last argument is the string width. 0 makes a numeric variable, 8 a string of 8 characters.
  ASSERT_EQ(KOVASETVARNAME(h, "NAME", 8), RC_OK);
  ASSERT_EQ(KOVACOMMITHEADER(h), RC_OK);
  VarHandle age;
  // Variable handles can be asked for only after the commit, since this is a group D function.
  ASSERT_EQ(KOVAGETVARHANDLE(h, "AGE", &age), RC_OK);
  ASSERT_EQ(KOVASETVALUENUMERIC(h, age, 42.0), RC_OK);
  ASSERT_EQ(KOVACOMMITCASERECORD(h), RC_OK);
  ASSERT_EQ(KOVACLOSEWRITE(h), RC_OK);
}

// One handle in each of the four states a caller can see.
struct Handles {
  // -1 names no file, so a handle that was not opened cannot be mistaken for slot 0.
  int16_t writeOpen = -1, writeCommitted = -1, read = -1, append = -1;
};

// The read and append opens need finished files, so those are written first, one for each so that
// the append does not touch the file being read. The handle writeOpen stays without a commit on
// purpose.
void openAllKinds(const TempDir& dir, Handles* hs) {
  writeSmallFile(dir.path("r"));
  writeSmallFile(dir.path("a"));
  ASSERT_EQ(KOVAOPENWRITE(dir.path("w").c_str(), &hs->writeOpen), RC_OK);
  ASSERT_EQ(KOVAOPENWRITE(dir.path("wc").c_str(), &hs->writeCommitted), RC_OK);
  ASSERT_EQ(KOVASETVARNAME(hs->writeCommitted, "AGE", 0), RC_OK);
  ASSERT_EQ(KOVACOMMITHEADER(hs->writeCommitted), RC_OK);
  ASSERT_EQ(KOVAOPENREAD(dir.path("r").c_str(), &hs->read), RC_OK);
  ASSERT_EQ(KOVAOPENAPPEND(dir.path("a").c_str(), &hs->append), RC_OK);
}

// The mode check comes before the commit check, and both before the
// function's own arguments; a refusal leaves the handle open.
TEST(BadHandles, CheckOrder) {
  TempDir dir;
  CloseAllOnExit closer;
  Handles hs;
  // Turns a failed ASSERT inside the helper into the end of this test, which would otherwise go on
  // with handles of -1.
  ASSERT_NO_FATAL_FAILURE(openAllKinds(dir, &hs));
  // Each row pairs a group with a handle state it must refuse. Group E has no row because queries
  // work in every state, and group B has none for append because appending is a mode it accepts.
  struct Refusal {
    Group group;
    int16_t handle;
    const char* state;
    int16_t status;
  } refusals[] = {
      {Group::A, hs.read, "read", RC_NOT_WRITE_MODE},  // not RC_HEADER_COMMITTED
      {Group::A, hs.append, "append", RC_NOT_WRITE_MODE},
      {Group::A, hs.writeCommitted, "committed write", RC_HEADER_COMMITTED},
      {Group::B, hs.read, "read", RC_NOT_WRITE_MODE},
      {Group::B, hs.writeOpen, "uncommitted write", RC_HEADER_NOT_COMMITTED},
      {Group::C, hs.writeOpen, "uncommitted write", RC_NOT_READ_MODE},
      {Group::C, hs.writeCommitted, "committed write", RC_NOT_READ_MODE},
      {Group::C, hs.append, "append", RC_NOT_READ_MODE},
      {Group::D, hs.writeOpen, "uncommitted write", RC_HEADER_NOT_COMMITTED},
  };
  int checked = 0;
  for (const Refusal& r : refusals) {
    for (const Api& api : kApis) {
      if (api.group != r.group) continue;
      EXPECT_EQ(api.call(r.handle), r.status) << api.name << " on a " << r.state << " handle";
      // The handles are reused by later rows, so a refused close or commit must leave them as they
      // were.
      EXPECT_NE(kova::contextAt(r.handle), nullptr) << api.name << " closed the " << r.state << " handle";
      ++checked;
    }
  }
  // Guards against a filter that matches nothing. The rows give 19 x 3 for A, 6 x 2 for B, 7 x 3
  // for C and 3 for D, 93 calls in all.
  EXPECT_GT(checked, 60);
  // A setter with a bad argument on a read handle still reports the mode.
  EXPECT_EQ(KOVASETCOMPRESSION(hs.read, 5), RC_NOT_WRITE_MODE);
  EXPECT_EQ(KOVASETVARNAME(hs.read, "not a name", 0), RC_NOT_WRITE_MODE);
  EXPECT_EQ(KOVASETCOMPRESSION(hs.writeCommitted, 5), RC_HEADER_COMMITTED);
  // The same bad switch 5 gives a third status here: only when mode and commit state both pass is
  // the argument itself looked at.
  EXPECT_EQ(KOVASETCOMPRESSION(hs.writeOpen, 5), RC_BAD_COMPRESSION_SWITCH);
  // The matching closes.
  EXPECT_EQ(KOVACLOSEREAD(hs.read), RC_OK);
  EXPECT_EQ(KOVACLOSEAPPEND(hs.append), RC_OK);
  // The uncommitted writeOpen is left to the guard, since both write closes refuse it.
  EXPECT_EQ(KOVACLOSEAPPEND(hs.writeCommitted), RC_OK) << "closes a committed write handle too";
}

TEST(BadHandles, NumberOfCasesIsZeroWithABadHandle) {
  for (int16_t h : {int16_t{-1}, int16_t{20}, int16_t{32767}, int16_t{5}}) {
    // A start value other than 0 shows that the function stores the zero itself, even though it
    // reports an error.
    int32_t count = 1234;
    EXPECT_EQ(KOVAGETNUMBEROFCASES(h, &count), RC_BAD_HANDLE);
    EXPECT_EQ(count, 0) << h;
  }
}

// The file queries work in every mode and commit state.
TEST(BadHandles, QueriesWorkInEveryState) {
  TempDir dir;
  CloseAllOnExit closer;
  Handles hs;
  ASSERT_NO_FATAL_FAILURE(openAllKinds(dir, &hs));
  for (int16_t h : {hs.writeOpen, hs.writeCommitted, hs.read, hs.append}) {
    char sys[41] = {};
    EXPECT_EQ(KOVAGETSYSTEMSTRING(h, sys), RC_OK) << h;
    // A search backwards from position 0 can match only at the start, so this tests a prefix and
    // accepts any text after it.
    EXPECT_EQ(std::string(sys).rfind("MS WINDOWS Release 7.5 KOVAIO16.DLL", 0), 0u) << sys;
    int16_t comp = -1;
    EXPECT_EQ(KOVAGETCOMPRESSION(h, &comp), RC_OK);
    // Room for a date such as 01 Jan 96 (9 characters) and a time such as 00:00:00 (8), each with
    // its terminator.
    char date[10], time[9];
    EXPECT_EQ(KOVAGETTIMESTAMP(h, date, time), RC_OK);
    char id[65];
    EXPECT_EQ(KOVAGETIDSTRING(h, id), RC_OK);
    int16_t info[8];
    EXPECT_EQ(KOVAGETRELEASEINFO(h, info), RC_OK);
    int32_t cases = -1;
    EXPECT_EQ(KOVAGETNUMBEROFCASES(h, &cases), RC_OK);
  }
}

// Every function of the public header whose first parameter is a handle is
// in the table above, so that none escapes these checks.
TEST(BadHandles, TableCoversTheHeader) {
  std::string header;
  {
    // Reads the header as text at run time, so the source tree must be present where the test
    // runs.
    kova_test::Bytes b = kova_test::readFile(std::string(KOVA_SOURCE_DIR) + "/include/kovaio16.h");
    header.assign(b.begin(), b.end());
  }
  ASSERT_FALSE(header.empty());
  std::vector<std::string> withHandle;
  for (std::size_t at = header.find("KOVA_API"); at != std::string::npos;
       at = header.find("KOVA_API", at + 1)) {
    // Skips the 8 characters of KOVA_API, so that the search finds the function name and not the
    // macro again.
    std::size_t name = header.find("KOVA", at + 8);
    std::size_t paren = header.find('(', name);
    // With no further name or parenthesis after this point, later occurrences could not yield a
    // function either, so the scan ends.
    if (name == std::string::npos || paren == std::string::npos) break;
    std::string fn = header.substr(name, paren - name);
    while (!fn.empty() && fn.back() == ' ') fn.pop_back();
    std::size_t close = header.find(')', paren);
    std::string params = header.substr(paren + 1, close - paren - 1);
    // The text int16_t handle is 14 characters long. A list that starts with anything else, such
    // as the file name of the open functions, is left out, and a shorter list simply compares
    // unequal.
    if (params.compare(0, 14, "int16_t handle") == 0) withHandle.push_back(fn);
  }
  // Pins the number of functions, so a scan that finds too few fails here. Adding a handle
  // function to the header means changing this number and adding a row.
  EXPECT_EQ(withHandle.size(), 62u);
  for (const std::string& fn : withHandle) {
    bool found = false;
    for (const Api& api : kApis) found = found || fn == api.name;
    EXPECT_TRUE(found) << fn << " is missing from the table";
  }
  // The loop shows that no function lacks a row. Equal counts then rule out surplus or repeated
  // rows, as long as the header declares each name once.
  EXPECT_EQ(sizeof kApis / sizeof kApis[0], withHandle.size());
}

}  // namespace

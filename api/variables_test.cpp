// Adding, finding and listing variables through the exported functions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dictionary/dictionary_fixture.h"
#include "dictionary/var_names.h"

namespace kova_test {
namespace {

using VariablesTest = WriteHandleTest;

// The rows run in order against one dictionary, so a row can depend on an earlier one: "age   " is
// taken because trailing blanks do not count and AGE was stored by the first row. Moving rows
// changes the expected codes.
TEST_F(VariablesTest, NameRulesAsSeenByTheCaller) {
  struct Case {
    const char* name;
    std::int16_t rc;
    // Null for the refused rows, which skips the lookup below.
    const char* stored;  // name found afterwards
  } cases[] = {
      {"age", RC_OK, "AGE"},
      {"age   ", RC_VAR_NAME_TAKEN, nullptr},
      {" age", RC_BAD_VAR_NAME, nullptr},
      {"ag e", RC_BAD_VAR_NAME, nullptr},
      {"ABCDEFGHI", RC_BAD_VAR_NAME, nullptr},
      {"ABCDEFGH", RC_OK, "ABCDEFGH"},
      {"1X", RC_BAD_VAR_NAME, nullptr},
      {"_X", RC_BAD_VAR_NAME, nullptr},
      {".X", RC_BAD_VAR_NAME, nullptr},
      {"#X", RC_BAD_VAR_NAME, nullptr},
      {"$X", RC_BAD_VAR_NAME, nullptr},
      {"X1", RC_OK, "X1"},
      {"X_Y.Z", RC_OK, "X_Y.Z"},
      {"@X", RC_OK, "@X"},
      {"X#$", RC_OK, "X#$"},
      {"and", RC_BAD_VAR_NAME, nullptr},
      {"WITH", RC_BAD_VAR_NAME, nullptr},
      {"ANDY", RC_OK, "ANDY"},
      {"\xC9T\xC9", RC_OK, "\xC9T\xC9"},  // E-acute is a letter
      {"\xE9t\xE9", RC_VAR_NAME_TAKEN, nullptr},  // e-acute uppercases to the same name
      {"X-1", RC_BAD_VAR_NAME, nullptr},
      {"", RC_BAD_VAR_NAME, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KOVASETVARNAME(h_, c.name, 0), c.rc) << c.name;
    if (c.stored != nullptr) {
      EXPECT_NE(kova::findVar(ctx().dict.vars, c.stored), nullptr) << c.name;
    }
  }
  std::int16_t n = 0;
  char** names = nullptr;
  std::int16_t* types = nullptr;
  ASSERT_EQ(KOVAGETVARNAMES(h_, &n, &names, &types), RC_OK);
  std::vector<std::string> got(names, names + n);
  // Just the eight accepted names come back, in the order they were added and in upper case;
  // refused names leave no entry behind.
  EXPECT_EQ(got, (std::vector<std::string>{"AGE", "ABCDEFGH", "X1", "X_Y.Z", "@X", "X#$", "ANDY",
                                            "\xC9T\xC9"}));
  EXPECT_EQ(KOVAFREEVARNAMES(names, types, n), RC_OK);
}

// "1BAD" breaks the name rule as well, so getting the type error shows which check runs first.
TEST_F(VariablesTest, TypeIsCheckedBeforeTheName) {
  EXPECT_EQ(KOVASETVARNAME(h_, "1BAD", 256), RC_BAD_VAR_TYPE);
  EXPECT_EQ(KOVASETVARNAME(h_, "1BAD", -1), RC_BAD_VAR_TYPE);
  EXPECT_EQ(KOVASETVARNAME(h_, "OK", 256), RC_BAD_VAR_TYPE);
  // 255 is the largest type accepted. In the next call type 3 is valid, so the duplicate name
  // decides the result.
  EXPECT_EQ(KOVASETVARNAME(h_, "S", 255), RC_OK);
  EXPECT_EQ(KOVASETVARNAME(h_, "S", 3), RC_VAR_NAME_TAKEN);
}

// A number takes one slot and a string one slot per 8 bytes, rounded up. S of width 20 takes slots
// 2 to 4, which puts B at 5 and T at 6. A format packs type, width and decimals into one byte
// each: 0x00050802 is type 5, width 8, 2 decimals, and 0x00011400 is type 1, width 20.
TEST_F(VariablesTest, SlotsAndDefaultFormats) {
  ASSERT_EQ(KOVASETVARNAME(h_, "A", 0), RC_OK);
  ASSERT_EQ(KOVASETVARNAME(h_, "S", 20), RC_OK);
  ASSERT_EQ(KOVASETVARNAME(h_, "B", 0), RC_OK);
  ASSERT_EQ(KOVASETVARNAME(h_, "T", 12), RC_OK);
  struct Expect {
    const char* name;
    std::int32_t slot;
    std::uint32_t format;
  } expect[] = {{"A", 1, 0x00050802}, {"S", 2, 0x00011400}, {"B", 5, 0x00050802},
                {"T", 6, 0x00010C00}};
  for (const Expect& e : expect) {
    kova::VarEntry* v = kova::findVar(ctx().dict.vars, e.name);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->slotIndex, e.slot) << e.name;
    EXPECT_EQ(v->printFormat, e.format) << e.name;
    EXPECT_EQ(v->writeFormat, e.format) << e.name;
    EXPECT_EQ(v->hasLabel, 0);
    EXPECT_EQ(v->missingCode, 0);
    EXPECT_EQ(v->label, nullptr);
  }
  // The list runs in the order of adding, so its ends are the first and the last name added.
  EXPECT_EQ(ctx().dict.vars.firstVar, kova::findVar(ctx().dict.vars, "A"));
  EXPECT_EQ(ctx().dict.vars.lastVar, kova::findVar(ctx().dict.vars, "T"));
}

TEST_F(VariablesTest, CaseSizeLimitOf8188Slots) {
  char name[9];
  // Each number takes one slot, so the loop fills the case exactly to the limit.
  for (int i = 1; i <= 8188; ++i) {
    std::snprintf(name, sizeof name, "V%d", i);
    ASSERT_EQ(KOVASETVARNAME(h_, name, 0), RC_OK) << i;
  }
  EXPECT_EQ(KOVASETVARNAME(h_, "V8189", 0), RC_OUT_OF_MEMORY);
  // Even a string of width 1 needs a whole slot, so it is refused like the number before it.
  EXPECT_EQ(KOVASETVARNAME(h_, "S", 1), RC_OUT_OF_MEMORY);
  EXPECT_EQ(kova::findVar(ctx().dict.vars, "V8189"), nullptr);
  // The refused additions must not have moved the end of the list.
  EXPECT_EQ(ctx().dict.vars.lastVar->slotIndex, 8188);
  // The listing reaches the largest name array the block limit allows.
  std::int16_t n = 0;
  char** names = nullptr;
  std::int16_t* types = nullptr;
  ASSERT_EQ(KOVAGETVARNAMES(h_, &n, &names, &types), RC_OK);
  EXPECT_EQ(n, 8188);
  EXPECT_STREQ(names[8187], "V8188");
  EXPECT_EQ(KOVAFREEVARNAMES(names, types, n), RC_OK);
}

// Width 255 rounds up to 32 slots, so after the loop 8188 - 8160 = 28 slots are free. Width 225
// needs 29 and fails by one, while 224 is exactly 28 and fits.
TEST_F(VariablesTest, WideStringAgainstTheLimit) {
  char name[9];
  for (int i = 1; i <= 255; ++i) {  // 255 strings of width 255: 8160 slots
    std::snprintf(name, sizeof name, "S%d", i);
    ASSERT_EQ(KOVASETVARNAME(h_, name, 255), RC_OK) << i;
  }
  EXPECT_EQ(KOVASETVARNAME(h_, "WIDE", 255), RC_OUT_OF_MEMORY);  // 32 slots
  EXPECT_EQ(KOVASETVARNAME(h_, "WIDE", 225), RC_OUT_OF_MEMORY);  // 29 slots
  EXPECT_EQ(KOVASETVARNAME(h_, "FITS", 224), RC_OK);             // 28 slots: 8188
  // FITS used the last free slot, so not even a single number can follow.
  EXPECT_EQ(KOVASETVARNAME(h_, "ONE", 0), RC_OUT_OF_MEMORY);
}

TEST_F(VariablesTest, AllocationFailureLeavesTheDictionaryAsItWas) {
  ASSERT_EQ(KOVASETVARNAME(h_, "A", 0), RC_OK);
  // Taken after A exists, so the count covers what a failed addition of B has to return to.
  long live = kova::seam::liveBlocks();
  for (int n = 1; n <= 2; ++n) {  // the entry, then its bucket node
    kova::seam::failAllocation(n);
    EXPECT_EQ(KOVASETVARNAME(h_, "B", 0), RC_OUT_OF_MEMORY) << n;
    kova::seam::resetAllocations();
    // With n = 2 the entry has already been allocated when the node fails, so an equal count shows
    // that the entry was released again.
    EXPECT_EQ(kova::seam::liveBlocks(), live) << n;
    EXPECT_EQ(kova::findVar(ctx().dict.vars, "B"), nullptr);
    // A must still be both ends of the list, with no half-added B linked behind it.
    EXPECT_EQ(ctx().dict.vars.lastVar, ctx().dict.vars.firstVar);
    EXPECT_EQ(ctx().dict.vars.firstVar->next, nullptr);
  }
  EXPECT_EQ(KOVASETVARNAME(h_, "B", 0), RC_OK);
  // B gets slot 2, right after A: the failed attempts used up no slot numbers.
  EXPECT_EQ(kova::findVar(ctx().dict.vars, "B")->slotIndex, 2);
}

TEST_F(VariablesTest, CheckGroups) {
  ASSERT_EQ(KOVASETVARNAME(h_, "A", 0), RC_OK);
  VarHandle vh;
  // Starts at a value other than 0, so that the 0 expected after the refusal proves the output was
  // cleared.
  std::int16_t n = 5;
  // Uncommitted: handles and counts refuse, listing works.
  EXPECT_EQ(KOVAGETVARHANDLE(h_, "A", &vh), RC_HEADER_NOT_COMMITTED);
  EXPECT_EQ(KOVAGETNUMBEROFVARIABLES(h_, &n), RC_HEADER_NOT_COMMITTED);
  EXPECT_EQ(n, 0);
  char name[9] = "junk";
  std::int16_t type = 7;
  EXPECT_EQ(KOVAGETVARINFO(h_, 0, name, &type), RC_OK);
  EXPECT_STREQ(name, "A");
  // Committed: adding refuses, the rest works.
  ctx().committed = 1;
  EXPECT_EQ(KOVASETVARNAME(h_, "B", 0), RC_HEADER_COMMITTED);
  EXPECT_EQ(KOVAGETNUMBEROFVARIABLES(h_, &n), RC_OK);
  EXPECT_EQ(n, 1);
  // A read handle: adding refuses on the mode first.
  ctx().mode = kova::kModeRead;
  // The header is still committed here, so this code instead of RC_HEADER_COMMITTED shows that the
  // mode is checked before the commit state.
  EXPECT_EQ(KOVASETVARNAME(h_, "B", 0), RC_NOT_WRITE_MODE);
  ctx().mode = kova::kModeAppend;
  EXPECT_EQ(KOVASETVARNAME(h_, "B", 0), RC_NOT_WRITE_MODE);
  // Lookup ignores case, and reading a handle is allowed in append mode once the header is
  // committed.
  EXPECT_EQ(KOVAGETVARHANDLE(h_, "a", &vh), RC_OK);
  ctx().mode = kova::kModeWrite;
  ctx().committed = 0;
  for (std::int16_t bad : {-1, 20, 32767}) {
    EXPECT_EQ(KOVASETVARNAME(bad, "B", 0), RC_BAD_HANDLE);
    // The outputs are filled with junk before each call, so the checks below see whether they are
    // cleared even when the handle is refused.
    n = 3;
    EXPECT_EQ(KOVAGETNUMBEROFVARIABLES(bad, &n), RC_BAD_HANDLE);
    EXPECT_EQ(n, 0);
    std::strcpy(name, "junk");
    type = 3;
    EXPECT_EQ(KOVAGETVARINFO(bad, 0, name, &type), RC_BAD_HANDLE);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(type, 0);
  }
}

TEST_F(VariablesTest, VarHandleBytes) {
  ASSERT_EQ(KOVASETVARNAME(h_, "N", 0), RC_OK);
  ASSERT_EQ(KOVASETVARNAME(h_, "S", 200), RC_OK);
  ASSERT_EQ(KOVASETVARNAME(h_, "M", 0), RC_OK);
  // Only writeFormat is changed and printFormat keeps its default, so the bytes expected for M
  // show that the handle is built from the write format.
  kova::findVar(ctx().dict.vars, "M")->writeFormat = 0x00110C03;  // type 17, width 12, 3 decimals
  ctx().committed = 1;
  VarHandle vh;
  ASSERT_EQ(KOVAGETVARHANDLE(h_, "s", &vh), RC_OK);
  // The first four bytes are the slot index, low byte first; then come format type, width and
  // decimals. The last byte is 200 for this string and 0 for the number M below.
  EXPECT_EQ(std::vector<unsigned char>(vh.bytes, vh.bytes + 8),
            (std::vector<unsigned char>{2, 0, 0, 0, 1, 200, 0, 200}));
  ASSERT_EQ(KOVAGETVARHANDLE(h_, "M", &vh), RC_OK);
  // S of width 200 takes 25 slots, 2 to 26, so M starts at 27.
  EXPECT_EQ(std::vector<unsigned char>(vh.bytes, vh.bytes + 8),
            (std::vector<unsigned char>{27, 0, 0, 0, 17, 12, 3, 0}));
  EXPECT_EQ(KOVAGETVARHANDLE(h_, "NOPE", &vh), RC_NO_SUCH_VARIABLE);
  // A leading blank makes the name invalid, which is reported as such and not as an unknown
  // variable.
  EXPECT_EQ(KOVAGETVARHANDLE(h_, " N", &vh), RC_BAD_VAR_NAME);
  ctx().committed = 0;
}

TEST_F(VariablesTest, ListingWithoutVariables) {
  std::int16_t n = 9;
  // Any non-null pointers will do here; they are never followed and only make the reset to null
  // visible.
  char** names = reinterpret_cast<char**>(&n);
  std::int16_t* types = &n;
  EXPECT_EQ(KOVAGETVARNAMES(h_, &n, &names, &types), RC_BAD_FILE);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(names, nullptr);
  EXPECT_EQ(types, nullptr);
  char name[9] = "junk";
  std::int16_t type = 1;
  EXPECT_EQ(KOVAGETVARINFO(h_, 0, name, &type), RC_BAD_FILE);
  EXPECT_STREQ(name, "");
  // The failed listing leaves the cache empty, so a later call builds it afresh.
  EXPECT_EQ(ctx().dict.nameArrays.count, 0);
  EXPECT_EQ(ctx().dict.nameArrays.names, nullptr);
}

TEST_F(VariablesTest, ListingHandsOutCopiesTheCallerOwns) {
  ASSERT_EQ(KOVASETVARNAME(h_, "first", 0), RC_OK);
  // 300 - 45 is 255, the widest string type.
  ASSERT_EQ(KOVASETVARNAME(h_, "S", 300 - 45), RC_OK);
  ASSERT_EQ(KOVASETVARNAME(h_, "LAST", 8), RC_OK);
  long before = kova::seam::liveBlocks();
  std::int16_t n = 0;
  char** names = nullptr;
  std::int16_t* types = nullptr;
  ASSERT_EQ(KOVAGETVARNAMES(h_, &n, &names, &types), RC_OK);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(kova::seam::liveBlocks(), before + 5);  // two arrays, three names
  EXPECT_STREQ(names[0], "FIRST");
  EXPECT_STREQ(names[1], "S");
  EXPECT_STREQ(names[2], "LAST");
  EXPECT_EQ(types[0], 0);
  EXPECT_EQ(types[1], 255);
  EXPECT_EQ(types[2], 8);
  // Copies: changing them does not change the dictionary.
  names[0][0] = 'X';
  EXPECT_NE(kova::findVar(ctx().dict.vars, "FIRST"), nullptr);
  // A second listing is independent of the first.
  std::int16_t n2 = 0;
  char** names2 = nullptr;
  std::int16_t* types2 = nullptr;
  ASSERT_EQ(KOVAGETVARNAMES(h_, &n2, &names2, &types2), RC_OK);
  EXPECT_NE(names2, names);
  EXPECT_STREQ(names2[0], "FIRST");
  EXPECT_EQ(KOVAFREEVARNAMES(names, types, n), RC_OK);
  // A count of 0 is refused before any release, so the same arrays can still be freed by the next
  // call with the true count.
  EXPECT_EQ(KOVAFREEVARNAMES(names2, types2, 0), RC_NOTHING_TO_FREE);  // nothing released
  EXPECT_EQ(KOVAFREEVARNAMES(names2, types2, n2), RC_OK);
  // Both listings, five blocks each, have been given back.
  EXPECT_EQ(kova::seam::liveBlocks(), before);
}

TEST_F(VariablesTest, ListingAllocationFailures) {
  ASSERT_EQ(KOVASETVARNAME(h_, "A", 0), RC_OK);
  ASSERT_EQ(KOVASETVARNAME(h_, "B", 0), RC_OK);
  ASSERT_EQ(KOVASETVARNAME(h_, "C", 0), RC_OK);
  long before = kova::seam::liveBlocks();
  // Every allocation of the listing fails once. At k = 4, for example, both arrays and the first
  // name already exist and have to be released.
  for (int k = 1; k <= 5; ++k) {  // name array, type array, three copies
    std::int16_t n = 7;
    char** names = nullptr;
    std::int16_t* types = nullptr;
    kova::seam::failAllocation(k);
    EXPECT_EQ(KOVAGETVARNAMES(h_, &n, &names, &types), RC_OUT_OF_MEMORY) << k;
    kova::seam::resetAllocations();
    EXPECT_EQ(n, 0);
    EXPECT_EQ(names, nullptr);
    EXPECT_EQ(types, nullptr);
    EXPECT_EQ(kova::seam::liveBlocks(), before) << k;

    char name[9] = "junk";
    std::int16_t type = 4;
    kova::seam::failAllocation(k);
    // Filling the cache goes through the same copying, so the same five failure points apply. No
    // round succeeds, hence each one starts with an empty cache.
    EXPECT_EQ(KOVAGETVARINFO(h_, 0, name, &type), RC_OUT_OF_MEMORY) << k;
    kova::seam::resetAllocations();
    EXPECT_STREQ(name, "");
    EXPECT_EQ(type, 0);
    // The count must stay 0, because that is what makes the next call try again; a nonzero count
    // with null arrays would be read as a filled cache.
    EXPECT_EQ(ctx().dict.nameArrays.count, 0);
    EXPECT_EQ(ctx().dict.nameArrays.names, nullptr);
    EXPECT_EQ(ctx().dict.nameArrays.types, nullptr);
    EXPECT_EQ(kova::seam::liveBlocks(), before) << k;
  }
}

TEST_F(VariablesTest, VarInfoCachesTheFirstListing) {
  ASSERT_EQ(KOVASETVARNAME(h_, "A", 0), RC_OK);
  ASSERT_EQ(KOVASETVARNAME(h_, "B", 40), RC_OK);
  char name[9];
  std::int16_t type = 0;
  ASSERT_EQ(KOVAGETVARINFO(h_, 1, name, &type), RC_OK);
  EXPECT_STREQ(name, "B");
  EXPECT_EQ(type, 40);
  char** cached = ctx().dict.nameArrays.names;
  long live = kova::seam::liveBlocks();
  // Later calls allocate nothing and use the same arrays.
  kova::seam::failAllocation(1, true);
  // Succeeds although allocation is set to fail, since the cached arrays answer the call.
  ASSERT_EQ(KOVAGETVARINFO(h_, 0, name, &type), RC_OK);
  kova::seam::resetAllocations();
  EXPECT_STREQ(name, "A");
  EXPECT_EQ(type, 0);
  EXPECT_EQ(ctx().dict.nameArrays.names, cached);
  EXPECT_EQ(kova::seam::liveBlocks(), live);
  // A variable added after the first call is not seen.
  ASSERT_EQ(KOVASETVARNAME(h_, "C", 0), RC_OK);
  std::strcpy(name, "junk");
  type = 9;
  // Index 2 would be C, but the cache still holds two names, and the junk outputs are cleared all
  // the same.
  EXPECT_EQ(KOVAGETVARINFO(h_, 2, name, &type), RC_NO_SUCH_VARIABLE);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(type, 0);
  EXPECT_EQ(KOVAGETVARINFO(h_, -1, name, &type), RC_NO_SUCH_VARIABLE);
  // The fixture's leak check covers the release of the cached arrays.
}

}  // namespace
}  // namespace kova_test

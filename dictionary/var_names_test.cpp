#include "dictionary/var_names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/file_context.h"
#include "kovaio16.h"
#include "platform/memory.h"

namespace kova {
namespace {

TEST(NormalizeVarName, CutsUppercasesAndRefusesBlanksInside) {
  struct Case {
    const char* in;
    std::int16_t rc;
    const char* out;
  } cases[] = {
      {"age", RC_OK, "AGE"},
      {"age   ", RC_OK, "AGE"},
      {"ABCDEFGH", RC_OK, "ABCDEFGH"},
      {"abcdefgh  ", RC_OK, "ABCDEFGH"},
      {"\xE9t\xE9", RC_OK, "\xC9T\xC9"},  // Windows-1252 e-acute uppercased
      {"", RC_BAD_VAR_NAME, ""},
      {" age", RC_BAD_VAR_NAME, ""},
      {"ag e", RC_BAD_VAR_NAME, "AG"},
      {"ABCDEFGHI", RC_BAD_VAR_NAME, "ABCDEFGH"},
      {"ABCDEFGH I", RC_BAD_VAR_NAME, "ABCDEFGH"},
  };
  for (const Case& c : cases) {
    char out[9];
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(normalizeVarName(c.in, out), c.rc) << c.in;
    if (c.rc == RC_OK) {
      EXPECT_STREQ(out, c.out) << c.in;
    }
  }
}

TEST(CheckVarName, RulesOnNormalisedNames) {
  struct Case {
    const char* name;
    bool ok;
  } cases[] = {
      {"X1", true},       {"X_Y.Z", true},   {"@X", true},       {"X#$", true},
      {"ANDY", true},     {"ABCDEFGH", true}, {"\xC9T\xC9", true}, {"X\xDF", true},
      {"AB  ", true},  // trailing blanks are left out of the length
      {"1X", false},      {"_X", false},     {".X", false},      {"#X", false},
      {"$X", false},      {"AND", false},    {"WITH", false},    {"TO", false},
      {"age", false},  // lowercase ASCII is forbidden
      {"X\xE9", false},  // a lowercase Windows-1252 letter is forbidden
      {"X Y", false},     {"X-Y", false},    {"ABCDEFGHI", false}, {"", false},
      {"   ", false},     {"X\x01", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(checkVarName(c.name, std::strlen(c.name)), c.ok) << c.name;
}

TEST(HashVarName, KnownBuckets) {
  EXPECT_EQ(hashVarName("A"), 12);
  EXPECT_EQ(hashVarName("V1"), 47);
  EXPECT_EQ(hashVarName("AGE"), 37);
  EXPECT_EQ(hashVarName("INCOME"), 19);
  EXPECT_EQ(hashVarName("ABCDEFGH"), 22);
  // Bytes above 0x7F count as negative values; every result is a bucket.
  for (const char* n : {"\xC9", "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", "ZZZZZZZZ"}) {
    int b = hashVarName(n);
    EXPECT_GE(b, 0);
    EXPECT_LT(b, kBucketCount);
  }
}

// A context holding a chain of entries as the reader leaves it: linked in
// order, not yet in the hash.
class ReadChain : public ::testing::Test {
 protected:
  void SetUp() override {
    seam::resetAllocations();
    baseline_ = seam::liveBlocks();
  }
  void TearDown() override {
    seam::resetAllocations();
    releaseVarTable(ctx_.dict.vars);
    EXPECT_EQ(seam::liveBlocks(), baseline_);
  }
  VarEntry* add(const char* name) {
    VarEntry* v = create<VarEntry>();
    std::memcpy(v->name, name, strnlen(name, 8));
    if (ctx_.dict.vars.lastVar == nullptr)
      ctx_.dict.vars.firstVar = v;
    else
      ctx_.dict.vars.lastVar->next = v;
    ctx_.dict.vars.lastVar = v;
    return v;
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (VarEntry* v = ctx_.dict.vars.firstVar; v != nullptr; v = v->next) out.push_back(v->name);
    return out;
  }
  FileContext ctx_;
  long baseline_ = 0;
};

TEST_F(ReadChain, RepairsUnusableNamesAndAvoidsTakenOnes) {
  add("AGE");
  add("X");
  add("3RD");    // position 3 -> V3, but a later variable bears V3
  add("age");    // lowercase from a file -> V4, but V4 and V4A stand later
  add("V3");
  add("");       // an all-blank name
  add("V4");
  add("V4A");
  add("AGE");    // duplicate valid name: entered too, found second
  ASSERT_EQ(repairReadNames(ctx_.dict.vars), RC_OK);
  EXPECT_EQ(names(), (std::vector<std::string>{"AGE", "X", "V3A", "V4B", "V3", "V6", "V4",
                                                "V4A", "AGE"}));
  // Every entry is in the hash; a duplicate name finds the earlier entry.
  for (VarEntry* v = ctx_.dict.vars.firstVar; v != nullptr; v = v->next) {
    VarEntry* found = findVar(ctx_.dict.vars, v->name);
    ASSERT_NE(found, nullptr) << v->name;
    EXPECT_EQ(std::strcmp(found->name, v->name), 0);
  }
  EXPECT_EQ(findVar(ctx_.dict.vars, "AGE"), ctx_.dict.vars.firstVar);
  int nodes = 0;
  for (BucketNode* b : ctx_.dict.vars.nameBuckets)
    for (; b != nullptr; b = b->next) ++nodes;
  EXPECT_EQ(nodes, 9);
}

TEST_F(ReadChain, FailsWhenAllSuffixesAreTaken) {
  add("1BAD");
  add("V1");
  char n[9];
  for (int i = 0; i < 702; ++i) {
    std::string s = "V1";
    if (i < 26) {
      s += static_cast<char>('A' + i);
    } else {
      s += static_cast<char>('A' + i / 26 - 1);
      s += static_cast<char>('A' + i % 26);
    }
    std::strcpy(n, s.c_str());
    add(n);
  }
  EXPECT_EQ(repairReadNames(ctx_.dict.vars), RC_BAD_FILE);
}

TEST_F(ReadChain, TheLastSuffixIsStillUsable) {
  add("1BAD");
  add("V1");
  for (int i = 0; i < 701; ++i) {
    std::string s = "V1";
    if (i < 26) {
      s += static_cast<char>('A' + i);
    } else {
      s += static_cast<char>('A' + i / 26 - 1);
      s += static_cast<char>('A' + i % 26);
    }
    add(s.c_str());
  }
  ASSERT_EQ(repairReadNames(ctx_.dict.vars), RC_OK);
  EXPECT_STREQ(ctx_.dict.vars.firstVar->name, "V1ZZ");
}

TEST_F(ReadChain, AllocationFailureStopsTheRepair) {
  add("A");
  add("B");
  add("C");
  for (int n = 1; n <= 3; ++n) {
    // Start over: drop the nodes of the previous attempt.
    for (BucketNode*& head : ctx_.dict.vars.nameBuckets)
      while (head != nullptr) {
        BucketNode* next = head->next;
        destroy(head);
        head = next;
      }
    seam::failAllocation(n);
    EXPECT_EQ(repairReadNames(ctx_.dict.vars), RC_OUT_OF_MEMORY) << n;
    seam::resetAllocations();
  }
}

TEST(FreeVarNameArrays, RefusesInconsistentArguments) {
  long base = seam::liveBlocks();
  EXPECT_EQ(freeVarNameArrays(nullptr, nullptr, 0), RC_OK);
  char* names[1] = {nullptr};
  std::int16_t types[1] = {0};
  EXPECT_EQ(freeVarNameArrays(names, types, 0), RC_NOTHING_TO_FREE);
  EXPECT_EQ(freeVarNameArrays(names, nullptr, 1), RC_NOTHING_TO_FREE);
  EXPECT_EQ(freeVarNameArrays(nullptr, types, 1), RC_NOTHING_TO_FREE);
  EXPECT_EQ(freeVarNameArrays(names, types, -1), RC_NOTHING_TO_FREE);
  EXPECT_EQ(freeVarNameArrays(nullptr, nullptr, 1), RC_NOTHING_TO_FREE);
  // A name array with an absent entry is released without touching it.
  char** owned = allocArray<char*>(2);
  owned[0] = copyText("A");
  owned[1] = nullptr;
  std::int16_t* ownedTypes = allocArray<std::int16_t>(2);
  EXPECT_EQ(freeVarNameArrays(owned, ownedTypes, 2), RC_OK);
  EXPECT_EQ(seam::liveBlocks(), base);
}

}  // namespace
}  // namespace kova

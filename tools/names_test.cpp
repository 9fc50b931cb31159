#include "names.h"

#include <gtest/gtest.h>

namespace kova_tool {
namespace {

TEST(Names, ValidityFollowsTheNamingRules) {
  struct Case {
    const char* name;
    bool valid;
  } cases[] = {
      {"A", true},         {"AGE", true},       {"@X", true},        {"A1#$_.@", true},
      {"ABCDEFGH", true},  {"ABCDEFGHI", false}, {"", false},        {"1A", false},
      {"#A", false},       {"$A", false},       {"_A", false},       {"age", false},
      {"A B", false},      {"A-B", false},      {"ALL", false},      {"WITH", false},
      {"NOT", false},      {"NOTE", true},      {"TO", false},       {"BY2", true},
  };
  for (const Case& c : cases) EXPECT_EQ(isValidVarName(c.name), c.valid) << c.name;
}

TEST(Names, HeadersBecomeValidNames) {
  struct Case {
    const char* header;
    const char* name;
  } cases[] = {
      {"Species", "SPECIES"},
      {"Beak Length (mm)", "BEAK_LEN"},
      {"Flipper Length (mm)", "FLIPPER"},
      {"Cost Total $", "COST_TOT"},
      {"temp_max", "TEMP_MAX"},
      {"2019 sales", "V2019_SA"},
      {"", "V7"},
      {"(%)", "V7"},
      {"and", "AND_"},
      {"with", "WITH_"},
      {"größe", "GR_E"},
      {"@home", "@HOME"},
      {"_id", "ID"},
  };
  for (const Case& c : cases) {
    NameMaker maker;
    std::string name = maker.make(c.header, 7);
    EXPECT_EQ(name, c.name) << c.header;
    EXPECT_TRUE(isValidVarName(name)) << name;
  }
}

TEST(Names, RepeatedHeadersGetNumberedNames) {
  NameMaker maker;
  EXPECT_EQ(maker.make("Beak Length (mm)", 1), "BEAK_LEN");
  EXPECT_EQ(maker.make("Beak Length (in)", 2), "BEAK_LE2");
  EXPECT_EQ(maker.make("beak length", 3), "BEAK_LE3");
  EXPECT_EQ(maker.make("x", 4), "X");
  EXPECT_EQ(maker.make("X", 5), "X2");
  EXPECT_EQ(maker.make("", 6), "V6");
  EXPECT_EQ(maker.make("v6", 7), "V62");
}

TEST(Names, ManyEqualHeadersStayUniqueAndShort) {
  NameMaker maker;
  std::set<std::string> seen;
  for (int i = 1; i <= 1200; ++i) {
    std::string name = maker.make("Wildlife Species", i);
    EXPECT_TRUE(isValidVarName(name)) << name;
    EXPECT_TRUE(seen.insert(name).second) << name;
  }
}

TEST(Names, ReservedNamesAreAvoided) {
  NameMaker maker;
  maker.reserve("mass");
  EXPECT_TRUE(maker.taken("MASS"));
  EXPECT_EQ(maker.make("Mass", 1), "MASS2");
}

}  // namespace
}  // namespace kova_tool

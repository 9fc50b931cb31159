/*
 * Tests the naming rules, the repair of headers and the uniqueness of the names handed out. Most
 * tests feed headers to a NameMaker and compare the exact result; where earlier names matter, one
 * maker serves the whole test, otherwise each case gets its own.
 */
#include "names.h"

#include <gtest/gtest.h>

namespace kova_tool {
namespace {

TEST(Names, ValidityFollowsTheNamingRules) {
  // 64 bytes is the longest valid name; the table tries it and the same name one byte longer.
  const std::string a64(64, 'a');
  struct Case {
    std::string name;
    bool valid;
  } cases[] = {
      {"A", true},          {"age", true},         {"@X", true},         {"A1#$_.@", true},
      {"ABCDEFGHI", true},  {a64, true},           {a64 + "a", false},   {"", false},
      {"1A", false},        {"#A", false},         {"$A", false},        {"_A", false},
      {"A B", false},       {"A-B", false},        {"ALL", false},       {"all", false},
      {"With", false},      {"NOTE", true},        {"to", false},        {"BY2", true},
      {"Größe", true},      {"日本語", true},      {"a\xFF", false},     {"x\xE2\x82\xAC", false},
  };
  for (const Case& c : cases) {
    // Both functions must give the same verdict: no problem text exactly when the name is valid.
    EXPECT_EQ(isValidVarName(c.name), c.valid) << c.name;
    EXPECT_EQ(nameProblem(c.name).empty(), c.valid) << c.name;
  }
}

// Headers that are valid names are kept exactly (case and script too);
// others are repaired by the library's rules.
TEST(Names, ValidHeadersAreKeptOthersRepaired) {
  struct Case {
    std::string header;
    std::string name;
  } cases[] = {
      {"Species", "Species"},
      {"temp_max", "temp_max"},
      {"größe", "größe"},
      {"@home", "@home"},
      {"Beak Length (mm)", "Beak_Length__mm_"},
      {"Cost Total $", "Cost_Total_$"},
      {"2019 sales", "V2019_sales"},
      {"_id", "V_id"},
      {"", "V"},
      {"(%)", "V___"},
      {"and", "and_2"},
      {std::string(70, 'x'), std::string(64, 'x')},
  };
  for (const Case& c : cases) {
    // A new maker for each case, so that no name counts as taken because of an earlier one.
    NameMaker maker;
    std::string name = maker.make(c.header);
    EXPECT_EQ(name, c.name) << c.header;
    EXPECT_TRUE(isValidVarName(name)) << name;
    EXPECT_TRUE(maker.taken(name));
  }
}

TEST(Names, ClashesWithoutRegardToCaseAreNumbered) {
  NameMaker maker;
  EXPECT_EQ(maker.make("x"), "x");
  // The clash ignores case, but the result keeps the case of its own header. The next "x" gets _3,
  // since "X_2" already occupies x_2.
  EXPECT_EQ(maker.make("X"), "X_2");
  EXPECT_EQ(maker.make("x"), "x_3");
  EXPECT_EQ(maker.make("Cost Total $"), "Cost_Total_$");
  EXPECT_EQ(maker.make("cost total $"), "cost_total_$_2");
  // A name at the 64-byte limit stays within it when numbered.
  std::string full(64, 'n');
  EXPECT_EQ(maker.make(full), full);
  // Two letters give way to the suffix: 62 + 2 = 64 bytes.
  EXPECT_EQ(maker.make(full), std::string(62, 'n') + "_2");
}

TEST(Names, ManyEqualHeadersStayUnique) {
  NameMaker maker;
  std::set<std::string> seen;
  // Enough repeats to take the number behind the name from one digit to four.
  for (int i = 1; i <= 1200; ++i) {
    std::string name = maker.make("Wildlife Species");
    EXPECT_TRUE(isValidVarName(name)) << name;
    EXPECT_TRUE(seen.insert(name).second) << name;
  }
}

TEST(Names, ReservedNamesAreAvoided) {
  NameMaker maker;
  maker.reserve("mass");
  EXPECT_TRUE(maker.taken("MASS"));
  EXPECT_EQ(maker.make("Mass"), "Mass_2");
}

// In a file of another encoding a name is measured and checked in that
// encoding: 40 "ä" are 80 bytes of UTF-8 but 40 of windows-1252, and "日本"
// has no place in windows-1252.
TEST(Names, RulesOfTheFilesEncoding) {
  const std::string umlauts = [] {
    std::string s;
    for (int i = 0; i < 40; ++i) s += "\xC3\xA4";
    return s;
  }();
  // Under UTF-8 the 80-byte header is cut to 32 letters, which are 64 bytes; under windows-1252 it
  // fits unchanged.
  struct Case {
    const char* encoding;
    std::string header;
    std::string name;
  } cases[] = {
      {"windows-1252", umlauts, umlauts},
      {"UTF-8", umlauts, [&] { std::string s; for (int i = 0; i < 32; ++i) s += "\xC3\xA4"; return s; }()},
      {"windows-1252", "Größe", "Größe"},
      {"windows-1252", "日本", "V__"},
      {"UTF-8", "日本", "日本"},
      {"", "日本", "日本"},
  };
  for (const Case& c : cases) {
    NameMaker maker(c.encoding);
    // Nothing is taken in a new maker, so a header comes back unchanged exactly when it is valid.
    EXPECT_EQ(maker.valid(c.header), c.header == c.name) << c.encoding << " " << c.header;
    EXPECT_EQ(maker.make(c.header), c.name) << c.encoding << " " << c.header;
  }
}

}  // namespace
}  // namespace kova_tool

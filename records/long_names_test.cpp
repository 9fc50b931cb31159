#include "records/long_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "records/record_test_support.h"

namespace kova {
namespace {

using kova_test::fromHex;
using kova_test::oppositeTextRecord;
using kova_test::payloadOf;
using kova_test::textPayloadOf;
using kova_test::toHex;

const char* const kHousehold =
    "07 00 00 00 0d 00 00 00 01 00 00 00 37 00 00 00"
    "41 47 45 3d 41 67 65 09 48 4f 55 53 45 48 4f 4c"
    "3d 48 6f 75 73 65 68 6f 6c 64 49 6e 63 6f 6d 65"
    "09 48 4f 55 53 45 48 5f 32 3d 48 6f 75 73 65 68"
    "6f 6c 64 53 69 7a 65";

std::vector<std::string> shortNamesOf(const std::vector<ShortNames>& names) {
  std::vector<std::string> out;
  for (const ShortNames& n : names) out.push_back(n.shortName);
  return out;
}

std::vector<ShortNameRequest> requests(const std::vector<std::string>& longNames) {
  std::vector<ShortNameRequest> out;
  for (const std::string& n : longNames) out.push_back({n, "", 0});
  return out;
}

TEST(LongNamesTest, WorkedExampleFromGeneratedShortNamesInBothByteOrders) {
  std::vector<std::string> longNames = {"Age", "HouseholdIncome", "HouseholdSize"};
  std::vector<ShortNames> shorts =
      generateShortNames(requests(longNames), NameEncoding::SingleByte);
  ASSERT_EQ(shortNamesOf(shorts), (std::vector<std::string>{"AGE", "HOUSEHOL", "HOUSEH_2"}));
  std::vector<LongNamePair> pairs;
  for (std::size_t i = 0; i < longNames.size(); ++i)
    pairs.push_back({shorts[i].shortName, longNames[i]});
  EXPECT_TRUE(longNamesNeeded(pairs));

  for (bool swap : {false, true}) {
    SCOPED_TRACE(swap ? "opposite order" : "own order");
    std::string want = fromHex(kHousehold);
    if (swap) want = oppositeTextRecord(want);
    EXPECT_EQ(toHex(encodeLongNames(pairs, swap)), toHex(want));

    RecordWarnings warnings;
    std::vector<LongNamePair> got = parseLongNames(payloadOf(want, swap), warnings);
    EXPECT_TRUE(warnings.empty());
    ASSERT_EQ(got.size(), 3u);
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].shortName, pairs[i].shortName);
      EXPECT_EQ(got[i].longName, pairs[i].longName);
    }
  }
}

TEST(LongNamesTest, ParserToleratesAndSkips) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::pair<std::string, std::string>> want;
    std::size_t warnings;
  };
  const std::string longest(64, 'x');
  const Case cases[] = {
      {"trailing tab", "A=Alpha\tB=Beta\t", {{"A", "Alpha"}, {"B", "Beta"}}, 0},
      {"trailing NUL",
       "A=Alpha\tB=Beta" + std::string(1, '\0'),
       {{"A", "Alpha"}, {"B", "Beta"}},
       0},
      {"empty pieces", "\tA=Alpha\t\tB=Beta", {{"A", "Alpha"}, {"B", "Beta"}}, 0},
      {"blanks after a key", "A   =Alpha", {{"A", "Alpha"}}, 0},
      {"no =", "A=Alpha\tBBeta\tC=Gamma", {{"A", "Alpha"}, {"C", "Gamma"}}, 1},
      {"empty key", "=Alpha\tB=Beta", {{"B", "Beta"}}, 1},
      {"empty value", "A=\tB=Beta", {{"B", "Beta"}}, 1},
      {"64 bytes", "A=" + longest, {{"A", longest}}, 0},
      {"65 bytes", "A=" + longest + "y\tB=Beta", {{"B", "Beta"}}, 1},
      {"second pair for a key", "A=Alpha\ta=Other\tA=Third", {{"A", "Alpha"}}, 2},
      {"= in the value is kept", "A=x=y", {{"A", "x=y"}}, 0},
      {"empty text", "", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordWarnings warnings;
    std::vector<LongNamePair> got = parseLongNames(textPayloadOf(c.text, 13), warnings);
    ASSERT_EQ(got.size(), c.want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].shortName, c.want[i].first);
      EXPECT_EQ(got[i].longName, c.want[i].second);
    }
    EXPECT_EQ(warnings.size(), c.warnings);
  }
}

TEST(LongNamesTest, ApplyingPairsToTheDictionary) {
  struct Case {
    const char* what;
    std::vector<LongNamePair> pairs;
    std::vector<std::string> shortNames;
    std::vector<std::string> want;
    std::size_t warnings;
  };
  const Case cases[] = {
      {"renames; variables without a pair keep their short name",
       {{"AGE", "Age"}, {"HOUSEHOL", "HouseholdIncome"}},
       {"AGE     ", "HOUSEHOL", "X"},
       {"Age", "HouseholdIncome", "X"},
       0},
      {"keys are looked up without regard to case",
       {{"age", "AgeInYears"}},
       {"AGE"},
       {"AgeInYears"},
       0},
      {"a key that names no variable", {{"NOPE", "Nope"}, {"A", "Alpha"}}, {"A"}, {"Alpha"}, 1},
      {"invalid names",
       {{"A", "1st"}, {"B", "two words"}, {"C", "and"}, {"D", "@ok"}},
       {"A", "B", "C", "D"},
       {"A", "B", "C", "@ok"},
       3},
      {"the same long name twice", {{"A", "Name"}, {"B", "NAME"}}, {"A", "B"}, {"Name", "B"}, 1},
      {"a long name that is another variable's short name",
       {{"A", "b"}},
       {"A", "B"},
       {"A", "B"},
       1},
      {"two pairs for one variable", {{"A", "First"}, {"a", "Second"}}, {"A"}, {"First"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordWarnings warnings;
    EXPECT_EQ(applyLongNames(c.pairs, c.shortNames, NameEncoding::SingleByte, warnings), c.want);
    EXPECT_EQ(warnings.size(), c.warnings);
  }
}

TEST(LongNamesTest, RecordNeededAndEncoderRefusals) {
  EXPECT_FALSE(longNamesNeeded({{"AGE", "AGE"}, {"X ", "X"}}));
  EXPECT_TRUE(longNamesNeeded({{"AGE", "AGE"}, {"X", "x"}}));
  EXPECT_EQ(encodeLongNames({}, false), "");
  EXPECT_EQ(encodeLongNames({{"A", "a\tb"}}, false), "");
  EXPECT_EQ(encodeLongNames({{"A=", "ab"}}, false), "");
  EXPECT_EQ(encodeLongNames({{"A", ""}}, false), "");
  EXPECT_EQ(encodeLongNames({{"A", std::string(65, 'a')}}, false), "");
  EXPECT_EQ(encodeLongNames({{"ABCDEFGHI", "x"}}, false), "");
  // A short name as stored, blank-padded, loses its blanks.
  std::string rec = encodeLongNames({{"AGE     ", "Age"}}, false);
  EXPECT_EQ(rec.substr(kExtensionHeaderSize), "AGE=Age");
}

TEST(LongNamesTest, ShortNameGeneration) {
  struct Case {
    const char* what;
    std::vector<std::string> longNames;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"suffixes for clashes",
       {"mylongrootname1", "mylongrootname2", "mylongrootname3", "Age"},
       {"MYLONGRO", "MYLONG_2", "MYLONG_3", "AGE"}},
      {"short names are placed before cut ones",
       {"mylongrootname1", "MYLONGRO"},
       {"MYLONG_2", "MYLONGRO"}},
      {"a suffix that lands on a taken name moves on",
       {"abcdefghij", "ABCDEF_2", "abcdefghik"},
       {"ABCDEFGH", "ABCDEF_2", "ABCDEF_3"}},
      {"two-digit suffixes cut one byte more",
       {"nameroot01", "nameroot02", "nameroot03", "nameroot04", "nameroot05", "nameroot06",
        "nameroot07", "nameroot08", "nameroot09", "nameroot10", "nameroot11"},
       {"NAMEROOT", "NAMERO_2", "NAMERO_3", "NAMERO_4", "NAMERO_5", "NAMERO_6", "NAMERO_7",
        "NAMERO_8", "NAMERO_9", "NAMER_10", "NAMER_11"}},
      {"names that obey no rule get V and their position",
       {"1st", "and", "ok"},
       {"V1", "V2", "OK"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(shortNamesOf(generateShortNames(requests(c.longNames), NameEncoding::SingleByte)),
              c.want);
  }
}

TEST(LongNamesTest, ShortNamesStayStableWhenAFileIsWrittenAgain) {
  std::vector<std::string> longNames = {"mylongrootname1", "mylongrootname2", "mylongrootname3"};
  std::vector<std::string> first =
      shortNamesOf(generateShortNames(requests(longNames), NameEncoding::SingleByte));

  // Read back and written again: the names as read are kept.
  std::vector<ShortNameRequest> again = requests(longNames);
  for (std::size_t i = 0; i < again.size(); ++i) again[i].previousShortName = first[i] + "   ";
  EXPECT_EQ(shortNamesOf(generateShortNames(again, NameEncoding::SingleByte)), first);

  // The first variable deleted: the others keep theirs, although a fresh
  // file would give the second MYLONGRO.
  again.erase(again.begin());
  EXPECT_EQ(shortNamesOf(generateShortNames(again, NameEncoding::SingleByte)),
            (std::vector<std::string>{"MYLONG_2", "MYLONG_3"}));
  EXPECT_EQ(shortNamesOf(generateShortNames(requests({"mylongrootname2", "mylongrootname3"}),
                                            NameEncoding::SingleByte)),
            (std::vector<std::string>{"MYLONGRO", "MYLONG_2"}));

  // A previous name that is invalid or already taken is not kept.
  std::vector<ShortNameRequest> bad = {
      {"alpha", "no good", 0}, {"beta", "ALPHA", 0}, {"gamma", "ALPHA", 0}};
  EXPECT_EQ(shortNamesOf(generateShortNames(bad, NameEncoding::SingleByte)),
            (std::vector<std::string>{"ALPHA_2", "ALPHA", "GAMMA"}));
}

TEST(LongNamesTest, SegmentNamesComeAfterAllVariables) {
  // COMMENT (300 wide) gets COMMENT1 for its second segment, as in the
  // worked example; a 600-wide LONGTEXT has two more segments.
  std::vector<ShortNameRequest> vars = {{"comment", "", 300}, {"longtext", "", 600}, {"x", "", 0}};
  std::vector<ShortNames> got = generateShortNames(vars, NameEncoding::SingleByte);
  EXPECT_EQ(got[0].shortName, "COMMENT");
  EXPECT_EQ(got[0].segmentNames, (std::vector<std::string>{"COMMENT1"}));
  EXPECT_EQ(got[1].segmentNames, (std::vector<std::string>{"LONGTEX1", "LONGTEX2"}));
  EXPECT_TRUE(got[2].segmentNames.empty());

  // A variable named like a segment keeps its name, even when it comes
  // later in the dictionary; the segment moves on.
  vars = {{"comment", "", 300}, {"Comment1", "", 0}};
  got = generateShortNames(vars, NameEncoding::SingleByte);
  EXPECT_EQ(got[1].shortName, "COMMENT1");
  EXPECT_EQ(got[0].segmentNames, (std::vector<std::string>{"COMMEN_2"}));

  // 131 segments: three-digit numbers cut the name further.
  got = generateShortNames({{"maximal", "", 32767}}, NameEncoding::SingleByte);
  ASSERT_EQ(got[0].segmentNames.size(), 130u);
  EXPECT_EQ(got[0].segmentNames[8], "MAXIMAL9");
  EXPECT_EQ(got[0].segmentNames[9], "MAXIMA10");
  EXPECT_EQ(got[0].segmentNames[129], "MAXIM130");
}

TEST(LongNamesTest, ManyClashingNamesStayUniqueAndValid) {
  std::vector<ShortNameRequest> vars;
  for (int i = 0; i < 300; ++i)
    vars.push_back({"VeryLongCommonPrefix" + std::to_string(i), "", i % 7 == 0 ? 1000 : 8});
  std::vector<ShortNames> got = generateShortNames(vars, NameEncoding::SingleByte);
  std::set<std::string> seen;
  std::size_t total = 0;
  for (const ShortNames& n : got) {
    std::vector<std::string> all = n.segmentNames;
    all.push_back(n.shortName);
    for (const std::string& s : all) {
      EXPECT_TRUE(isValidShortName(s, NameEncoding::SingleByte)) << s;
      seen.insert(s);
      ++total;
    }
  }
  EXPECT_EQ(seen.size(), total);
  EXPECT_EQ(shortNamesOf(generateShortNames(vars, NameEncoding::SingleByte)), shortNamesOf(got));
}

TEST(LongNamesTest, Utf8NamesAreNeverCutInsideACharacter) {
  // "Aéééééé" upper-cased is "AÉÉÉÉÉÉ" (13 bytes): 8 bytes would split the
  // fourth É, so the cut keeps 7; the next clash keeps 5 bytes and "_2".
  const std::string e = "\xc3\xa9", E = "\xc3\x89";
  std::vector<ShortNames> got =
      generateShortNames(requests({"A" + e + e + e + e + e + e, "A" + e + e + e + e + e + e + "x",
                                   "\xc3\xa4"
                                   "bc"}),
                         NameEncoding::Utf8);
  EXPECT_EQ(shortNamesOf(got), (std::vector<std::string>{"A" + E + E + E, "A" + E + E + "_2",
                                                         "\xc3\x84"
                                                         "BC"}));

  EXPECT_TRUE(
      isValidLongName("Gr\xc3\xb6\xc3\x9f"
                      "e",
                      NameEncoding::Utf8));
  EXPECT_FALSE(isValidLongName("Gr\xc3", NameEncoding::Utf8));  // ends inside a character
  EXPECT_FALSE(
      isValidShortName("\xa9"
                       "AB",
                       NameEncoding::Utf8));                 // starts inside one
  EXPECT_FALSE(isValidShortName("Ab", NameEncoding::Utf8));  // not upper case
  EXPECT_FALSE(isValidLongName(std::string(65, 'a'), NameEncoding::Utf8));
  EXPECT_TRUE(isValidLongName(std::string(64, 'a'), NameEncoding::Utf8));
}

}  // namespace
}  // namespace kova

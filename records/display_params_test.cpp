#include "records/display_params.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/record_test_support.h"

namespace kova {
namespace {

using kova_test::fromHex;
using kova_test::payloadOf;
using kova_test::reverseWords;
using kova_test::toHex;

// AGE numeric (scale, width 8, right), NAME string (nominal, width 20, left).
const char* const kThreeValues =
    "07 00 00 00 0b 00 00 00 04 00 00 00 06 00 00 00"
    "03 00 00 00 08 00 00 00 01 00 00 00"
    "01 00 00 00 14 00 00 00 00 00 00 00";
const char* const kTwoValues =
    "07 00 00 00 0b 00 00 00 04 00 00 00 04 00 00 00 03 00 00 00 01 00 00 00 01 00 00 00 00 00 00 "
    "00";

const std::vector<DisplayParams> kAgeAndName = {{kMeasureScale, 8, kAlignRight},
                                                {kMeasureNominal, 20, kAlignLeft}};

void expectGroups(const std::vector<DisplayParams>& got, const std::vector<DisplayParams>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].measure, want[i].measure) << "group " << i;
    EXPECT_EQ(got[i].width, want[i].width) << "group " << i;
    EXPECT_EQ(got[i].alignment, want[i].alignment) << "group " << i;
  }
}

TEST(DisplayParamsTest, WorkedExamplesInBothByteOrders) {
  for (bool swap : {false, true}) {
    SCOPED_TRACE(swap ? "opposite order" : "own order");
    for (bool withWidths : {true, false}) {
      std::string want = fromHex(withWidths ? kThreeValues : kTwoValues);
      if (swap) want = reverseWords(want, 0, want.size(), 4);  // every field is an integer
      std::string got = encodeDisplayParams(kAgeAndName, swap, withWidths);
      EXPECT_EQ(toHex(got), toHex(want));

      RecordWarnings warnings;
      DisplayParamsRecord r;
      ASSERT_TRUE(parseDisplayParams(payloadOf(want, swap), 2, &r, warnings));
      EXPECT_TRUE(warnings.empty());
      EXPECT_EQ(r.hasWidths, withWidths);
      std::vector<DisplayParams> expected = kAgeAndName;
      if (!withWidths)
        for (DisplayParams& g : expected) g.width = 0;
      expectGroups(r.groups, expected);
    }
  }
}

TEST(DisplayParamsTest, RecordsThatDoNotFitAreIgnoredWithAWarning) {
  const std::string good = fromHex(kThreeValues);
  struct Case {
    const char* what;
    std::int32_t size, count;
    std::size_t bytes;   // payload bytes present
    std::size_t groups;  // variable records of type >= 0
  };
  const Case cases[] = {
      {"element size 8", 8, 3, 24, 2},
      {"count 5 for two records", 4, 5, 20, 2},
      {"count 6 for four records", 4, 6, 24, 4},
      {"count 6 for one record", 4, 6, 24, 1},
      {"truncated payload", 4, 6, 20, 2},
      {"negative count", 4, -6, 24, 2},
      // 3 * n wraps to 2 in 64 bits: must not be taken for count 2.
      {"a record count that would wrap", 4, 2, 24, static_cast<std::size_t>(0x5555555555555556ull)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExtensionPayload p;
    p.subtype = kSubtypeDisplayParams;
    p.size = c.size;
    p.count = c.count;
    p.data = reinterpret_cast<const unsigned char*>(good.data()) + kExtensionHeaderSize;
    p.length = c.bytes;
    RecordWarnings warnings;
    DisplayParamsRecord r;
    r.groups.resize(7);
    EXPECT_FALSE(parseDisplayParams(p, c.groups, &r, warnings));
    EXPECT_EQ(warnings.size(), 1u);
    EXPECT_EQ(r.groups.size(), 7u) << "the output must be left alone";
  }
}

TEST(DisplayParamsTest, AnEmptyRecordForAnEmptyDictionaryIsAccepted) {
  std::string rec = encodeDisplayParams({}, false);
  RecordWarnings warnings;
  DisplayParamsRecord r;
  EXPECT_TRUE(parseDisplayParams(payloadOf(rec, false), 0, &r, warnings));
  EXPECT_TRUE(r.groups.empty());
  EXPECT_TRUE(warnings.empty());
}

// Raw records: X numeric, a 300-wide string in two segments, S a string of 6.
std::vector<MergedVariable> mergedDictionary() {
  std::vector<RawVariable> raw = {{"X", 0, 1}, {"TEXT", 255, 2}, {"TEXT1", 48, 34}, {"S", 6, 40}};
  RecordWarnings warnings;
  std::vector<MergedVariable> vars = mergeSegments(raw, {{"TEXT", 300}}, warnings);
  EXPECT_EQ(vars.size(), 3u);
  return vars;
}

TEST(DisplayParamsTest, GroupsAreMatchedToRawRecordsAndCleanedPerVariable) {
  std::vector<MergedVariable> vars = mergedDictionary();
  // Four groups, one per raw record; the second segment's group is dropped,
  // so S must get the fourth group, not the third.
  DisplayParamsRecord r;
  r.hasWidths = true;
  r.groups = {{7, -1, 9},
              {kMeasureOrdinal, 0, 5},
              {kMeasureScale, 99, kAlignCentre},
              {kMeasureOrdinal, 12, kAlignCentre}};
  std::vector<DisplayParams> got = displayParamsOfVariables(&r, vars, {8, 300, 6});
  // Out of range measure -> unknown; bad alignment -> the type's default;
  // width <= 0 -> default width (8 numeric, print width for a string).
  expectGroups(got, {{kMeasureUnknown, 8, kAlignRight},
                     {kMeasureOrdinal, 300, kAlignLeft},
                     {kMeasureOrdinal, 12, kAlignCentre}});

  DisplayParamsRecord noWidths;
  noWidths.hasWidths = false;
  noWidths.groups = {{kMeasureNominal, 0, kAlignLeft},
                     {kMeasureNominal, 0, kAlignRight},
                     {0, 0, 0},
                     {kMeasureScale, 0, kAlignRight}};
  expectGroups(displayParamsOfVariables(&noWidths, vars, {8, 300, 6}),
               {{kMeasureNominal, 8, kAlignLeft},
                {kMeasureNominal, 300, kAlignRight},
                {kMeasureScale, 6, kAlignRight}});

  // No record: measure unknown, default width and alignment.
  expectGroups(displayParamsOfVariables(nullptr, vars, {8, 300, 6}),
               {{kMeasureUnknown, 8, kAlignRight},
                {kMeasureUnknown, 300, kAlignLeft},
                {kMeasureUnknown, 6, kAlignLeft}});
}

TEST(DisplayParamsTest, WriterDefaultsAndSegmentGroups) {
  expectGroups(
      {defaultDisplayParams(0, 10), defaultDisplayParams(20, 20), defaultDisplayParams(20, 0)},
      {{kMeasureScale, 8, kAlignRight},
       {kMeasureNominal, 20, kAlignLeft},
       {kMeasureNominal, 20, kAlignLeft}});

  // A 600-wide string has segments of 255, 255 and 96: the variable's
  // display width in the first group, each segment's own width after it.
  std::vector<DisplayVariable> vars = {{0, {kMeasureScale, 8, kAlignRight}},
                                       {600, {kMeasureOrdinal, 50, kAlignCentre}},
                                       {20, {kMeasureNominal, 20, kAlignLeft}}};
  std::vector<DisplayParams> groups = displayGroupsForWriting(vars);
  expectGroups(groups, {{kMeasureScale, 8, kAlignRight},
                        {kMeasureOrdinal, 50, kAlignCentre},
                        {kMeasureOrdinal, 255, kAlignCentre},
                        {kMeasureOrdinal, 96, kAlignCentre},
                        {kMeasureNominal, 20, kAlignLeft}});

  // The record so written reads back against the raw records it describes.
  std::string rec = encodeDisplayParams(groups, false);
  RecordWarnings warnings;
  DisplayParamsRecord r;
  ASSERT_TRUE(parseDisplayParams(payloadOf(rec, false), groups.size(), &r, warnings));
  expectGroups(r.groups, groups);
}

}  // namespace
}  // namespace kova

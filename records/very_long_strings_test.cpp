/*
 * Exercises very long strings from three sides: how a width splits into segments and slots, how
 * the tuple record is read and written, and how raw dictionary records are joined again. Expected
 * values are worked out by hand, and widths sit on both sides of the points where the number of
 * segments changes. Packing is checked against literal bytes and then by a round trip through
 * unpacking, encoding and parsing against the same hex record. The merge tests build raw records
 * whose dictionary indexes advance by the slots of the preceding record.
 */
#include "records/very_long_strings.h"

#include <gtest/gtest.h>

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

TEST(VeryLongStringsTest, SegmentArithmeticAtTheEdges) {
  struct Case {
    std::int32_t width, segments, lastWidth, slots;
  };
  // The last width is what remains after 252 for each earlier segment. Width 505 gives (505 + 251)
  // / 252 = 3 segments, the last 505 - 504 = 1 wide, and 32 + 32 + 1 = 65 slots. Width 20000 gives
  // 80 segments, the last 20000 - 79 * 252 = 92 wide, and 79 * 32 + 12 = 2540 slots.
  const Case cases[] = {
      {0, 1, 0, 1},      {1, 1, 1, 1},          {8, 1, 8, 1},          {9, 1, 9, 2},
      {255, 1, 255, 32}, {256, 2, 4, 33},       {300, 2, 48, 38},      {504, 2, 252, 64},
      {505, 3, 1, 65},   {20000, 80, 92, 2540}, {32767, 131, 7, 4161}, {-1, 0, 0, 0},
      {32768, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("width " + std::to_string(c.width));
    EXPECT_EQ(segmentCount(c.width), c.segments);
    EXPECT_EQ(totalSlots(c.width), c.slots);
    // Without segments there is no last one to ask for; the index below would be -1.
    if (c.segments == 0) continue;
    EXPECT_EQ(segmentWidth(c.width, c.segments - 1), c.lastWidth);
    std::int32_t sum = 0;
    for (std::int32_t k = 0; k < c.segments; ++k) {
      if (k < c.segments - 1) {
        EXPECT_EQ(segmentWidth(c.width, k), 255) << "segment " << k;
      }
      sum += segmentSlots(c.width, k);
    }
    // Ties the two functions together: the total must equal the segments added up one by one.
    EXPECT_EQ(sum, c.slots);
    // The index equal to the count is the first one past the end, and -1 the first before the
    // start; both must give 0.
    EXPECT_EQ(segmentWidth(c.width, c.segments), 0);
    EXPECT_EQ(segmentSlots(c.width, -1), 0);
  }
}

TEST(VeryLongStringsTest, ValueBytesArePlaced255PerSegment) {
  // Width 300: bytes 0..254 in segment 1 (then one padding byte), 255..299
  // in the first 45 bytes of segment 2.
  std::vector<SegmentPlacement> p = segmentPlacements(300);
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].width, 255);
  EXPECT_EQ(p[0].slotOffset, 0);
  EXPECT_EQ(p[0].slotBytes, 256);
  EXPECT_EQ(p[0].valueOffset, 0);
  EXPECT_EQ(p[0].valueBytes, 255);
  EXPECT_EQ(p[1].width, 48);
  EXPECT_EQ(p[1].slotOffset, 256);
  EXPECT_EQ(p[1].slotBytes, 48);
  EXPECT_EQ(p[1].valueOffset, 255);
  EXPECT_EQ(p[1].valueBytes, 45);

  // Width 505: two segments hold all 505 bytes; the third (width 1) is unused.
  p = segmentPlacements(505);
  ASSERT_EQ(p.size(), 3u);
  // A segment counts for 252 in the width but stores 255 bytes, so each full one gets 3 bytes
  // ahead. Here 505 - 255 = 250 bytes finish the value in the second segment and nothing is left
  // for the third, which still occupies its slot.
  EXPECT_EQ(p[1].valueBytes, 250);
  EXPECT_EQ(p[2].valueBytes, 0);
  EXPECT_EQ(p[2].slotOffset, 512);

  // Width 20000: 78 full segments, 110 bytes of the 79th, the 80th unused.
  p = segmentPlacements(20000);
  ASSERT_EQ(p.size(), 80u);
  EXPECT_EQ(p[77].valueBytes, 255);
  EXPECT_EQ(p[78].valueBytes, 110);
  EXPECT_EQ(p[79].valueBytes, 0);
  // 78 * 255 + 110 = 20000: the shares add up to exactly the width, although the segments offer
  // more room.
  std::int32_t total = 0;
  for (const SegmentPlacement& s : p) total += s.valueBytes;
  EXPECT_EQ(total, 20000);

  // Width 0 counts as one segment in the arithmetic, but a numeric variable has no string value to
  // place, so the list is empty.
  EXPECT_TRUE(segmentPlacements(0).empty());
  EXPECT_TRUE(segmentPlacements(32768).empty());
}

TEST(VeryLongStringsTest, PackedCaseBytesOfTheWorkedExamples) {
  // The buffer starts as question marks so that a byte the packing fails to write shows up in the
  // comparison. 38 slots of 8 bytes make the 304.
  std::string slots(static_cast<std::size_t>(totalSlots(300)) * 8, '?');
  ASSERT_EQ(slots.size(), 304u);
  unsigned char* out = reinterpret_cast<unsigned char*>(&slots[0]);

  ASSERT_TRUE(packStringValue("Hello", 300, out));
  EXPECT_EQ(slots, "Hello" + std::string(299, ' '));
  // Byte-code compressed this is one data item and 37 blank slots (253,
  // then 37 times 254): nothing but blanks after the first slot.
  EXPECT_EQ(slots.substr(0, 8), "Hello   ");
  EXPECT_EQ(slots.find_first_not_of(' ', 8), std::string::npos);

  std::string value = std::string(255, 'x') + std::string(45, 'y');
  ASSERT_TRUE(packStringValue(value, 300, out));
  // 255 bytes of x, the padding byte, 45 bytes of y and 3 blanks that fill the 48 bytes of the
  // second segment: 304 in all.
  EXPECT_EQ(slots, std::string(255, 'x') + " " + std::string(45, 'y') + "   ");
  EXPECT_EQ(unpackStringValue(out, 300), value);

  // A value longer than the width is cut; an ordinary string is its slots.
  std::string small(16, '?');
  // Width 10 takes (10 + 7) / 8 = 2 slots, so 10 bytes of the value are kept and 6 blanks follow.
  ASSERT_TRUE(packStringValue("abcdefghijkl", 10, reinterpret_cast<unsigned char*>(&small[0])));
  EXPECT_EQ(small, "abcdefghij      ");
  EXPECT_FALSE(packStringValue("a", 0, out));
  EXPECT_FALSE(packStringValue("a", 32768, out));
}

TEST(VeryLongStringsTest, PackAndUnpackAgreeAtEveryEdgeWidth) {
  for (std::int32_t w : {255, 256, 504, 505, 20000, 32767}) {
    SCOPED_TRACE("width " + std::to_string(w));
    std::string value(static_cast<std::size_t>(w), ' ');
    // The letters repeat every 26 bytes, which does not divide 255, so a value displaced by a
    // padding byte or by a whole segment would show different letters.
    for (std::int32_t i = 0; i < w; ++i)
      value[static_cast<std::size_t>(i)] = static_cast<char>('a' + i % 26);
    std::string slots(static_cast<std::size_t>(totalSlots(w)) * 8, '?');
    ASSERT_TRUE(packStringValue(value, w, reinterpret_cast<unsigned char*>(&slots[0])));
    // The value holds letters only and the padding is blank, so a question mark left over would be
    // a byte never written.
    EXPECT_EQ(slots.find('?'), std::string::npos);
    // Byte i sits in segment i / 255 at offset i % 255; every segment's
    // slots start on a multiple of 256 bytes.
    for (std::int32_t i : {0, 254, w / 2, w - 1}) {
      // Each earlier segment takes 256 bytes of slots for 255 of the value: for width 256, the
      // last byte, 255, lands at 1 * 256 + 0 = 256, just past the padding byte at 255.
      std::size_t at = static_cast<std::size_t>(i / 255) * 256 + static_cast<std::size_t>(i % 255);
      EXPECT_EQ(slots[at], value[static_cast<std::size_t>(i)]) << "byte " << i;
    }
    EXPECT_EQ(unpackStringValue(reinterpret_cast<const unsigned char*>(slots.data()), w), value);
  }
}

// The payload is 15 bytes long: 7 for the name, 1 for the equals sign, 5 digits and the 2 bytes
// that end a tuple.
const char* const kComment =
    "07 00 00 00 0e 00 00 00 01 00 00 00 0f 00 00 00"
    "43 4f 4d 4d 45 4e 54 3d 30 30 33 30 30 00 09";

TEST(VeryLongStringsTest, WorkedExampleInBothByteOrders) {
  for (bool swap : {false, true}) {
    SCOPED_TRACE(swap ? "opposite order" : "own order");
    std::string want = fromHex(kComment);
    // The expected record is converted once, and both the encoder's output and the parser's input
    // are then held to it under the same swap flag.
    if (swap) want = oppositeTextRecord(want);
    EXPECT_EQ(toHex(encodeVeryLongStrings({{"COMMENT", 300}}, swap)), toHex(want));

    RecordWarnings warnings;
    std::vector<VeryLongString> got = parseVeryLongStrings(payloadOf(want, swap), warnings);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].shortName, "COMMENT");
    EXPECT_EQ(got[0].width, 300);
    EXPECT_TRUE(warnings.empty());
  }
}

TEST(VeryLongStringsTest, ParserToleratesTerminatorsAndSkipsBadTuples) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::pair<std::string, std::int32_t>> want;
    std::size_t warnings;
  };
  // The length is passed explicitly because the text begins with a NUL; without it the string
  // would end there and be empty.
  const std::string sep("\0\t", 2);
  // The last number is how many tuples are skipped, as each bad one gives its own warning: the
  // case with 3x0, an empty width and -0300 expects 3. Good tuples beside a bad one must still
  // come through, and where a name is repeated in other letter case the first width stays.
  const Case cases[] = {
      {"two tuples",
       "A=00300" + sep + "LONGTEXT=32767" + sep,
       {{"A", 300}, {"LONGTEXT", 32767}},
       0},
      {"last ended by NUL alone",
       "A=00300" + sep + "B=01000" + std::string(1, '\0'),
       {{"A", 300}, {"B", 1000}},
       0},
      {"last not ended", "A=00300" + sep + "B=01000", {{"A", 300}, {"B", 1000}}, 0},
      {"other digit counts", "A=300" + sep + "B=0000000256" + sep, {{"A", 300}, {"B", 256}}, 0},
      {"tab alone as separator", "A=00300\tB=00400", {{"A", 300}, {"B", 400}}, 0},
      {"width 255 is not very long", "A=00255" + sep + "B=00256", {{"B", 256}}, 1},
      {"width above 32767", "A=32768" + sep, {}, 1},
      {"huge width", "A=99999999999999999999999" + sep, {}, 1},
      {"not a number", "A=3x0" + sep + "B=" + sep + "C=-0300", {}, 3},
      {"no =", "A00300" + sep + "B=00300", {{"B", 300}}, 1},
      {"empty name", "=00300" + sep, {}, 1},
      {"second tuple for a name", "A=00300" + sep + "a=00400" + sep, {{"A", 300}}, 1},
      {"trailing blanks of a name", "A  =00300", {{"A", 300}}, 0},
      {"empty", "", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordWarnings warnings;
    std::vector<VeryLongString> got = parseVeryLongStrings(textPayloadOf(c.text, 14), warnings);
    // Stops the case on a wrong count, since the loop indexes both lists by the size of the first.
    ASSERT_EQ(got.size(), c.want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].shortName, c.want[i].first);
      EXPECT_EQ(got[i].width, c.want[i].second);
    }
    EXPECT_EQ(warnings.size(), c.warnings);
  }
}

// An empty string is the refusal, so a caller must tell it apart from a record. The widths 255 and
// 32768 lie just outside the accepted range at either end, and NINECHARS is one byte over the
// limit of 8.
TEST(VeryLongStringsTest, EncoderRefusesWhatCannotBeRead) {
  EXPECT_EQ(encodeVeryLongStrings({}, false), "");
  EXPECT_EQ(encodeVeryLongStrings({{"A", 255}}, false), "");
  EXPECT_EQ(encodeVeryLongStrings({{"A", 32768}}, false), "");
  EXPECT_EQ(encodeVeryLongStrings({{"", 300}}, false), "");
  EXPECT_EQ(encodeVeryLongStrings({{"A=B", 300}}, false), "");
  EXPECT_EQ(encodeVeryLongStrings({{"NINECHARS", 300}}, false), "");
  // Trailing blanks of a name as stored in a variable record are dropped.
  std::string rec = encodeVeryLongStrings({{"COMMENT ", 300}}, false);
  EXPECT_EQ(toHex(rec), toHex(fromHex(kComment)));
}

// The worked example's dictionary: COMMENT (255, 32 slots), COMMENT1 (48, 6
// slots), then a numeric X.
std::vector<RawVariable> commentDictionary() {
  // The third field advances by slots, not by records: 1 + 32 = 33 for the second segment and 33 +
  // 6 = 39 for X. The trailing blank in the first name must not hinder the match with the tuple.
  return {{"COMMENT ", 255, 1}, {"COMMENT1", 48, 33}, {"X", 0, 39}};
}

TEST(VeryLongStringsTest, SegmentsMergeIntoOneVariable) {
  RecordWarnings warnings;
  std::vector<MergedVariable> vars =
      mergeSegments(commentDictionary(), {{"comment", 300}}, warnings);
  EXPECT_TRUE(warnings.empty());
  ASSERT_EQ(vars.size(), 2u);
  EXPECT_EQ(vars[0].shortName, "COMMENT");
  EXPECT_EQ(vars[0].width, 300);
  EXPECT_EQ(vars[0].dictIndex, 1);
  EXPECT_EQ(vars[0].firstRaw, 0u);
  EXPECT_EQ(vars[0].rawCount, 2u);
  EXPECT_EQ(vars[1].shortName, "X");
  EXPECT_EQ(vars[1].dictIndex, 39);  // later indexes keep counting the segments' slots
  EXPECT_EQ(vars[1].firstRaw, 2u);

  // Three segments: 255, 255 and the last of 600 - 504 = 96 (12 slots); a
  // last segment a little wider but within the same slots is accepted.
  for (std::int32_t last : {96, 89, 93}) {
    std::vector<RawVariable> raw = {
        {"N", 0, 1}, {"BIG", 255, 2}, {"BIG1", 255, 34}, {"BIG2", last, 66}};
    vars = mergeSegments(raw, {{"BIG", 600}}, warnings);
    ASSERT_EQ(vars.size(), 2u) << "last width " << last;
    EXPECT_EQ(vars[1].width, 600);
    EXPECT_EQ(vars[1].rawCount, 3u);
  }
  // The same warning list served all the merges above, so this covers each of them.
  EXPECT_TRUE(warnings.empty());
}

TEST(VeryLongStringsTest, MismatchedSegmentsStaySeparateWithAWarning) {
  struct Case {
    const char* what;
    std::vector<RawVariable> raw;
    std::vector<VeryLongString> strings;
  };
  // The last segment for width 300 needs 6 slots, which widths 41 to 48 give; 40 has 5 and 49 has
  // 7, so these two cases sit just outside. In the 600 case the middle segment of 200 takes 25
  // slots, which puts the next record at 33 + 25 = 58.
  const Case cases[] = {
      {"first segment not 255 wide", {{"C", 200, 1}, {"C1", 48, 26}}, {{"C", 300}}},
      {"first segment numeric", {{"C", 0, 1}, {"C1", 48, 2}}, {{"C", 300}}},
      {"last segment missing", {{"C", 255, 1}}, {{"C", 300}}},
      {"last segment too narrow", {{"C", 255, 1}, {"C1", 40, 33}}, {{"C", 300}}},
      {"last segment too wide", {{"C", 255, 1}, {"C1", 49, 33}}, {{"C", 300}}},
      {"last segment numeric", {{"C", 255, 1}, {"C1", 0, 33}}, {{"C", 300}}},
      {"middle segment not 255", {{"C", 255, 1}, {"C1", 200, 33}, {"C2", 96, 58}}, {{"C", 600}}},
      {"no variable of that name", {{"C", 255, 1}, {"C1", 48, 33}}, {{"D", 300}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordWarnings warnings;
    std::vector<MergedVariable> vars = mergeSegments(c.raw, c.strings, warnings);
    // As many variables as records means that nothing was merged, not even the part of a string
    // that did match.
    ASSERT_EQ(vars.size(), c.raw.size());
    for (std::size_t i = 0; i < vars.size(); ++i) {
      EXPECT_EQ(vars[i].width, c.raw[i].width);
      EXPECT_EQ(vars[i].rawCount, 1u);
      EXPECT_EQ(vars[i].firstRaw, i);
    }
    EXPECT_EQ(warnings.size(), 1u);
  }
}

TEST(VeryLongStringsTest, ATupleIsUsedOnceAndSegmentsAreNotReusedAsFirstSegments) {
  // Two records named C (duplicate names among segments occur): the tuple
  // merges the first C and its segment; the second C stays as it is.
  std::vector<RawVariable> raw = {{"C", 255, 1}, {"C", 48, 33}, {"C", 255, 39}, {"D", 48, 71}};
  RecordWarnings warnings;
  // The third and fourth records, 255 and 48 wide, would also fit a string of 300, so they show
  // that the tuple for C is spent on its first match.
  std::vector<MergedVariable> vars = mergeSegments(raw, {{"C", 300}, {"D", 300}}, warnings);
  ASSERT_EQ(vars.size(), 3u);
  EXPECT_EQ(vars[0].width, 300);
  EXPECT_EQ(vars[1].width, 255);
  EXPECT_EQ(vars[2].width, 48);
  EXPECT_EQ(warnings.size(), 1u);  // D: its record is a last segment, not 255 wide
}

}  // namespace
}  // namespace kova

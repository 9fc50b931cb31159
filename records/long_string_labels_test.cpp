/*
 * Checks the parser and the emitter of 7/21 records against each other, against a fixed byte dump
 * and against payloads built by hand. Parsed sets are flattened to one line of text, so that a
 * whole result compares as a single string. Most cases run in both byte orders, with swap set
 * wherever the bytes are big-endian. The rest covers truncated and malformed payloads, and input
 * the emitter has to refuse.
 */
#include "records/long_string_labels.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/extension_framing.h"
#include "records/record_test_util.h"

namespace kova {
namespace {

using kova_test::hexBytes;
using kova_test::int32Bytes;
using kova_test::toHex;

// City{10: "Paris     "=capital}
std::string describe(const std::vector<LongStringLabelSet>& sets) {
  std::string s;
  for (const LongStringLabelSet& set : sets) {
    // A blank separates the sets, so an empty result stays an empty string, which the failure
    // cases rely on.
    if (!s.empty()) s += ' ';
    s += set.variable + "{" + std::to_string(set.width) + ":";
    // Quotes around the value make its padding visible in a failed comparison.
    for (const LongStringLabel& l : set.labels) s += " \"" + l.value + "\"=" + l.label;
    s += "}";
  }
  return s;
}

// City, width 10, label Paris -> capital, as dumped (little-endian) and with
// every integer reversed.
const std::string kExampleLE = hexBytes({
    "07 00 00 00 15 00 00 00 01 00 00 00 29 00 00 00",
    "04 00 00 00 43 69 74 79 0a 00 00 00 01 00 00 00",  // len 4 "City" width 10, 1 label
    "0a 00 00 00 50 61 72 69 73 20 20 20 20 20 07 00",  // len 10 "Paris     " len 7
    "00 00 63 61 70 69 74 61 6c",                       // "capital"
});
// Only the integers differ from the little-endian dump; the bytes of the name, value and label
// stay in the same order.
const std::string kExampleBE = hexBytes({
    "00 00 00 07 00 00 00 15 00 00 00 01 00 00 00 29",
    "00 00 00 04 43 69 74 79 00 00 00 0a 00 00 00 01",
    "00 00 00 0a 50 61 72 69 73 20 20 20 20 20 00 00",
    "00 07 63 61 70 69 74 61 6c",
});

// Builds blocks by hand in one byte order.
struct Blocks {
  bool bigEndian;
  std::string bytes;
  // Returns the builder itself so that fields can be chained in the order they appear in the
  // payload.
  Blocks& i32(std::int32_t v) {
    bytes += int32Bytes(v, bigEndian);
    return *this;
  }
  // Writes no length, so a test can put a wrong one in front.
  Blocks& text(const std::string& s) {
    bytes += s;
    return *this;
  }
  // A block with one label whose value is written with its own length.
  Blocks& block(const std::string& name, std::int32_t width, const std::string& value, const std::string& label) {
    // The name length is always right here, while the width is written unchecked, so out-of-range
    // widths can be built.
    i32(static_cast<std::int32_t>(name.size())).text(name).i32(width).i32(1);
    // The length is the value's own and not the width, which is how values shorter or longer than
    // the width get into a payload.
    i32(static_cast<std::int32_t>(value.size())).text(value);
    return i32(static_cast<std::int32_t>(label.size())).text(label);
  }
};

TEST(LongStringLabels, ExampleIsEmittedAndParsedInBothByteOrders) {
  // "Paris" is given unpadded; the expected bytes hold it with five blanks, so this also tests the
  // emitter's padding.
  const std::vector<LongStringLabelSet> sets = {{"City", 10, {{"Paris", "capital"}}}};
  for (bool swap : {false, true}) {
    SCOPED_TRACE(swap ? "big-endian" : "little-endian");
    const std::string& expected = swap ? kExampleBE : kExampleLE;
    std::string out;
    ASSERT_TRUE(emitLongStringLabels(sets, swap, out));
    EXPECT_EQ(toHex(out), toHex(expected));
    ExtensionHeader head;
    std::string_view payload;
    // Splits the fixed dump and not the emitted bytes, so the parser is tested independently of
    // the emitter.
    ASSERT_TRUE(splitExtensionRecord(expected, swap, head, payload));
    EXPECT_EQ(head.subtype, kSubtypeLongStringLabels);
    // 4 + 4 + 4 + 4 bytes for name length, "City", width and label count, then 4 + 10 + 4 + 7 for
    // the one label.
    EXPECT_EQ(head.count, 41);
    std::vector<std::string> warnings;
    EXPECT_EQ(describe(parseLongStringLabels(payload, swap, warnings)), "City{10: \"Paris     \"=capital}");
    EXPECT_TRUE(warnings.empty());
  }
}

TEST(LongStringLabels, SeveralBlocksSurviveEmitAndParse) {
  const std::vector<LongStringLabelSet> sets = {
      {"Remark", 9, {}},  // no labels: not written
      {"LongestStreetNameOfTheTown", 300, {{"Main street", "the main one"}, {"", "empty value"}}},
      {"City", 10, {{"Paris", ""}, {"Lyon      ", std::string(kMaxLongStringLabelBytes, 'L')}}},
  };
  for (bool swap : {false, true}) {
    SCOPED_TRACE(swap ? "big-endian" : "little-endian");
    std::string out;
    ASSERT_TRUE(emitLongStringLabels(sets, swap, out));
    ExtensionHeader head;
    std::string_view payload;
    ASSERT_TRUE(splitExtensionRecord(out, swap, head, payload));
    // The header is four int32 fields, 16 bytes; the rest must be payload without any padding.
    EXPECT_EQ(payload.size(), out.size() - 16);
    std::vector<std::string> warnings;
    const std::vector<LongStringLabelSet> parsed = parseLongStringLabels(payload, swap, warnings);
    EXPECT_TRUE(warnings.empty());
    // Two of three, because "Remark" has no labels and is not written. The assertion also guards
    // the indexing below.
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed[0].variable, "LongestStreetNameOfTheTown");
    EXPECT_EQ(parsed[0].width, 300);
    ASSERT_EQ(parsed[0].labels.size(), 2u);
    // "Main street" has 11 bytes, so 289 blanks fill the width of 300.
    EXPECT_EQ(parsed[0].labels[0].value, "Main street" + std::string(289, ' '));
    EXPECT_EQ(parsed[0].labels[1].value, std::string(300, ' '));
    EXPECT_EQ(parsed[0].labels[1].label, "empty value");
    // The label of "Paris" is empty, so its equals sign is followed directly by the blank before
    // the next value.
    EXPECT_EQ(describe({parsed[1]}), "City{10: \"Paris     \"= \"Lyon      \"=" + std::string(120, 'L') + "}");
  }
}

TEST(LongStringLabels, EveryTruncationOfTheExampleIsDroppedWithAWarning) {
  // Drops the 16-byte record header, as the parser takes the payload alone.
  const std::string payload = kExampleLE.substr(16);
  const std::string second = Blocks{false, ""}.block("Town", 12, "Rome", "eternal").bytes;
  // Starts at 1 because an empty payload is valid and gives no warning, and stops before the full
  // size, where the block would be complete.
  for (std::size_t n = 1; n < payload.size(); ++n) {
    SCOPED_TRACE(n);
    std::vector<std::string> warnings;
    EXPECT_TRUE(parseLongStringLabels(payload.substr(0, n), false, warnings).empty());
    EXPECT_EQ(warnings.size(), 1u);
    // A complete block before the cut one is kept.
    warnings.clear();
    EXPECT_EQ(describe(parseLongStringLabels(second + payload.substr(0, n), false, warnings)),
              "Town{12: \"Rome        \"=eternal}");
    // Still a single warning: the complete block adds none, although its value is shorter than its
    // width.
    EXPECT_EQ(warnings.size(), 1u);
  }
}

TEST(LongStringLabels, ParseIsTolerant) {
  struct Case {
    const char* what;
    // A function and not a ready string, so that each case can be built in both byte orders; the
    // lambdas capture nothing and therefore convert to this pointer type.
    std::string (*payload)(bool bigEndian);
    const char* parsed;
    std::size_t warnings;
  };
  const Case cases[] = {
      {"value shorter than the width is padded",
       [](bool be) { return Blocks{be, ""}.block("City", 10, "Paris", "capital").bytes; },
       "City{10: \"Paris     \"=capital}", 0},
      {"blanks beyond the width are cut quietly",
       [](bool be) { return Blocks{be, ""}.block("City", 10, "Paris        ", "capital").bytes; },
       "City{10: \"Paris     \"=capital}", 0},
      {"other bytes beyond the width are cut with a warning",
       [](bool be) { return Blocks{be, ""}.block("City", 10, "Paris-Orly-Sud", "airport").bytes; },
       "City{10: \"Paris-Orly\"=airport}", 1},
      {"width out of range skips the block by its fields",
       [](bool be) {
         // The widths 8, 0x7fffffff and -5 give one warning each. "City" behind them is only found
         // if the parser steps over the bad blocks by their length fields and not by their widths.
         return Blocks{be, ""}.block("Short", 8, "abc", "x").block("Huge", 0x7fffffff, "abc", "y")
             .block("Neg", -5, "abc", "z").block("City", 10, "Rome", "r").bytes;
       },
       "City{10: \"Rome      \"=r}", 3},
      {"name length past the payload",
       [](bool be) { return Blocks{be, ""}.i32(1000).text("City").i32(10).i32(0).bytes; }, "", 1},
      {"negative name length",
       [](bool be) { return Blocks{be, ""}.i32(-4).text("City").i32(10).i32(0).bytes; }, "", 1},
      {"label count claiming more than the payload holds",
       [](bool be) {
         // One complete label follows the huge count, then the read of the second fails. The whole
         // "City" block is dropped with that label, while "Town" before it is kept.
         return Blocks{be, ""}.block("Town", 12, "Rome", "eternal").i32(4).text("City").i32(10).i32(0x7fffffff)
             .i32(10).text("Paris     ").i32(1).text("c").bytes;
       },
       "Town{12: \"Rome        \"=eternal}", 1},
      {"negative label count",
       [](bool be) { return Blocks{be, ""}.i32(4).text("City").i32(10).i32(-1).bytes; }, "", 1},
      {"value length past the payload",
       [](bool be) { return Blocks{be, ""}.i32(4).text("City").i32(10).i32(1).i32(0x7ffffff0).text("Paris").bytes; },
       "", 1},
      {"negative label length",
       [](bool be) {
         // The value is complete, but the block is still dropped because its label cannot be read.
         return Blocks{be, ""}.i32(4).text("City").i32(10).i32(1).i32(10).text("Paris     ").i32(-1).bytes;
       },
       "", 1},
      {"block without labels", [](bool be) { return Blocks{be, ""}.i32(4).text("City").i32(10).i32(0).bytes; },
       "City{10:}", 0},
      {"three stray bytes behind a block",
       [](bool be) { return Blocks{be, ""}.block("City", 10, "Rome", "r").text("abc").bytes; },
       "City{10: \"Rome      \"=r}", 1},
  };
  for (const Case& c : cases) {
    for (bool swap : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (swap ? ", big-endian" : ", little-endian"));
      std::vector<std::string> warnings;
      EXPECT_EQ(describe(parseLongStringLabels(c.payload(swap), swap, warnings)), c.parsed);
      // The exact number matters: it shows that tolerated input stays quiet and that a bad block
      // is reported once.
      EXPECT_EQ(warnings.size(), c.warnings);
    }
  }
  // A label longer than 120 bytes is kept whole; cutting it is the caller's.
  std::vector<std::string> warnings;
  const std::vector<LongStringLabelSet> parsed =
      parseLongStringLabels(Blocks{false, ""}.block("City", 10, "Paris", std::string(200, 'x')).bytes, false, warnings);
  // Stops the test before the indexing below if the block was not parsed.
  ASSERT_EQ(parsed.size(), 1u);
  ASSERT_EQ(parsed[0].labels.size(), 1u);
  EXPECT_EQ(parsed[0].labels[0].label, std::string(200, 'x'));
  EXPECT_TRUE(warnings.empty());
}

TEST(LongStringLabels, EmitRefusesWhatTheRecordCannotHold) {
  struct Case {
    const char* what;
    // The set expected to be refused; each case breaks a single rule, mostly by one byte or one
    // step past the limit.
    LongStringLabelSet set;
  };
  const Case cases[] = {
      {"empty name", {"", 10, {{"a", "b"}}}},
      {"name longer than 64 bytes", {std::string(65, 'N'), 10, {{"a", "b"}}}},
      {"width 8", {"V", 8, {{"a", "b"}}}},
      {"width 32768", {"V", 32768, {{"a", "b"}}}},
      {"value longer than the width", {"V", 10, {{"12345678901", "b"}}}},
      {"label longer than 120 bytes", {"V", 10, {{"a", std::string(121, 'b')}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out = "before", error;
    // The valid "Ok" set comes first, so part of a payload already exists when the second set is
    // refused. Finding "before" unchanged shows that none of it reached the output.
    EXPECT_FALSE(emitLongStringLabels({{"Ok", 9, {{"x", "y"}}}, c.set}, false, out, &error));
    EXPECT_EQ(out, "before");
    EXPECT_FALSE(error.empty());
  }
  std::string out = "before";
  // Having nothing to write counts as success, both for an empty list and for sets without labels,
  // and no bare header may be appended.
  EXPECT_TRUE(emitLongStringLabels({}, false, out));
  EXPECT_TRUE(emitLongStringLabels({{"A", 10, {}}, {"B", 20, {}}}, false, out));
  EXPECT_EQ(out, "before");
  // The limits themselves are accepted.
  EXPECT_TRUE(emitLongStringLabels({{std::string(64, 'N'), 32767, {{"a", std::string(120, 'b')}}}}, false, out));
}

}  // namespace
}  // namespace kova

/*
 * Checks the 7/22 parser and emitter against a dumped record and against payloads put together by
 * hand. The block helper builds payloads without the emitter, so the older form and broken blocks
 * can be produced too. Parsed results are flattened by describe into one string, which lets a
 * table row state its expectation as text. Most tables run in both byte orders, with swap standing
 * for big-endian.
 */
#include "records/long_string_missing.h"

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

// City{"NONE    " "N/A     "}
std::string describe(const std::vector<LongStringMissing>& variables) {
  // The values are printed in quotes with their padding, so a lost or extra blank shows up in the
  // comparison.
  std::string s;
  for (const LongStringMissing& m : variables) {
    if (!s.empty()) s += ' ';
    s += m.variable + "{";
    for (std::size_t i = 0; i < m.values.size(); ++i) s += (i ? " \"" : "\"") + m.values[i] + "\"";
    s += "}";
  }
  return s;
}

// City with NONE and N/A, as dumped (little-endian) and with every integer
// reversed.
const std::string kExampleLE = hexBytes({
    "07 00 00 00 16 00 00 00 01 00 00 00 1d 00 00 00",
    "04 00 00 00 43 69 74 79 02 08 00 00 00 4e 4f 4e",  // len 4 "City", 2 values, len 8, "NON
    "45 20 20 20 20 4e 2f 41 20 20 20 20 20",           // E    " "N/A     "
});
// Just the integers differ from the little-endian dump; the name, the number byte and the values
// are the same bytes.
const std::string kExampleBE = hexBytes({
    "00 00 00 07 00 00 00 16 00 00 00 01 00 00 00 1d",
    "00 00 00 04 43 69 74 79 02 00 00 00 08 4e 4f 4e",
    "45 20 20 20 20 4e 2f 41 20 20 20 20 20",
});

// One block by hand: name, number, and then the values, each preceded by
// its length when older (the first always is).
std::string block(bool bigEndian, const std::string& name, std::vector<std::string> values, bool older,
                  int number = -1) {
  // A negative number means the true count of values. Passing another one makes the block lie
  // about its contents, as the cases with 0 and 3 do.
  std::string b = int32Bytes(static_cast<std::int32_t>(name.size()), bigEndian) + name;
  b += static_cast<char>(number < 0 ? static_cast<int>(values.size()) : number);
  for (std::size_t i = 0; i < values.size(); ++i) {
    // The values are appended as given, without padding, so callers pass them 8 bytes wide when
    // the block is to be well formed.
    if (i == 0 || older) b += int32Bytes(8, bigEndian);
    b += values[i];
  }
  return b;
}

TEST(LongStringMissing, ExampleIsEmittedAndParsedInBothByteOrders) {
  const std::vector<LongStringMissing> variables = {{"City", {"NONE", "N/A"}}};
  for (bool swap : {false, true}) {
    SCOPED_TRACE(swap ? "big-endian" : "little-endian");
    const std::string& expected = swap ? kExampleBE : kExampleLE;
    std::string out;
    ASSERT_TRUE(emitLongStringMissing(variables, swap, out));
    EXPECT_EQ(toHex(out), toHex(expected));
    ExtensionHeader head;
    std::string_view payload;
    ASSERT_TRUE(splitExtensionRecord(expected, swap, head, payload));
    EXPECT_EQ(head.subtype, kSubtypeLongStringMissing);
    // 4 for the name length, 4 for "City", 1 for the number, 4 for the value length and 16 for two
    // values make 29, the 1d of the dump.
    EXPECT_EQ(head.count, 29);
    std::vector<std::string> warnings;
    EXPECT_EQ(describe(parseLongStringMissing(payload, swap, warnings)), "City{\"NONE    \" \"N/A     \"}");
    EXPECT_TRUE(warnings.empty());
  }
}

// The older form is recognised wherever its block ends: at the end of the
// payload or where a well-formed block starts. Both forms may be mixed.
TEST(LongStringMissing, BothFormsAreRead) {
  const std::vector<std::string> three = {"NONE    ", "N/A     ", "?       "};
  struct Case {
    const char* what;
    std::string (*payload)(bool be, const std::vector<std::string>& v);
    const char* parsed;
  };
  const Case cases[] = {
      {"older form, last block",
       [](bool be, const std::vector<std::string>& v) { return block(be, "City", v, true); },
       "City{\"NONE    \" \"N/A     \" \"?       \"}"},
      {"older form, then the usual form",
       [](bool be, const std::vector<std::string>& v) {
         // City's head takes 13 bytes and its two values 20 in the older form, so the block ends
         // at offset 33. That is not the end of the payload, so recognition depends on Town's head
         // being well formed there.
         return block(be, "City", {v[0], v[1]}, true) + block(be, "Town", v, false);
       },
       "City{\"NONE    \" \"N/A     \"} Town{\"NONE    \" \"N/A     \" \"?       \"}"},
      {"usual form, then the older form",
       [](bool be, const std::vector<std::string>& v) {
         // City is ruled out as the older form by its first probe, which meets the start of "N/A"
         // where a length of 8 would have to be. Town then ends with the payload, so each block is
         // judged on its own.
         return block(be, "City", v, false) + block(be, "Town", {v[2], v[0]}, true);
       },
       "City{\"NONE    \" \"N/A     \" \"?       \"} Town{\"?       \" \"NONE    \"}"},
      {"one value: both forms are the same",
       [](bool be, const std::vector<std::string>& v) {
         // With one value there is no repeated length to write, so the older flag makes no
         // difference to the bytes.
         return block(be, "City", {v[0]}, true) + block(be, "Town", {v[1]}, false);
       },
       "City{\"NONE    \"} Town{\"N/A     \"}"},
  };
  for (const Case& c : cases) {
    for (bool swap : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (swap ? ", big-endian" : ", little-endian"));
      std::vector<std::string> warnings;
      EXPECT_EQ(describe(parseLongStringMissing(c.payload(swap, three), swap, warnings)), c.parsed);
      EXPECT_TRUE(warnings.empty());
    }
  }
}

// Each payload holds one defect, and some have a good block in front of it or behind it. Blocks
// before the defect must survive, while a good one behind it, such as Land, must be lost with the
// rest.
TEST(LongStringMissing, ParseIsTolerant) {
  struct Case {
    const char* what;
    std::string (*payload)(bool be);
    const char* parsed;
  };
  const Case cases[] = {
      {"no values: the rest is ignored",
       [](bool be) { return block(be, "City", {"NONE    "}, false) + block(be, "Town", {}, false, 0) +
                            block(be, "Land", {"X       "}, false); },
       "City{\"NONE    \"}"},
      {"four values",
       [](bool be) { return block(be, "City", {"A       ", "B       ", "C       ", "D       "}, false); }, ""},
      {"number byte above 127",
       [](bool be) { return block(be, "City", {"A       "}, false, 0xff); }, ""},
      {"value length 4",
       [](bool be) {
         // Written out by hand because block puts 8 as the value length in each case.
         return block(be, "City", {"NONE    "}, false) + int32Bytes(4, be) + "Town" + '\x01' +
                int32Bytes(4, be) + "NONE";
       },
       "City{\"NONE    \"}"},
      {"name length past the payload", [](bool be) { return int32Bytes(0x7fffffff, be) + "City"; }, ""},
      {"negative name length", [](bool be) { return int32Bytes(-1, be) + "City" + '\x01' + int32Bytes(8, be); },
       ""},
      {"number claims more values than are there",
       [](bool be) { return block(be, "City", {"NONE    "}, false) + block(be, "Town", {"N/A     "}, false, 3); },
       "City{\"NONE    \"}"},
      {"stray bytes behind a block", [](bool be) { return block(be, "City", {"NONE    "}, false) + "ab"; },
       "City{\"NONE    \"}"},
  };
  for (const Case& c : cases) {
    for (bool swap : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (swap ? ", big-endian" : ", little-endian"));
      std::vector<std::string> warnings;
      EXPECT_EQ(describe(parseLongStringMissing(c.payload(swap), swap, warnings)), c.parsed);
      // One warning exactly: the parser stops at the first bad block, so the bytes behind it add
      // no further messages.
      EXPECT_EQ(warnings.size(), 1u);
    }
  }
}

TEST(LongStringMissing, EveryTruncationIsDroppedWithAWarning) {
  // Drops the 16 bytes of the record head, four int32, and leaves the 29 bytes of the City block.
  const std::string payload = kExampleLE.substr(16);
  const std::string first = block(false, "Town", {"ROME    "}, false);
  // Lengths 0 and 29 are left out because both give a valid payload. Up to 12 bytes the cut falls
  // in the 13-byte block head; from 13 to 28 the head is whole and a value is missing or short.
  for (std::size_t n = 1; n < payload.size(); ++n) {
    SCOPED_TRACE(n);
    std::vector<std::string> warnings;
    EXPECT_EQ(describe(parseLongStringMissing(first + payload.substr(0, n), false, warnings)), "Town{\"ROME    \"}");
    EXPECT_EQ(warnings.size(), 1u);
  }
}

TEST(LongStringMissing, EmitPadsToEightAndRefusesMore) {
  std::string out;
  // Covers a variable without values, which leaves no block, an empty value, which becomes eight
  // blanks, and a value of 10 bytes whose last two are blanks and may be cut.
  ASSERT_TRUE(emitLongStringMissing({{"Empty", {}}, {"City", {"", "NONE      ", "12345678"}}}, false, out));
  std::vector<std::string> warnings;
  EXPECT_EQ(describe(parseLongStringMissing(std::string_view(out).substr(16), false, warnings)),
            "City{\"        \" \"NONE    \" \"12345678\"}");
  // Record head 16, then name length 4, "City" 4, number 1, value length 4 and three values of 8:
  // 53 bytes, with nothing for the variable named Empty.
  EXPECT_EQ(out.size(), 16u + 4 + 4 + 1 + 4 + 24);

  struct Case {
    const char* what;
    LongStringMissing m;
  };
  const Case cases[] = {
      {"more than 8 significant bytes", {"City", {"NONEXISTENT"}}},
      {"four values", {"City", {"a", "b", "c", "d"}}},
      {"empty name", {"", {"a"}}},
      {"name longer than 64 bytes", {std::string(65, 'N'), {"a"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string kept = "before", error;
    // The valid variable comes first, so its block is already built when the second is refused;
    // kept shows that none of it leaks out.
    EXPECT_FALSE(emitLongStringMissing({{"Ok", {"x"}}, c.m}, false, kept, &error));
    EXPECT_EQ(kept, "before");
    EXPECT_FALSE(error.empty());
  }
  std::string none = "before";
  EXPECT_TRUE(emitLongStringMissing({}, true, none));
  EXPECT_TRUE(emitLongStringMissing({{"City", {}}}, true, none));
  EXPECT_EQ(none, "before");
}

}  // namespace
}  // namespace kova

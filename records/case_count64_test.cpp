/*
 * Checks the 7/16 record against fixed bytes in both byte orders, and the rules for picking a
 * count. Encoder and parser are tested against the same example, then the parser gets records of
 * wrong shape or length. The remaining test covers the two helpers that go between 32 and 64 bits.
 */
#include "records/case_count64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "records/record_test_support.h"

namespace kova {
namespace {

using kova_test::fromHex;
using kova_test::payloadOf;
using kova_test::reverseWords;
using kova_test::toHex;

const char* const kThreeCases =
    "07 00 00 00 10 00 00 00 08 00 00 00 02 00 00 00"
    "01 00 00 00 00 00 00 00 03 00 00 00 00 00 00 00";

TEST(CaseCount64Test, WorkedExampleInBothByteOrders) {
  for (bool swap : {false, true}) {
    SCOPED_TRACE(swap ? "opposite order" : "own order");
    std::string want = fromHex(kThreeCases);
    // The head consists of 4-byte integers and the payload of 8-byte ones, so bytes 0 to 15 are
    // reversed in fours and 16 to 31 in eights.
    if (swap) want = reverseWords(reverseWords(want, 0, 16, 4), 16, 32, 8);
    EXPECT_EQ(toHex(encodeCaseCount64(3, swap)), toHex(want));

    RecordWarnings warnings;
    CaseCount64 c;
    ASSERT_TRUE(parseCaseCount64(payloadOf(want, swap), &c, warnings));
    EXPECT_EQ(c.first, 1);
    EXPECT_EQ(c.cases, 3);
    EXPECT_TRUE(warnings.empty());
  }
}

TEST(CaseCount64Test, TheCountLiesAtItsOffsetInEitherOrder) {
  // A count above 32 bits, patched at close at the value's offset.
  const std::int64_t big = (std::int64_t{1} << 40) + 5;
  for (bool swap : {false, true}) {
    std::string rec = encodeCaseCount64(0, swap);
    std::string patched = encodeCaseCount64(big, swap);
    ASSERT_EQ(rec.size(), kCaseCount64ValueOffset + 8);
    // The first 24 bytes, 16 of head and 8 of the leading 1, do not depend on the count, so
    // overwriting the last 8 is enough.
    EXPECT_EQ(rec.substr(0, kCaseCount64ValueOffset), patched.substr(0, kCaseCount64ValueOffset));
    EXPECT_EQ(
        loadInt64(reinterpret_cast<const unsigned char*>(patched.data()) + kCaseCount64ValueOffset,
                  swap),
        big);
  }
}

TEST(CaseCount64Test, RecordsOfAnotherShapeAreIgnored) {
  const std::string good = fromHex(kThreeCases);
  struct Case {
    const char* what;
    std::int32_t size, count;
    std::size_t bytes;
  };
  const Case cases[] = {
      {"element size 4", 4, 4, 16}, {"count 3", 8, 3, 24}, {"count 1", 8, 1, 8},
      {"truncated", 8, 2, 12},      {"empty", 8, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The 16 payload bytes plus 8 zeros make 24, the longest length in the table, so p.length
    // stays within the buffer.
    std::string bytes = good.substr(kExtensionHeaderSize) + std::string(8, '\0');
    ExtensionPayload p;
    p.subtype = kSubtypeCaseCount64;
    p.size = c.size;
    p.count = c.count;
    p.data = reinterpret_cast<const unsigned char*>(bytes.data());
    p.length = c.bytes;
    RecordWarnings warnings;
    // A 7 is not in the example record, so any store before the refusal would show.
    CaseCount64 out{7, 7};
    EXPECT_FALSE(parseCaseCount64(p, &out, warnings));
    EXPECT_EQ(out.cases, 7);
    EXPECT_EQ(warnings.size(), 1u);
  }
}

TEST(CaseCount64Test, ChoosingTheCountAndTheHeaderField) {
  CaseCount64 known{1, 5000000000};
  CaseCount64 unknown{1, -1};
  EXPECT_EQ(chooseCaseCount(&known, 12), 5000000000);
  EXPECT_EQ(chooseCaseCount(&unknown, 12), 12);
  EXPECT_EQ(chooseCaseCount(nullptr, 12), 12);
  EXPECT_EQ(chooseCaseCount(&unknown, -1), -1);
  EXPECT_EQ(chooseCaseCount(nullptr, -1), -1);

  EXPECT_EQ(headerCaseCount(0), 0);
  EXPECT_EQ(headerCaseCount(std::numeric_limits<std::int32_t>::max()),
            std::numeric_limits<std::int32_t>::max());
  // The limit is widened before adding 1, since the sum would overflow in 32 bits.
  EXPECT_EQ(headerCaseCount(std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1), -1);
  EXPECT_EQ(headerCaseCount(-3), -1);
}

}  // namespace
}  // namespace kova

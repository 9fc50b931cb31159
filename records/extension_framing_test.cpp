/*
 * Heads of extension records are built in memory, compared with hex text for both byte orders, and
 * split again. The split tested here is lenient about length: it refuses bytes too short for a
 * head or of another type, but accepts a payload that is cut short and reports the bytes present.
 * The announced size is available separately through announcedLength.
 */
#include "records/extension_framing.h"

#include <gtest/gtest.h>

#include <string>

#include "records/record_test_support.h"

namespace kova {
namespace {

using kova_test::fromHex;
using kova_test::toHex;

TEST(ExtensionFramingTest, HeaderInBothByteOrders) {
  std::string own, opposite;
  appendExtensionHeader(own, 13, 1, 0x37, false);
  appendExtensionHeader(opposite, 13, 1, 0x37, true);
  EXPECT_EQ(toHex(own), toHex(fromHex("07 00 00 00 0d 00 00 00 01 00 00 00 37 00 00 00")));
  EXPECT_EQ(toHex(opposite), toHex(fromHex("00 00 00 07 00 00 00 0d 00 00 00 01 00 00 00 37")));

  ExtensionPayload p;
  opposite += "xyz";
  ASSERT_TRUE(splitExtensionRecord(opposite.data(), opposite.size(), true, &p));
  EXPECT_TRUE(p.swap);
  EXPECT_EQ(p.subtype, 13);
  EXPECT_EQ(p.size, 1);
  EXPECT_EQ(p.count, 0x37);
  EXPECT_EQ(p.length, 3u);  // truncated: 3 of 55 bytes present
}

TEST(ExtensionFramingTest, SplittingRefusesWhatIsNoExtensionRecord) {
  std::string rec = encodeTextRecord(20, "UTF-8", false);
  ASSERT_EQ(toHex(rec),
            toHex(fromHex("07 00 00 00 14 00 00 00 01 00 00 00 05 00 00 00 55 54 46 2d 38")));
  ExtensionPayload p;
  // One byte less than the 16-byte head, so the count field is incomplete.
  EXPECT_FALSE(splitExtensionRecord(rec.data(), 15, false, &p));
  EXPECT_FALSE(splitExtensionRecord(nullptr, 0, false, &p));
  EXPECT_FALSE(splitExtensionRecord(rec.data(), rec.size(), true, &p));  // type reads as 7 << 24

  // Bytes behind the announced payload belong to the next record.
  std::string two = rec + rec;
  // Each record is 16 + 5 = 21 bytes. Of the 26 bytes behind the first head, the payload may take
  // 5.
  ASSERT_TRUE(splitExtensionRecord(two.data(), two.size(), false, &p));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.data), p.length), "UTF-8");

  // A huge announced size does not make the payload longer than what is there.
  std::string huge;
  appendExtensionHeader(huge, 24, 0x7fffffff, 0x7fffffff, false);
  huge += "ab";
  ASSERT_TRUE(splitExtensionRecord(huge.data(), huge.size(), false, &p));
  EXPECT_EQ(p.length, 2u);
  // The cast makes the product 64-bit; about 4.6e18, it still fits.
  EXPECT_EQ(announcedLength(p), std::int64_t{0x7fffffff} * 0x7fffffff);
}

}  // namespace
}  // namespace kova

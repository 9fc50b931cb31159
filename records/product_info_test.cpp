/*
 * Checks the encoding, parsing and line splitting of product information text against a record
 * written out in hex. Because both directions are compared with fixed bytes, an encoder and parser
 * that share the same mistake still fail. Cut or altered records follow: parsing them must warn,
 * yet return whatever text it can use. Line splitting is tested apart, on plain strings.
 */
#include "records/product_info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/record_test_support.h"

namespace kova {
namespace {

using kova_test::fromHex;
using kova_test::oppositeTextRecord;
using kova_test::payloadOf;
using kova_test::toHex;

const char* const kConverted =
    "07 00 00 00 0a 00 00 00 01 00 00 00 1d 00 00 00"
    "43 6f 6e 76 65 72 74 65 64 20 66 72 6f 6d 20 73"
    "75 72 76 65 79 20 65 78 70 6f 72 74 0a";

TEST(ProductInfoTest, WorkedExampleInBothByteOrders) {
  for (bool swap : {false, true}) {
    SCOPED_TRACE(swap ? "opposite order" : "own order");
    std::string want = fromHex(kConverted);
    // Only the header's integers are reversed; the text is single bytes and reads the same in both
    // orders.
    if (swap) want = oppositeTextRecord(want);
    EXPECT_EQ(toHex(encodeProductInfo("Converted from survey export\n", swap)), toHex(want));
    RecordWarnings warnings;
    EXPECT_EQ(parseProductInfo(payloadOf(want, swap), warnings), "Converted from survey export\n");
    EXPECT_TRUE(warnings.empty());
  }
  EXPECT_EQ(encodeProductInfo("", false), "");
}

TEST(ProductInfoTest, OddRecordsStillYieldTheirBytes) {
  std::string rec = fromHex(kConverted);
  const std::string cut = rec.substr(0, rec.size() - 11);  // 11 bytes cut off
  ExtensionPayload p = payloadOf(cut, false);
  RecordWarnings warnings;
  // The header still announces 29 bytes, of which 29 - 11 = 18 are present and kept.
  EXPECT_EQ(parseProductInfo(p, warnings), "Converted from sur");
  EXPECT_EQ(warnings.size(), 1u);

  p = payloadOf(rec, false);
  p.size = 2;  // announces 58 bytes
  warnings.clear();
  EXPECT_EQ(parseProductInfo(p, warnings), "Converted from survey export\n");
  EXPECT_EQ(warnings.size(), 2u);  // element size, and fewer bytes than announced

  p.size = -1;
  warnings.clear();
  EXPECT_EQ(parseProductInfo(p, warnings), "");
  EXPECT_EQ(warnings.size(), 1u);
}

TEST(ProductInfoTest, LinesEndedByLfCrLfOrCr) {
  EXPECT_EQ(productInfoLines("a\nb\r\nc\rd"), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(productInfoLines("one\r\n"), (std::vector<std::string>{"one"}));
  // The two LFs enclose an empty line, which is kept, while the final CR opens none.
  EXPECT_EQ(productInfoLines("x\n\ny\r"), (std::vector<std::string>{"x", "", "y"}));
  EXPECT_TRUE(productInfoLines("").empty());
}

}  // namespace
}  // namespace kova

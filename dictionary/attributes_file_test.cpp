// Variable attributes in committed files: the bytes the commit writes, and
// what a file read back reports, including files made by other writers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/constants.h"
#include "kovaio16.h"
#include "platform/memory.h"
#include "tests/test_support.h"

namespace kova_test {
namespace {

// Variable records start directly behind the header, so the byte comparison below begins at this
// offset.
constexpr std::size_t kHeaderSize = 176;

// A variable record as the layout documents it.
ByteBuilder& varRecord(ByteBuilder& b, std::int32_t type, std::int32_t label, std::int32_t code,
                       std::int32_t print, std::int32_t write, const std::string& name) {
  // The leading 2 marks a variable record. print and write are packed words with the type in bits
  // 16 to 23, the width in bits 8 to 15 and the decimals in the low byte: 0x050300 is type 5,
  // width 3, no decimals.
  return b.i32(2).i32(type).i32(label).i32(code).i32(print).i32(write).text(name, 8);
}

class AttributesFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset comes before the count is taken, so settings left by an earlier test cannot
    // disturb the baseline that TearDown compares with.
    kova::seam::resetAllocations();
    baseline_ = kova::seam::liveBlocks();
  }
  void TearDown() override { EXPECT_EQ(kova::seam::liveBlocks(), baseline_); }
  std::string path(const char* name = "a.kov") { return dir_.path(name); }

  TempDir dir_;
  long baseline_ = 0;
};

TEST_F(AttributesFileTest, CommitWritesTheAttributes) {
  std::int16_t h = -1;
  ASSERT_EQ(KOVAOPENWRITE(path().c_str(), &h), RC_OK);
  ASSERT_EQ(KOVASETVARNAME(h, "NAME", 10), RC_OK);
  ASSERT_EQ(KOVASETVARNAME(h, "AGE", 0), RC_OK);
  ASSERT_EQ(KOVASETVARNAME(h, "CODE", 2), RC_OK);
  ASSERT_EQ(KOVASETVARLABEL(h, "AGE", "Age in years"), RC_OK);
  ASSERT_EQ(KOVASETVARPRINTFORMAT(h, "AGE", 5, 0, 3), RC_OK);
  ASSERT_EQ(KOVASETVARWRITEFORMAT(h, "AGE", 17, 1, 7), RC_OK);
  ASSERT_EQ(KOVASETVARNMISSINGVALUES(h, "AGE", -3, 0, 17, 99), RC_OK);
  ASSERT_EQ(KOVASETVARCMISSINGVALUES(h, "CODE", 2, "X", "  ", nullptr), RC_OK);
  ASSERT_EQ(KOVASETVARPRINTFORMAT(h, "NAME", 2, 0, 20), RC_OK);
  ASSERT_EQ(KOVASETVARLABEL(h, "NAME", "Full name"), RC_OK);
  ASSERT_EQ(KOVASETCASEWEIGHTVAR(h, "AGE"), RC_OK);
  ASSERT_EQ(KOVACOMMITHEADER(h), RC_OK);
  ASSERT_EQ(KOVACLOSEWRITE(h), RC_OK);

  Bytes file = readFile(path());
  ASSERT_GT(file.size(), kHeaderSize);
  std::int32_t weight;
  // The weight index follows 4 + 60 bytes of text and three 4-byte integers, hence offset 76.
  std::memcpy(&weight, &file[76], 4);
  EXPECT_EQ(weight, 3);  // AGE stands behind the two slots of NAME

  ByteBuilder b;
  // The label length is stored as 9, but the text takes 12 bytes, the next multiple of four.
  varRecord(b, 10, 1, 0, 0x021400, 0x010A00, "NAME").i32(9).text("Full name", 12);
  // NAME is 10 wide and fills two 8-byte slots, so a record of type -1 without a name stands for
  // the second one.
  varRecord(b, -1, 0, 0, 0x021400, 0x010A00, "");
  // Code -3 announces a range plus one single value: 0 to 17, then 99.
  varRecord(b, 0, 1, -3, 0x050300, 0x110701, "AGE").i32(12).text("Age in years", 12);
  b.f64(0).f64(17).f64(99);
  varRecord(b, 2, 0, 2, 0x010200, 0x010200, "CODE").text("X", 8).text("", 8);
  ASSERT_GE(file.size(), kHeaderSize + b.size());
  EXPECT_EQ(Bytes(file.begin() + kHeaderSize, file.begin() + static_cast<long>(kHeaderSize + b.size())),
            b.bytes());
  std::int32_t next;
  std::memcpy(&next, &file[kHeaderSize + b.size()], 4);
  EXPECT_NE(next, 2);  // no further variable record
}

}  // namespace
}  // namespace kova_test

/*
 * Compares the byte code made by encodeValue, encodeCase and finishCompressedData with expected
 * bytes. The EncoderTest fixture keeps one FileContext over a temporary file, so codes left
 * pending by one encode call carry over to the next. A test encodes its cases, calls
 * finishCompressedData to put out the last block, and then calls written(), which closes the
 * stream and reads the file back. Write failures and write counts come from the failFileOp hook,
 * which is shared state and is switched off again in TearDown.
 */
#include "cases/case_encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "cases/case_writer.h"
#include "core/constants.h"
#include "core/file_context.h"
#include "kovaio16.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "tests/test_support.h"

namespace kova {
namespace {

using kova_test::ByteBuilder;
using kova_test::Bytes;

// The bytes of the double as they lie in memory, which keeps -0.0 and NaN patterns intact.
Bytes slotOf(double d) {
  Bytes b(8);
  std::memcpy(b.data(), &d, 8);
  return b;
}
// Reads eight bytes whatever the text holds, so callers pad shorter text with blanks.
Bytes slotOfText(const char* eight) { return Bytes(eight, eight + 8); }

unsigned codeOf(const Bytes& slot) {
  const double sysmis = sysmisValue();
  return encodeValue(slot.data(), reinterpret_cast<const unsigned char*>(&sysmis));
}

TEST(EncodeValue, Codes) {
  struct Row {
    Bytes slot;
    unsigned code;
  };
  // The limits follow from code = k + 100. 151 gives 251, but 152 would give 252, the end code,
  // and -100 would give 0, the filler, so both are stored as data. 0.5 and -0.0 turn into the
  // integer 0, whose bits differ from theirs, and so stay data as well.
  const Row rows[] = {
      {slotOf(0.0), 100},
      {slotOf(1.0), 101},
      {slotOf(-1.0), 99},
      {slotOf(-99.0), 1},
      {slotOf(151.0), 251},
      {slotOf(152.0), 253},
      {slotOf(-100.0), 253},
      {slotOf(1.5), 253},
      {slotOf(-0.0), 253},
      {slotOf(0.5), 253},
      {slotOf(-1.5), 253},
      {slotOf(127.0), 227},
      {slotOf(255.0), 253},
      {slotOf(std::numeric_limits<double>::quiet_NaN()), 253},
      {slotOf(std::numeric_limits<double>::infinity()), 253},
      {slotOf(1e300), 253},
      {slotOf(sysmisValue()), 255},
      {slotOf(highestValue()), 253},
      {slotOf(lowestValue()), 253},
      {slotOfText("        "), 254},
      {slotOfText("AB      "), 253},
      {Bytes(8, 0), 100},
  };
  for (const Row& r : rows) {
    double d;
    // The number is used in the failure message and has no part in the check.
    std::memcpy(&d, r.slot.data(), 8);
    EXPECT_EQ(codeOf(r.slot), r.code) << d;
  }
}

// The value to match is the one passed in, not a built-in constant. With 1.5 as system-missing,
// 1.5 gets 255 and the usual sysmisValue() is an ordinary data item.
TEST(EncodeValue, SysmisIsTheFilesOwnValue) {
  const double other = 1.5;
  Bytes slot = slotOf(1.5);
  EXPECT_EQ(encodeValue(slot.data(), reinterpret_cast<const unsigned char*>(&other)), 255u);
  Bytes real = slotOf(sysmisValue());
  EXPECT_EQ(encodeValue(real.data(), reinterpret_cast<const unsigned char*>(&other)), 253u);
}

// An encoder state over a file of its own; each case is given as slots.
class EncoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.path("c.kov");
    // No header or dictionary is written, so the file holds the encoded case data alone and tests
    // can compare it whole.
    ASSERT_TRUE(ctx_.stream.open(path_.c_str(), File::Access::Write));
    // With compression at 0 finishCompressedData would write nothing.
    ctx_.header.compression = 1;
  }
  // Runs also when an ASSERT has left the test early, so an armed failure does not reach the next
  // test.
  void TearDown() override { seam::failFileOp(0); }
  std::int16_t encode(const std::vector<Bytes>& slots) {
    // The case size follows the call, so cases of different lengths can be encoded one after the
    // other in a test.
    ctx_.dict.caseSize = static_cast<std::uint16_t>(slots.size());
    Bytes image;
    for (const Bytes& s : slots) image.insert(image.end(), s.begin(), s.end());
    return encodeCase(ctx_, image.data());
  }
  std::int16_t encodeNumbers(std::initializer_list<double> values) {
    std::vector<Bytes> slots;
    for (double v : values) slots.push_back(slotOf(v));
    return encode(slots);
  }
  // Closing first brings the stream's bytes into the file. Nothing can be encoded after this call.
  Bytes written() {
    ctx_.stream.close();
    return kova_test::readFile(path_);
  }
  // Nothing is padded here: callers give all eight codes, fillers included, since raw(..., 8)
  // reads eight bytes.
  Bytes block(std::initializer_list<unsigned char> codes) { return Bytes(codes); }

  kova_test::TempDir dir_;
  std::string path_;
  FileContext ctx_;
};

TEST_F(EncoderTest, OneBlockWithItemsInOrder) {
  ASSERT_EQ(encodeNumbers({0, 1, -99, 151, 152, 1.5, -0.0, sysmisValue()}), RC_OK);
  // A full block stays pending until a further code needs room.
  EXPECT_EQ(ctx_.writer.controlCount, 8);
  EXPECT_EQ(ctx_.writer.pendingCount, 3);
  ASSERT_EQ(finishCompressedData(ctx_), RC_OK);
  ByteBuilder want;
  want.raw(block({100, 101, 1, 251, 253, 253, 253, 255}).data(), 8).f64(152).f64(1.5).f64(-0.0);
  EXPECT_EQ(written(), want.bytes());
}

// The encoder does not know a slot's type, so eight zero bytes in a string get 100, the code of
// the number 0. Of the three slots only the last needs an item.
TEST_F(EncoderTest, BlankAndZeroStringSlots) {
  ASSERT_EQ(encode({slotOfText("        "), Bytes(8, 0), slotOfText("ABCDEFGH")}), RC_OK);
  ASSERT_EQ(finishCompressedData(ctx_), RC_OK);
  ByteBuilder want;
  want.raw(block({254, 100, 253, 252, 0, 0, 0, 0}).data(), 8).text("ABCDEFGH", 8);
  EXPECT_EQ(written(), want.bytes());
}

TEST_F(EncoderTest, CasesCarryOverBlocks) {
  ASSERT_EQ(encodeNumbers({1, 2, 1.25}), RC_OK);
  EXPECT_EQ(ctx_.writer.controlCount, 3);
  ASSERT_EQ(encodeNumbers({3, 4, 2.25}), RC_OK);
  EXPECT_EQ(ctx_.writer.controlCount, 6);
  EXPECT_EQ(ctx_.writer.pendingCount, 2);
  ASSERT_EQ(encodeNumbers({5, 6.5, 7}), RC_OK);
  // The third case's first two codes filled the block; the third slot needed
  // room, so the block was written and the slot's code opened the next one.
  EXPECT_EQ(ctx_.writer.controlCount, 1);
  EXPECT_EQ(ctx_.writer.pendingCount, 0);
  // The stream is still open, so the block has to be flushed before the file is read through its
  // path.
  ctx_.stream.flush();
  ByteBuilder first;
  first.raw(block({101, 102, 253, 103, 104, 253, 105, 253}).data(), 8).f64(1.25).f64(2.25).f64(6.5);
  EXPECT_EQ(kova_test::readFile(path_), first.bytes());
  ASSERT_EQ(finishCompressedData(ctx_), RC_OK);
  ByteBuilder want;
  want.append(first.bytes()).raw(block({107, 252, 0, 0, 0, 0, 0, 0}).data(), 8);
  EXPECT_EQ(written(), want.bytes());
}

TEST_F(EncoderTest, CloseAfterFiveCodesEndsWith252AndZeros) {
  ASSERT_EQ(encodeNumbers({1, 2, 3, 4, 5}), RC_OK);
  ASSERT_EQ(finishCompressedData(ctx_), RC_OK);
  EXPECT_EQ(written(), block({101, 102, 103, 104, 105, 252, 0, 0}));
}

TEST_F(EncoderTest, CloseAfterSevenCodesUsesTheLastPosition) {
  ASSERT_EQ(encodeNumbers({1, 2, 3, 4, 5, 6, 7}), RC_OK);
  ASSERT_EQ(finishCompressedData(ctx_), RC_OK);
  EXPECT_EQ(written(), block({101, 102, 103, 104, 105, 106, 107, 252}));
}

TEST_F(EncoderTest, CloseOfAFullBlockHasNoEndCode) {
  ASSERT_EQ(encodeNumbers({1, 2, 3, 4}), RC_OK);
  // The value 8.5 is the eighth code. No room is left for 252, and the file ends with the item;
  // readers take the end of the file at a case boundary as the end of the data.
  ASSERT_EQ(encodeNumbers({5, 6, 7, 8.5}), RC_OK);
  ASSERT_EQ(finishCompressedData(ctx_), RC_OK);
  ByteBuilder want;
  want.raw(block({101, 102, 103, 104, 105, 106, 107, 253}).data(), 8).f64(8.5);
  EXPECT_EQ(written(), want.bytes());
}

TEST_F(EncoderTest, CloseWithoutCasesWritesNothing) {
  EXPECT_EQ(finishCompressedData(ctx_), RC_OK);
  EXPECT_TRUE(written().empty());
}

TEST_F(EncoderTest, UncompressedCloseWritesNothing) {
  ctx_.header.compression = 0;
  ctx_.writer.controlCount = 3;  // stale state must not be written
  EXPECT_EQ(finishCompressedData(ctx_), RC_OK);
  EXPECT_TRUE(written().empty());
}

TEST_F(EncoderTest, FailedBlockWriteDropsTheBlockAndTheRestOfTheCase) {
  ASSERT_EQ(encodeNumbers({1.5, 2.5, 3, 4, 5, 6, 7, 8}), RC_OK);
  seam::failFileOp(1, seam::kOpWrite);  // the control block
  // The ninth slot needs room: the full block is written and fails; the
  // case's further codes are not produced.
  EXPECT_EQ(encodeNumbers({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), RC_WRITE_FAILED);
  // The eight codes held over from the first case are lost along with the ten of this one.
  EXPECT_EQ(ctx_.writer.controlCount, 0);
  EXPECT_EQ(ctx_.writer.pendingCount, 0);
  seam::failFileOp(0);
  // The encoder goes on with an empty block.
  ASSERT_EQ(encodeNumbers({11}), RC_OK);
  ASSERT_EQ(finishCompressedData(ctx_), RC_OK);
  EXPECT_EQ(written(), block({111, 252, 0, 0, 0, 0, 0, 0}));
}

TEST_F(EncoderTest, BlocksOfACaseGoOutInOneWrite) {
  ASSERT_EQ(encodeNumbers({1.5, 2.5, 3, 4, 5, 6, 7, 8}), RC_OK);
  seam::failFileOp(0, seam::kOpWrite);  // count only
  // 17 more codes: the pending block and the two completed in this case.
  std::vector<Bytes> slots;
  // Slots 0, 4, 8, 12 and 16 get a fraction and become data items. With the eight codes pending
  // this makes 25: three complete blocks and one code left over.
  for (int i = 0; i < 17; ++i) slots.push_back(slotOf(i % 4 ? i : i + 0.5));
  ASSERT_EQ(encode(slots), RC_OK);
  EXPECT_EQ(seam::fileOpCount(), 1);
  EXPECT_EQ(ctx_.writer.controlCount, 1);
  ASSERT_EQ(finishCompressedData(ctx_), RC_OK);
  EXPECT_EQ(seam::fileOpCount(), 2) << "the last block and its items in one write";
  ByteBuilder want;
  want.raw(block({253, 253, 103, 104, 105, 106, 107, 108}).data(), 8).f64(1.5).f64(2.5);
  want.raw(block({253, 101, 102, 103, 253, 105, 106, 107}).data(), 8).f64(0.5).f64(4.5);
  want.raw(block({253, 109, 110, 111, 253, 113, 114, 115}).data(), 8).f64(8.5).f64(12.5);
  want.raw(block({253, 252, 0, 0, 0, 0, 0, 0}).data(), 8).f64(16.5);
  EXPECT_EQ(written(), want.bytes());
}

TEST_F(EncoderTest, FailedBatchWriteInALongCaseStopsTheCase) {
  // 600 slots of data items: more than one batch of blocks, so the case
  // needs a write before its end; that write fails.
  std::vector<Bytes> slots;
  // A block of eight items takes 72 bytes and the batch buffer holds 56 of them, or 448 slots. The
  // 449th slot forces the write, and after its failure the remaining 152 slots are not encoded.
  for (int i = 0; i < 600; ++i) slots.push_back(slotOf(i + 0.5));
  seam::failFileOp(1, seam::kOpWrite);
  EXPECT_EQ(encode(slots), RC_WRITE_FAILED);
  EXPECT_EQ(ctx_.writer.controlCount, 0);
  EXPECT_EQ(ctx_.writer.pendingCount, 0);
  seam::failFileOp(0);
  EXPECT_TRUE(written().empty());
}

TEST_F(EncoderTest, FailedFinishReportsAndEmptiesTheState) {
  ASSERT_EQ(encodeNumbers({1, 2}), RC_OK);
  seam::failFileOp(1, seam::kOpWrite);
  EXPECT_EQ(finishCompressedData(ctx_), RC_WRITE_FAILED);
  // No code stays pending after the failure, so a later close has nothing to write.
  EXPECT_EQ(ctx_.writer.controlCount, 0);
  seam::failFileOp(0);
  EXPECT_TRUE(written().empty());
}

TEST_F(EncoderTest, LongCaseSpansManyBlocks) {
  // 20 slots: two full blocks written, four codes pending.
  std::vector<Bytes> slots;
  // Odd slots get a fraction and become items, even ones fit in a code, so every block mixes both.
  for (int i = 0; i < 20; ++i) slots.push_back(slotOf(i % 2 ? i + 0.5 : i));
  ASSERT_EQ(encode(slots), RC_OK);
  EXPECT_EQ(ctx_.writer.controlCount, 4);
  ASSERT_EQ(finishCompressedData(ctx_), RC_OK);
  ByteBuilder want;
  // Builds the expected blocks separately from the encoder. Block 2 covers slots 16 to 19.
  for (int b = 0; b < 3; ++b) {
    unsigned char codes[8] = {};
    ByteBuilder items;
    int used = 0;
    for (int i = b * 8; i < 20 && i < b * 8 + 8; ++i, ++used) {
      if (i % 2) {
        codes[used] = 253;
        items.f64(i + 0.5);
      } else {
        codes[used] = static_cast<unsigned char>(100 + i);
      }
    }
    // True for the last block alone: its four codes leave index 4 free for the end code, and the
    // zeros behind it are filler.
    if (used < 8) codes[used] = 252;
    want.raw(codes, 8).append(items.bytes());
  }
  EXPECT_EQ(written(), want.bytes());
}

}  // namespace
}  // namespace kova

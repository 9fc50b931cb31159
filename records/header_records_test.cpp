/*
 * Checks the bytes that the header, machine-information and terminator writers put into a file, by
 * writing through a real temporary stream and comparing the whole file with separately built
 * bytes. A test links variables into the fixture's dictionary with define, or sets the information
 * blocks with giveInfo, then calls the writers. The fixture's context carries stream, header,
 * dictionary and auxiliary records between these steps. Reading back with written comes last,
 * because it closes the stream.
 */
#include "records/header_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/constants.h"
#include "core/file_context.h"
#include "kovaio16.h"
#include "platform/memory.h"
#include "platform/file.h"
#include "tests/test_support.h"

namespace kova {
namespace {

using kova_test::ByteBuilder;
using kova_test::Bytes;

// A context writing to a temporary file, with variables that live on the
// test's stack (unlinked again before the context goes away).
class HeaderWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.path("h.kov");
    ASSERT_TRUE(ctx_.stream.open(path_.c_str(), File::Access::Write));
    // Nine bytes of date and eight of time run together without a gap; the closing NUL makes 18.
    std::memcpy(ctx_.header.timeStamp, "05 Jan 9614:03:09", 18);
  }
  void TearDown() override {
    // vars_ is declared after ctx_ and so destroyed before it; without this the context would
    // still point at dead entries.
    ctx_.dict.vars.firstVar = ctx_.dict.vars.lastVar = nullptr;
    seam::failFileOp(0);
  }
  // Appends variables of the given types with consecutive slots.
  void define(std::initializer_list<int> types) {
    std::int32_t slot = 1;
    for (int t : types) {
      VarEntry& v = vars_[count_++];
      v.varType = t;
      // Slots count from 1 and each variable starts where the one before ended: types 0, 255, 8
      // take 1, 32 and 1 slots and get slotIndex 1, 2 and 34.
      v.slotIndex = slot;
      slot += slotCount(t);
      if (ctx_.dict.vars.lastVar != nullptr) ctx_.dict.vars.lastVar->next = &v;
      else ctx_.dict.vars.firstVar = &v;
      ctx_.dict.vars.lastVar = &v;
    }
  }
  // The machine information blocks, owned by the context as after an open.
  void giveInfo(const std::int32_t ints[8], const double floats[3]) {
    ctx_.header.intInfo = allocArray<std::int32_t>(8);
    ctx_.header.floatInfo = allocArray<double>(3);
    std::memcpy(ctx_.header.intInfo, ints, 8 * sizeof *ints);
    std::memcpy(ctx_.header.floatInfo, floats, 3 * sizeof *floats);
  }
  Bytes written() {
    ctx_.stream.close();
    return kova_test::readFile(path_);
  }

  kova_test::TempDir dir_;
  std::string path_;
  FileContext ctx_;
  // define does not check this bound, so at most eight types fit before count_ is set back to 0.
  VarEntry vars_[8];
  int count_ = 0;
};

// The header as the layout documents it, built field by field.
Bytes expectedHeader(std::int32_t caseSize, std::int32_t compression, std::int32_t weight,
                     const std::string& id) {
  // The widths add up to 176: 64 bytes of text, five integers (20), one double (8), 9 + 8 + 64
  // bytes of text and 3 zeros.
  ByteBuilder b;
  b.text("$FL2", 4)
      .text("@(#) KOVA DATA FILE MS WINDOWS Release 7.5 KOVAIO16.DLL", 60)
      .i32(2)
      .i32(caseSize)
      .i32(compression)
      .i32(weight)
      .i32(0)
      .f64(100.0)
      .text("05 Jan 96", 9)
      .text("14:03:09", 8)
      .text(id, 64)
      .zeros(3);
  return b.bytes();
}

TEST_F(HeaderWriterTest, WritesTheDocumentedLayout) {
  define({0, 20});
  ctx_.header.compression = 1;
  ctx_.dict.weightIndex = 1;
  std::strcpy(ctx_.header.idString, "Survey 1996");
  ASSERT_EQ(writeHeader(ctx_.stream, ctx_.header, ctx_.dict, ctx_.aux), RC_OK);
  // One slot for the number and three for the 20-byte string (8 + 8 + 4).
  EXPECT_EQ(ctx_.header.nominalCaseSize, 4);
  EXPECT_EQ(ctx_.header.layoutCode, 2);
  Bytes got = written();
  ASSERT_EQ(got.size(), 176u);
  EXPECT_EQ(got, expectedHeader(4, 1, 1, "Survey 1996"));
}

TEST_F(HeaderWriterTest, EmptyAndFullIdTexts) {
  define({0});
  ASSERT_EQ(writeHeader(ctx_.stream, ctx_.header, ctx_.dict, ctx_.aux), RC_OK);
  std::string full(64, 'x');
  std::memcpy(ctx_.header.idString, full.data(), 64);
  ctx_.header.idString[64] = '\0';
  // The second header lands behind the first, as the writer starts at the stream's position, so
  // the file holds two headers of 176 bytes.
  ASSERT_EQ(writeHeader(ctx_.stream, ctx_.header, ctx_.dict, ctx_.aux), RC_OK);
  ByteBuilder want;
  want.append(expectedHeader(1, 0, 0, "")).append(expectedHeader(1, 0, 0, full));
  EXPECT_EQ(written(), want.bytes());
}

TEST_F(HeaderWriterTest, NominalCaseSizeFollowsTheLastVariable) {
  struct Row {
    std::initializer_list<int> types;
    std::int32_t slots;
  };
  const Row rows[] = {
      {{0}, 1}, {{8}, 1}, {{9}, 2}, {{0, 20}, 4}, {{20, 0}, 4}, {{0, 1}, 2}, {{255}, 32}, {{0, 255, 8}, 34},
  };
  // The expected size is the last variable's slotIndex + slotCount - 1; for {0, 20} that is 2 + 3
  // - 1 = 4.
  for (const Row& r : rows) {
    ctx_.dict.vars.firstVar = ctx_.dict.vars.lastVar = nullptr;
    count_ = 0;
    define(r.types);
    ASSERT_EQ(writeHeader(ctx_.stream, ctx_.header, ctx_.dict, ctx_.aux), RC_OK);
    EXPECT_EQ(ctx_.header.nominalCaseSize, r.slots);
  }
}

TEST_F(HeaderWriterTest, EmptyDictionaryWritesNothing) {
  EXPECT_EQ(writeHeader(ctx_.stream, ctx_.header, ctx_.dict, ctx_.aux), RC_NO_VARIABLES_DEFINED);
  EXPECT_TRUE(written().empty());
}

TEST_F(HeaderWriterTest, MachineInformationAndTerminator) {
  const std::int32_t ints[8] = {7, 5, 0, 720, 1, 1, 2, 2};
  const double floats[3] = {sysmisValue(), highestValue(), lowestValue()};
  giveInfo(ints, floats);
  EXPECT_EQ(writeIntInfo(ctx_.stream, ctx_.header), RC_OK);
  EXPECT_EQ(writeFloatInfo(ctx_.stream, ctx_.header), RC_OK);
  EXPECT_EQ(writeTerminator(ctx_.stream), RC_OK);
  ByteBuilder want;
  // The frame is record type, subtype, element size and element count, followed by size times
  // count bytes: 32 here, 24 for the doubles below.
  want.i32(7).i32(3).i32(4).i32(8);
  for (std::int32_t v : {7, 5, 0, 720, 1, 1, 2, 2}) want.i32(v);
  want.i32(7).i32(4).i32(8).i32(3);
  // Compared as bits, since system-missing and lowest differ only in the last bit.
  want.bits64(0xFFEFFFFFFFFFFFFFull).bits64(0x7FEFFFFFFFFFFFFFull).bits64(0xFFEFFFFFFFFFFFFEull);
  want.i32(999).i32(0);
  EXPECT_EQ(written(), want.bytes());
}

TEST_F(HeaderWriterTest, FailedWritesReportWriteFailed) {
  define({0});
  const std::int32_t ints[8] = {};
  const double floats[3] = {};
  giveInfo(ints, floats);
  // Armed anew before each call, so that every writer meets the failure on its own write.
  seam::failFileOp(1, seam::kOpWrite);
  EXPECT_EQ(writeHeader(ctx_.stream, ctx_.header, ctx_.dict, ctx_.aux), RC_WRITE_FAILED);
  seam::failFileOp(1, seam::kOpWrite);
  EXPECT_EQ(writeIntInfo(ctx_.stream, ctx_.header), RC_WRITE_FAILED);
  seam::failFileOp(1, seam::kOpWrite);
  EXPECT_EQ(writeFloatInfo(ctx_.stream, ctx_.header), RC_WRITE_FAILED);
  seam::failFileOp(1, seam::kOpWrite);
  EXPECT_EQ(writeTerminator(ctx_.stream), RC_WRITE_FAILED);
  EXPECT_TRUE(written().empty());
}

}  // namespace
}  // namespace kova

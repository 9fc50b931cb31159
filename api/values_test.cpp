/*
 * Checks the exported setters, getters and case writers against a small case of four 8-byte slots.
 * The fixture commits the dictionary on h_, and the tests then compare the case buffer, and after
 * a close the bytes in the file, with images put together by ByteBuilder. Forged variable handles
 * probe the slot and width checks that handles taken from the file would pass. A test that closes
 * h_ itself sets it to -1 afterwards, so that the teardown does not work with a handle that is
 * gone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dictionary/dictionary_fixture.h"
#include "core/handle_table.h"
#include "kovaio16.h"
#include "platform/file.h"
#include "tests/test_support.h"

namespace kova {
namespace {

using kova_test::Bytes;
using kova_test::ByteBuilder;

// A committed write handle with N (numeric), S4 (width 4), S9 (width 9).
class CaseValuesTest : public kova_test::WriteHandleTest {
 protected:
  void SetUp() override {
    // The base class has to run first, since the calls below need its h_. If an ASSERT fails here,
    // gtest skips the test body.
    WriteHandleTest::SetUp();
    ASSERT_EQ(KOVASETVARNAME(h_, "N", 0), RC_OK);
    ASSERT_EQ(KOVASETVARNAME(h_, "S4", 4), RC_OK);
    ASSERT_EQ(KOVASETVARNAME(h_, "S9", 9), RC_OK);
    ASSERT_EQ(KOVACOMMITHEADER(h_), RC_OK);
    ASSERT_EQ(KOVAGETVARHANDLE(h_, "N", &n_), RC_OK);
    ASSERT_EQ(KOVAGETVARHANDLE(h_, "S4", &s4_), RC_OK);
    ASSERT_EQ(KOVAGETVARHANDLE(h_, "S9", &s9_), RC_OK);
  }
  void TearDown() override {
    // Comes before the base teardown, so that a test that stopped while a failure was armed cannot
    // disturb the teardown's file operations.
    seam::failFileOp(0);
    WriteHandleTest::TearDown();
  }
  // The 32 bytes are the whole case: 8 for N, 8 for S4 and 16 for S9, whose nine characters need
  // two slots.
  Bytes buffer() { return Bytes(ctx().caseBuffer, ctx().caseBuffer + 32); }
  // Builds a handle from a slot number, low byte first, and a width, where 0 means numeric. Slots
  // count from 1. Slot 0x101 becomes the bytes 1 and 1.
  static VarHandle forged(unsigned slot, unsigned width) {
    VarHandle h{};
    h.bytes[0] = static_cast<unsigned char>(slot & 0xFF);
    h.bytes[1] = static_cast<unsigned char>(slot >> 8);
    h.bytes[7] = static_cast<unsigned char>(width);
    return h;
  }

  VarHandle n_{}, s4_{}, s9_{};
};

TEST_F(CaseValuesTest, SettersFillTheirSlots) {
  EXPECT_EQ(KOVASETVALUENUMERIC(h_, n_, -12.25), RC_OK);
  EXPECT_EQ(KOVASETVALUECHAR(h_, s4_, "AB"), RC_OK);
  EXPECT_EQ(KOVASETVALUECHAR(h_, s9_, "x"), RC_OK);
  EXPECT_EQ(buffer(), ByteBuilder().f64(-12.25).text("AB", 8).text("x", 16).bytes());
  // Seven characters for a width of 4 are accepted, because those beyond the fourth are blanks.
  EXPECT_EQ(KOVASETVALUECHAR(h_, s4_, "ABCD   "), RC_OK);
  // The tenth character does not fit, but the first nine are stored all the same: this status does
  // not mean an unchanged buffer.
  EXPECT_EQ(KOVASETVALUECHAR(h_, s9_, "ABCDEFGHIJ"), RC_STRING_TOO_LONG);
  EXPECT_EQ(buffer(), ByteBuilder().f64(-12.25).text("ABCD", 8).text("ABCDEFGHI", 16).bytes());
}

TEST_F(CaseValuesTest, WrongKindIsRefusedAndChangesNothing) {
  const Bytes before = buffer();
  EXPECT_EQ(KOVASETVALUENUMERIC(h_, s4_, 1), RC_NEEDS_NUMERIC);
  EXPECT_EQ(KOVASETVALUECHAR(h_, n_, "A"), RC_NEEDS_STRING);
  EXPECT_EQ(buffer(), before);
}

TEST_F(CaseValuesTest, HandlesOutsideTheCaseAreRefused) {
  const Bytes before = buffer();
  // Four slots: N, S4, S9 (two).
  for (VarHandle h : {forged(0, 0), forged(5, 0), forged(4, 9), forged(3, 17), forged(1, 255), forged(0xFFFF, 0)}) {
    // Picks the setter that matches the forged width, so the kind check passes and only the
    // position can be refused. Slot 4 with width 9 would need slots 4 and 5, and slot 3 with width
    // 17 slots 3 to 5, but the case ends at 4.
    const std::int16_t rc = h.bytes[7] == 0 ? KOVASETVALUENUMERIC(h_, h, 1.0) : KOVASETVALUECHAR(h_, h, "ZZZZZZZZZZZZZZZZZ");
    EXPECT_EQ(rc, RC_NO_SUCH_VARIABLE) << unsigned(h.bytes[0]) << "/" << unsigned(h.bytes[7]);
  }
  EXPECT_EQ(buffer(), before);
  // A handle of a larger file does not reach into this one's case.
  std::int16_t other = -1;
  ASSERT_EQ(KOVAOPENWRITE(dir_.path("other.kov").c_str(), &other), RC_OK);
  // Width 40 takes five slots, so LAST lands in slot 6, which exists in this file but not in the
  // four slots of h_.
  ASSERT_EQ(KOVASETVARNAME(other, "BIG", 40), RC_OK);
  ASSERT_EQ(KOVASETVARNAME(other, "LAST", 0), RC_OK);
  ASSERT_EQ(KOVACOMMITHEADER(other), RC_OK);
  VarHandle last{};
  ASSERT_EQ(KOVAGETVARHANDLE(other, "LAST", &last), RC_OK);
  EXPECT_EQ(KOVASETVALUENUMERIC(h_, last, 3.0), RC_NO_SUCH_VARIABLE);
  EXPECT_EQ(KOVASETVALUENUMERIC(other, last, 3.0), RC_OK);
  ASSERT_EQ(KOVACLOSEWRITE(other), RC_OK);
  EXPECT_EQ(buffer(), before);
}

// The numeric setter reads bytes 0-1 and 7 of a handle only: whatever the
// bytes between hold, the slot and the kind decide (a slot and a width in
// one test must not let a string handle or a junk byte through).
TEST_F(CaseValuesTest, NumericSetterReadsOnlySlotAndWidth) {
  // The fast path of the setter can return nothing but RC_OK, so every refusal in this table has
  // to come from the ordered checks behind it. Slot 0x101 shows that the high byte counts: it is
  // slot 257, not slot 1.
  struct Case {
    unsigned slot, width;
    unsigned char middle;  // bytes 2-6
    std::int16_t status;
  } cases[] = {
      {1, 0, 0xFF, RC_OK},     {1, 0, 0x80, RC_OK},
      {4, 0, 0xFF, RC_OK},  // the second slot of S9, numeric by its handle
      {5, 0, 0xFF, RC_NO_SUCH_VARIABLE}, {0, 0, 0xFF, RC_NO_SUCH_VARIABLE},
      {1, 1, 0, RC_NEEDS_NUMERIC}, {1, 8, 0, RC_NEEDS_NUMERIC},
      {1, 255, 0xFF, RC_NEEDS_NUMERIC}, {0x101, 0, 0, RC_NO_SUCH_VARIABLE},
  };
  for (const Case& c : cases) {
    VarHandle h = forged(c.slot, c.width);
    for (int b = 2; b <= 6; ++b) h.bytes[b] = c.middle;
    // Taken anew in each round, because accepted rows change the buffer for those after them.
    const Bytes before = buffer();
    const double value = 100.0 + c.slot;
    EXPECT_EQ(KOVASETVALUENUMERIC(h_, h, value), c.status) << c.slot << "/" << c.width;
    Bytes want = before;
    // Slots count from 1, so slot 1 is at offset 0 and slot 4 at offset 24, where 104.0 is
    // expected. After a refusal nothing may differ.
    if (c.status == RC_OK) std::memcpy(want.data() + (c.slot - 1) * 8, &value, 8);
    EXPECT_EQ(buffer(), want) << c.slot << "/" << c.width;
  }
}

// An append handle takes values from the open on; they reach the file as
// the next case.
TEST_F(CaseValuesTest, SettersOfAnAppendHandle) {
  ASSERT_EQ(KOVASETVALUENUMERIC(h_, n_, 1.5), RC_OK);
  ASSERT_EQ(KOVACOMMITCASERECORD(h_), RC_OK);
  ASSERT_EQ(KOVACLOSEWRITE(h_), RC_OK);
  h_ = -1;
  std::int16_t a = -1;
  ASSERT_EQ(KOVAOPENAPPEND(dir_.path("t.kov").c_str(), &a), RC_OK);
  EXPECT_EQ(KOVASETVALUENUMERIC(a, s4_, 1), RC_NEEDS_NUMERIC);
  EXPECT_EQ(KOVASETVALUENUMERIC(a, forged(5, 0), 1), RC_NO_SUCH_VARIABLE);
  // n_ was taken from the write handle and still fits, since the reopened file has the same
  // dictionary.
  ASSERT_EQ(KOVASETVALUENUMERIC(a, n_, -2.5), RC_OK);
  ASSERT_EQ(KOVASETVALUECHAR(a, s4_, "APP"), RC_OK);
  ASSERT_EQ(KOVACOMMITCASERECORD(a), RC_OK);
  ASSERT_EQ(KOVACLOSEAPPEND(a), RC_OK);
  EXPECT_EQ(KOVASETVALUENUMERIC(a, n_, 1), RC_BAD_HANDLE);

  const Bytes file = kova_test::readFile(dir_.path("t.kov"));
  // Guards the iterator arithmetic below, which steps back 64 bytes from the end.
  ASSERT_GE(file.size(), 2u * 32);
  ByteBuilder want;
  // Strings that were not set come out as blanks: 24 bytes in the first case, and S9 in the
  // second.
  want.f64(1.5).text("", 24).f64(-2.5).text("APP", 8).text("", 16);
  EXPECT_EQ(Bytes(file.end() - 2 * 32, file.end()), want.bytes());
}

TEST_F(CaseValuesTest, GettersReadTheLoadedCase) {
  // The null output shows that the mode is checked before anything is written through the pointer.
  EXPECT_EQ(KOVAGETVALUENUMERIC(h_, n_, nullptr), RC_NOT_READ_MODE);
  EXPECT_EQ(KOVAGETVALUECHAR(h_, s4_, nullptr, 0), RC_NOT_READ_MODE);
  ASSERT_EQ(KOVASETVALUENUMERIC(h_, n_, 8.5), RC_OK);
  ASSERT_EQ(KOVASETVALUECHAR(h_, s9_, "ABCDEFGHI"), RC_OK);
  ASSERT_EQ(KOVACOMMITCASERECORD(h_), RC_OK);
  ASSERT_EQ(KOVACLOSEWRITE(h_), RC_OK);
  h_ = -1;

  std::int16_t r = -1;
  ASSERT_EQ(KOVAOPENREAD(dir_.path("t.kov").c_str(), &r), RC_OK);
  double d = 0;
  char text[16];
  // An open read handle has no case until the first KOVAREADCASERECORD.
  EXPECT_EQ(KOVAGETVALUENUMERIC(r, n_, &d), RC_NO_CASE_LOADED);
  ASSERT_EQ(KOVAREADCASERECORD(r), RC_OK);
  EXPECT_EQ(KOVAGETVALUENUMERIC(r, n_, &d), RC_OK);
  EXPECT_EQ(d, 8.5);
  EXPECT_EQ(KOVAGETVALUENUMERIC(r, s4_, &d), RC_NEEDS_NUMERIC);
  EXPECT_EQ(KOVAGETVALUECHAR(r, n_, text, 16), RC_NEEDS_STRING);
  // The buffer must also hold the NUL: width 4 is refused with 4 bytes and accepted with 5.
  EXPECT_EQ(KOVAGETVALUECHAR(r, s4_, text, 4), RC_BUFFER_TOO_SMALL);
  ASSERT_EQ(KOVAGETVALUECHAR(r, s4_, text, 5), RC_OK);
  // S4 was never set. The getter returns its full width in blanks and does not trim them.
  EXPECT_STREQ(text, "    ");
  ASSERT_EQ(KOVAGETVALUECHAR(r, s9_, text, 10), RC_OK);
  EXPECT_STREQ(text, "ABCDEFGHI");
  // Handles reaching past the four slots of the case.
  std::memset(text, '#', sizeof text);
  // Width 9 fits the 16-byte buffer, so only the slots can be the reason: the handle would reach
  // into a fifth one. The '#' shows that the text is left alone.
  EXPECT_EQ(KOVAGETVALUECHAR(r, forged(4, 9), text, 16), RC_NO_SUCH_VARIABLE);
  EXPECT_EQ(text[0], '#');
  d = 1;
  EXPECT_EQ(KOVAGETVALUENUMERIC(r, forged(5, 0), &d), RC_NO_SUCH_VARIABLE);
  EXPECT_EQ(KOVAGETVALUENUMERIC(r, forged(0, 0), &d), RC_NO_SUCH_VARIABLE);
  EXPECT_EQ(d, 1);
  EXPECT_EQ(KOVASETVALUENUMERIC(r, n_, 1), RC_NOT_WRITE_MODE);
  ASSERT_EQ(KOVAREADCASERECORD(r), RC_W_END_OF_DATA);
  // The failed read at the end of the data also drops the case loaded before, so old values cannot
  // be taken for new ones.
  EXPECT_EQ(KOVAGETVALUENUMERIC(r, n_, &d), RC_NO_CASE_LOADED);
  EXPECT_EQ(KOVACLOSEREAD(r), RC_OK);
}

TEST_F(CaseValuesTest, CaseSizeAndChecksBeforeTheCommit) {
  std::int32_t size = 0;
  ASSERT_EQ(KOVAGETCASESIZE(h_, &size), RC_OK);
  // Four slots of 8 bytes, the string padding included.
  EXPECT_EQ(size, 32);
  std::int16_t fresh = -1;
  ASSERT_EQ(KOVAOPENWRITE(dir_.path("fresh.kov").c_str(), &fresh), RC_OK);
  ASSERT_EQ(KOVASETVARNAME(fresh, "N", 0), RC_OK);
  EXPECT_EQ(KOVAGETCASESIZE(fresh, &size), RC_HEADER_NOT_COMMITTED);
  EXPECT_EQ(KOVASETVALUENUMERIC(fresh, n_, 1), RC_HEADER_NOT_COMMITTED);
  EXPECT_EQ(KOVASETVALUECHAR(fresh, s4_, "A"), RC_HEADER_NOT_COMMITTED);
  // The commit check comes before the image is read, so null does no harm here.
  EXPECT_EQ(KOVAWHOLECASEOUT(fresh, nullptr), RC_HEADER_NOT_COMMITTED);
  EXPECT_EQ(KOVACOMMITCASERECORD(fresh), RC_HEADER_NOT_COMMITTED);
  // The handle is neither in read mode nor committed; the mode is what gets reported.
  EXPECT_EQ(KOVAGETVALUECHAR(fresh, s4_, nullptr, 0), RC_NOT_READ_MODE);
  ASSERT_EQ(KOVACOMMITHEADER(fresh), RC_OK);
  ASSERT_EQ(KOVACLOSEWRITE(fresh), RC_OK);
  EXPECT_EQ(KOVASETVALUENUMERIC(fresh, n_, 1), RC_BAD_HANDLE);
}

// Whole-case images and setters in any order: whatever was set before an
// image is gone after it, and a case committed after images starts from the
// reset image again.
TEST_F(CaseValuesTest, WholeCaseImagesAndSettersInterleaved) {
  // Copied at the start, as the expected buffer after each image and as the expected fifth case.
  const Bytes reset(ctx().writer.resetImage, ctx().writer.resetImage + 32);
  const Bytes a = ByteBuilder().f64(1).text("AAAA", 8).text("AAAAAAAAA", 16).bytes();
  const Bytes b = ByteBuilder().f64(2).text("BBBB", 8).text("BBBBBBBBB", 16).bytes();
  ASSERT_EQ(KOVASETVALUECHAR(h_, s9_, "set"), RC_OK);
  ASSERT_EQ(KOVAWHOLECASEOUT(h_, a.data()), RC_OK);  // case 1
  // The value "set" was put into the buffer before the image and must not survive into a later
  // case.
  EXPECT_EQ(buffer(), reset);
  ASSERT_EQ(KOVAWHOLECASEOUT(h_, b.data()), RC_OK);  // case 2
  EXPECT_EQ(buffer(), reset);
  ASSERT_EQ(KOVASETVALUENUMERIC(h_, n_, 3), RC_OK);
  ASSERT_EQ(KOVACOMMITCASERECORD(h_), RC_OK);  // case 3
  ASSERT_EQ(KOVASETVALUENUMERIC(h_, n_, 4), RC_OK);
  ASSERT_EQ(KOVAWHOLECASEOUT(h_, a.data()), RC_OK);  // case 4
  ASSERT_EQ(KOVACOMMITCASERECORD(h_), RC_OK);        // case 5: nothing set
  ASSERT_TRUE(ctx().stream.flush());
  // Position right after the fifth case; the comparison below takes the 160 bytes in front of it.
  const std::int64_t end = ctx().stream.tell();
  ASSERT_EQ(KOVACLOSEWRITE(h_), RC_OK);
  h_ = -1;
  const Bytes file = kova_test::readFile(dir_.path("t.kov"));
  ASSERT_GE(file.size(), 5u * 32);
  ByteBuilder want;
  // The 4 set before the second use of image a appears nowhere, since the image replaces the
  // buffer's content as a whole.
  want.append(a).append(b).f64(3).text("", 24).append(a).append(reset);
  EXPECT_EQ(Bytes(file.begin() + (end - 5 * 32), file.begin() + end), want.bytes());
}

// A failed commit still counts the case and resets the buffer; the case data
// behind it is no longer trusted, so later commits and the close fail too and
// the header counts only the case that is in the file.
TEST_F(CaseValuesTest, FailedCaseCommitIsCountedAndStopsTheCaseData) {
  ASSERT_EQ(KOVASETVALUENUMERIC(h_, n_, 1), RC_OK);
  ASSERT_EQ(KOVACOMMITCASERECORD(h_), RC_OK);
  ASSERT_EQ(KOVASETVALUENUMERIC(h_, n_, 2), RC_OK);
  seam::failFileOp(1, seam::kOpWrite);
  EXPECT_EQ(KOVACOMMITCASERECORD(h_), RC_WRITE_FAILED);
  seam::failFileOp(0);
  // The buffer is reset although the write failed, so the value 2 does not carry over.
  EXPECT_EQ(buffer(), Bytes(ctx().writer.resetImage, ctx().writer.resetImage + 32));
  // The injected failure is already off; the refusal comes from the state the first failure left
  // behind.
  EXPECT_EQ(KOVACOMMITCASERECORD(h_), RC_WRITE_FAILED);
  EXPECT_EQ(KOVAWHOLECASEOUT(h_, ctx().writer.resetImage), RC_WRITE_FAILED);
  // One case written, one failed and two refused: all four are counted in memory.
  ASSERT_EQ(ctx().header.caseCount, 4);
  ASSERT_TRUE(ctx().stream.flush());
  // Only the first case got into the file, so going back its 32 bytes from the current position
  // gives the end of the dictionary.
  const std::int64_t dictionaryEnd = ctx().stream.tell() - 32;
  EXPECT_EQ(KOVACLOSEWRITE(h_), RC_WRITE_FAILED);
  EXPECT_EQ(contextAt(h_), nullptr);
  h_ = -1;
  const Bytes file = kova_test::readFile(dir_.path("t.kov"));
  ASSERT_EQ(file.size(), static_cast<std::size_t>(dictionaryEnd) + 32);
  std::int32_t count;
  std::memcpy(&count, file.data() + 80, 4);
  // The close stores 1, the number of cases really in the file, and not the 4 held in memory.
  EXPECT_EQ(count, 1);
  const Bytes data(file.begin() + dictionaryEnd, file.end());
  EXPECT_EQ(data, ByteBuilder().f64(1).text("", 24).bytes());
}

}  // namespace
}  // namespace kova

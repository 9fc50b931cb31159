/*
 * Checks the stored form of variable records in both directions. The write tests build a
 * dictionary through the KOVA calls, run writeVarRecords on the handle's stream and compare the
 * file with bytes put together by hand. The read tests store a hand-made record body in a file,
 * link a fresh entry into a context and look at the return code, the entry's fields and often the
 * stream position. Bad fields, cut records, failing writes and a failing allocation are covered as
 * well as good records. The read fixture also compares the number of live blocks before and after
 * a test.
 */
#include "records/var_records.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <cstring>
#include <string>

#include "core/constants.h"
#include "dictionary/dictionary_fixture.h"
#include "dictionary/var_names.h"
#include "cases/case_writer.h"
#include "core/file_context.h"
#include "platform/memory.h"
#include "tests/test_support.h"

namespace kova_test {
namespace {

using kova::VarEntry;

// The fixed 32 bytes of a record as the layout documents them.
ByteBuilder& fixed(ByteBuilder& b, std::int32_t type, std::int32_t label, std::int32_t code,
                   std::int32_t print, std::int32_t write, const std::string& name) {
  // Six 4-byte integers and the blank-padded name make 32 bytes. The builder is returned so that a
  // label and missing values can be chained on behind the name, where the record holds them.
  return b.i32(2).i32(type).i32(label).i32(code).i32(print).i32(write).text(name, 8);
}

// ---- writing

class WriteRecords : public WriteHandleTest {
 protected:
  // Writes the records of the handle's dictionary at the start of the file
  // and returns the bytes written.
  Bytes write(std::int16_t expect = RC_OK) {
    kova::FileContext& c = ctx();
    // A number takes one slot, a string one for each started 8 bytes: widths 0, 20 and 0 give 1 +
    // 3 + 1 = 5.
    std::int32_t slots = 0;
    for (VarEntry* v = c.dict.vars.firstVar; v != nullptr; v = v->next) slots += kova::slotCount(v->varType);
    c.dict.caseSize = static_cast<std::uint16_t>(slots);
    EXPECT_EQ(kova::writeVarRecords(c.stream, c.dict), expect);
    // The bytes are read back through the path and not through the stream, so whatever the stream
    // may still hold has to reach the file first.
    c.stream.flush();
    return readFile(dir_.path("t.kov"));
  }
  VarEntry& var(const char* name) { return *kova::findVar(ctx().dict.vars, name); }
};

// Width 20 takes (20 + 7) / 8 - 1 = 2 continuation records, which repeat the string's format words
// under type -1 and a blank name. The third variable shows that the next record follows directly
// behind them and that a name of 8 characters fills its field with no blank or NUL.
TEST_F(WriteRecords, PlainRecordsContinuationsAndResetImage) {
  ASSERT_EQ(KOVASETVARNAME(h_, "AGE", 0), RC_OK);
  ASSERT_EQ(KOVASETVARNAME(h_, "NAME", 20), RC_OK);
  ASSERT_EQ(KOVASETVARNAME(h_, "ABCDEFGH", 0), RC_OK);
  Bytes got = write();

  ByteBuilder b;
  // From the low byte up, 0x050802 is 2 decimals, width 8, type 5, and 0x011400 is 0 decimals,
  // width 0x14 = 20, type 1.
  fixed(b, 0, 0, 0, 0x050802, 0x050802, "AGE");
  fixed(b, 20, 0, 0, 0x011400, 0x011400, "NAME");
  fixed(b, -1, 0, 0, 0x011400, 0x011400, "");
  fixed(b, -1, 0, 0, 0x011400, 0x011400, "");
  fixed(b, 0, 0, 0, 0x050802, 0x050802, "ABCDEFGH");
  EXPECT_EQ(got, b.bytes());
  // The default numeric format word in the file: 02 08 05 00.
  EXPECT_EQ(Bytes(got.begin() + 16, got.begin() + 24), (Bytes{2, 8, 5, 0, 2, 8, 5, 0}));

  // The image each case starts from: system-missing, blanks, system-missing.
  ByteBuilder image;
  image.bits64(kova::kSysmisBits).text("", 24).bits64(kova::kSysmisBits);
  // Five slots of 8 bytes. The buffer starts as zeros, so a slot that fillResetImage left out
  // would show up as a difference.
  Bytes reset(40, 0);
  kova::fillResetImage(ctx().dict, ctx().header.sysmisValue, reset.data());
  EXPECT_EQ(reset, image.bytes());
}

// The labels cover the padding cases: Hello has 5 characters and gets 3 blanks, while 256 and 4
// are multiples of 4 and get none. The length field holds the unpadded number.
TEST_F(WriteRecords, LabelsAndMissingValues) {
  ASSERT_EQ(KOVASETVARNAME(h_, "N", 0), RC_OK);
  ASSERT_EQ(KOVASETVARNAME(h_, "L", 0), RC_OK);
  ASSERT_EQ(KOVASETVARNAME(h_, "S", 3), RC_OK);
  ASSERT_EQ(KOVASETVARNAME(h_, "W", 9), RC_OK);
  ASSERT_EQ(KOVASETVARLABEL(h_, "N", "Hello"), RC_OK);
  std::string long256(256, 'x');
  ASSERT_EQ(KOVASETVARLABEL(h_, "L", long256.c_str()), RC_OK);
  ASSERT_EQ(KOVASETVARLABEL(h_, "W", "abcd"), RC_OK);
  ASSERT_EQ(KOVASETVARNMISSINGVALUES(h_, "N", -3, 1.0, 5.0, 99.0), RC_OK);
  ASSERT_EQ(KOVASETVARNMISSINGVALUES(h_, "L", 1, -7.5, 0, 0), RC_OK);
  ASSERT_EQ(KOVASETVARCMISSINGVALUES(h_, "S", 2, "AB", "XYZ", nullptr), RC_OK);
  Bytes got = write();

  ByteBuilder b;
  // Code -3 stores three doubles: the two ends of the range, then the single value.
  fixed(b, 0, 1, -3, 0x050802, 0x050802, "N").i32(5).text("Hello", 8).f64(1).f64(5).f64(99);
  fixed(b, 0, 1, 1, 0x050802, 0x050802, "L").i32(256).text(long256, 256).f64(-7.5);
  // Without a label the missing values start right behind the name. Each takes 8 bytes although
  // the variable is only 3 wide.
  fixed(b, 3, 0, 2, 0x010300, 0x010300, "S").text("AB", 8).text("XYZ", 8);
  fixed(b, 9, 1, 0, 0x010900, 0x010900, "W").i32(4).text("abcd", 4);
  // The continuation comes after the label and has label flag 0 itself, although its variable has
  // a label.
  fixed(b, -1, 0, 0, 0x010900, 0x010900, "");
  EXPECT_EQ(got, b.bytes());
}

// N takes six write calls (fixed part, label length, text, padding, two missing values) and S
// three (fixed part, two continuations). A failure in one of them has to come back as
// RC_WRITE_FAILED.
TEST_F(WriteRecords, ShortWriteIsReported) {
  ASSERT_EQ(KOVASETVARNAME(h_, "N", 0), RC_OK);
  ASSERT_EQ(KOVASETVARNAME(h_, "S", 20), RC_OK);
  ASSERT_EQ(KOVASETVARLABEL(h_, "N", "Hello"), RC_OK);
  ASSERT_EQ(KOVASETVARNMISSINGVALUES(h_, "N", 2, 1.0, 2.0, 0), RC_OK);
  // Count the writes of a good run, then fail each of them in turn.
  kova::seam::failFileOp(0, kova::seam::kOpWrite);
  write();
  long writes = kova::seam::fileOpCount();
  ASSERT_GT(writes, 4);
  for (long n = 1; n <= writes; ++n) {
    // Each round writes the same records from the start of the file, so write n is the same one as
    // in the good run.
    ctx().stream.seek(0, kova::File::Whence::Set);
    kova::seam::failFileOp(n, kova::seam::kOpWrite);
    write(RC_WRITE_FAILED);
    kova::seam::failFileOp(0);
  }
}

// ---- reading

class ReadRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    kova::seam::resetAllocations();
    baseline_ = kova::seam::liveBlocks();
  }
  // This catches leaks on refused records too: readLabel hands its block to the entry before it
  // reads the text, so freeing the context has to free that label as well.
  void TearDown() override {
    kova::seam::resetAllocations();
    EXPECT_EQ(kova::seam::liveBlocks(), baseline_);
  }
  // Reads one record body (the bytes behind its record type) into a fresh
  // entry of a fresh context; calls check(ctx, entry) with the outcome.
  template <class Check>
  void read(const Bytes& body, std::int16_t expect, Check check, bool swap = false,
            std::int32_t layout = 2) {
    writeFile(dir_.path("r.kov"), body);
    kova::FileContext* c = kova::create<kova::FileContext>();
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(c->stream.open(dir_.path("r.kov").c_str(), kova::File::Access::Read));
    c->header.swapBytes = swap ? 1 : 0;
    c->header.layoutCode = layout;
    VarEntry* v = kova::create<VarEntry>();
    // The dictionary reader has set the slot index and linked the entry before it calls
    // readVarRecord, so the fixture does the same.
    v->slotIndex = 1;
    c->dict.vars.firstVar = c->dict.vars.lastVar = v;
    // No collector is passed, so missing values on a string wider than 8 are refused in these
    // tests.
    EXPECT_EQ(kova::readVarRecord(c->stream, c->header.swapBytes != 0, c->header.layoutCode, *v), expect);
    // The check runs while the stream is open, because some checks compare its position, and
    // before destroy takes the entry away.
    check(*c, *v);
    c->stream.close();
    kova::destroy(c);
  }
  void read(const Bytes& body, std::int16_t expect, bool swap = false, std::int32_t layout = 2) {
    read(body, expect, [](kova::FileContext&, VarEntry&) {}, swap, layout);
  }
  static ByteBuilder body(bool swap = false) { return ByteBuilder(swap); }
  // Leaves out the record type, which the dictionary reader has consumed before readVarRecord is
  // called, so a head is 28 bytes and not 32.
  static ByteBuilder& head(ByteBuilder& b, std::int32_t type, std::int32_t label,
                           std::int32_t code, const std::string& name = "X") {
    return b.i32(type).i32(label).i32(code).i32(0x050802).i32(0x050802).text(name, 8);
  }
  // Unlike head, this starts with the record type, because skipContinuation reads and checks it.
  // The format words can be 0: they are read but not compared with the variable's.
  static ByteBuilder& cont(ByteBuilder& b, std::int32_t label = 0, std::int32_t code = 0) {
    return b.i32(2).i32(-1).i32(label).i32(code).i32(0).i32(0).text("", 8);
  }

  TempDir dir_;
  long baseline_ = 0;
};

// A missing value is kept as raw bytes, for numbers and strings alike, so the double is copied out
// and not read through a cast pointer.
double cell(const VarEntry& v, int i) {
  double d;
  std::memcpy(&d, v.missingValues[i], 8);
  return d;
}

TEST_F(ReadRecord, NumericWithLabelAndRangeInBothByteOrders) {
  // With swap set the builder writes the other byte order. The expected values stay the same,
  // since integers and doubles are turned on reading and text is not.
  for (bool swap : {false, true}) {
    ByteBuilder b(swap);
    b.i32(0).i32(1).i32(-3).i32(0x110C03).i32(0x050802).text("AB", 8);
    b.i32(5).text("Hello", 8).f64(1.5).f64(10).f64(-99);
    b.i32(2);  // the next record type, left unread
    read(b.bytes(), RC_OK, [&](kova::FileContext& c, VarEntry& v) {
      EXPECT_EQ(v.varType, 0);
      EXPECT_EQ(v.hasLabel, 1);
      EXPECT_EQ(v.missingCode, -3);
      EXPECT_EQ(v.printFormat, 0x110C03u);
      EXPECT_EQ(v.writeFormat, 0x050802u);
      EXPECT_STREQ(v.name, "AB");
      EXPECT_EQ(v.labelLength, 5);
      EXPECT_STREQ(v.label, "Hello");
      EXPECT_EQ(cell(v, 0), 1.5);
      EXPECT_EQ(cell(v, 1), 10);
      EXPECT_EQ(cell(v, 2), -99);
      // The body is 28 + 4 + 8 + 24 = 64 bytes and the file 68, so the reader must stop 4 bytes
      // before the end.
      EXPECT_EQ(c.stream.tell(), static_cast<std::int64_t>(b.size()) - 4) << swap;
    }, swap);
  }
}

// Of the 301 characters 256 are kept: 150 a and 106 b. The field is padded to 304, so another 48
// bytes must be dropped to reach the next record type.
TEST_F(ReadRecord, OverlongLabelIsCutAndSkipped) {
  ByteBuilder b;
  head(b, 0, 1, 0).i32(301).text(std::string(150, 'a') + std::string(151, 'b'), 304);
  b.i32(2);
  read(b.bytes(), RC_OK, [&](kova::FileContext& c, VarEntry& v) {
    EXPECT_EQ(v.labelLength, 256);
    EXPECT_EQ(std::string(v.label), std::string(150, 'a') + std::string(106, 'b'));
    EXPECT_EQ(c.stream.tell(), static_cast<std::int64_t>(b.size()) - 4);
  });
}

// Below layout code 2 no length is stored: the missing value follows the 40-byte field, and the
// label's length comes from stripping trailing blanks.
TEST_F(ReadRecord, OldLayoutLabelIsAFixedField) {
  ByteBuilder b;
  head(b, 0, 1, 1).text("Old label", 40).f64(3);
  read(b.bytes(), RC_OK, [&](kova::FileContext&, VarEntry& v) {
    EXPECT_EQ(v.labelLength, 9);
    EXPECT_STREQ(v.label, "Old label");
    EXPECT_EQ(cell(v, 0), 3);
  }, false, 1);
  // Forty blanks strip down to length 0. The label is then an empty string and not null, because
  // its block was allocated.
  ByteBuilder blank;
  head(blank, 0, 1, 0).text("", 40);
  read(blank.bytes(), RC_OK, [&](kova::FileContext&, VarEntry& v) {
    EXPECT_EQ(v.labelLength, 0);
    EXPECT_STREQ(v.label, "");
  }, false, 0);
}

// Only trailing blanks go, so the one inside A B stays. With label flag 0 the label pointer
// remains null.
TEST_F(ReadRecord, NamesLoseTrailingBlanks) {
  for (auto [text, want] : {std::pair<std::string, const char*>{"AB", "AB"}, {"", ""},
                            {"ABCDEFGH", "ABCDEFGH"}, {"A B", "A B"}}) {
    ByteBuilder b;
    head(b, 0, 0, 0, text);
    read(b.bytes(), RC_OK, [&](kova::FileContext&, VarEntry& v) {
      EXPECT_STREQ(v.name, want);
      EXPECT_EQ(v.label, nullptr);
    });
  }
}

TEST_F(ReadRecord, StringsWithMissingValuesAndContinuations) {
  // Of each 8-byte value only as many bytes as the width are kept, with a NUL behind them, so AB
  // keeps one blank at width 3.
  ByteBuilder s3;
  head(s3, 3, 0, 2).text("AB", 8).text("XYZ", 8);
  read(s3.bytes(), RC_OK, [&](kova::FileContext&, VarEntry& v) {
    EXPECT_STREQ(reinterpret_cast<char*>(v.missingValues[0]), "AB ");
    EXPECT_STREQ(reinterpret_cast<char*>(v.missingValues[1]), "XYZ");
  });
  // Width 20: two continuations, the second with a label and missing values
  // that are skipped.
  ByteBuilder s20;
  head(s20, 20, 0, 0);
  cont(s20);
  cont(s20, 1, 2).i32(5).text("junk", 8).f64(1).f64(2);
  s20.i32(7);
  read(s20.bytes(), RC_OK, [&](kova::FileContext& c, VarEntry& v) {
    EXPECT_EQ(v.varType, 20);
    EXPECT_EQ(c.stream.tell(), static_cast<std::int64_t>(s20.size()) - 4);
  });
  ByteBuilder s255;
  head(s255, 255, 0, 0);
  // (255 - 1) / 8 = 31 continuations, the most a variable can need.
  for (int i = 0; i < 31; ++i) cont(s255);
  read(s255.bytes(), RC_OK);
  // Old layout: a continuation's label is a 40-byte field.
  ByteBuilder old;
  head(old, 9, 0, 0);
  cont(old, 1, 0).text("", 40).i32(7);
  read(old.bytes(), RC_OK, [&](kova::FileContext& c, VarEntry&) {
    EXPECT_EQ(c.stream.tell(), static_cast<std::int64_t>(old.size()) - 4);
  }, false, 1);
}

TEST_F(ReadRecord, RefusedFields) {
  struct Case {
    const char* what;
    Bytes bytes;
  };
  auto h = [](std::int32_t type, std::int32_t label, std::int32_t code) {
    ByteBuilder b;
    head(b, type, label, code);
    b.f64(0).f64(0).f64(0);  // room for missing values, so only the field decides
    return b.bytes();
  };
  // Width 9 needs exactly one continuation, so the bytes f appends are read as that record. The
  // zeros in the rows fill up the formats and name (16 bytes) and 8 bytes for each missing value
  // the code claims, so that the refusal does not come from the file ending.
  auto withCont = [](std::function<void(ByteBuilder&)> f) {
    ByteBuilder b;
    head(b, 9, 0, 0);
    f(b);
    return b.bytes();
  };
  Case cases[] = {
      {"type 256", h(256, 0, 0)},
      {"type -1", h(-1, 0, 0)},
      {"label flag 2", h(0, 2, 0)},
      {"label flag -1", h(0, -1, 0)},
      {"code -1", h(0, 0, -1)},
      {"code 4", h(0, 0, 4)},
      {"code -4", h(0, 0, -4)},
      {"range on a string", h(8, 0, -2)},
      {"code 1 on width 9", h(9, 0, 1)},
      {"negative label length",
       [] { ByteBuilder b; head(b, 0, 1, 0).i32(-1).text("", 8); return b.bytes(); }()},
      {"continuation missing", withCont([](ByteBuilder&) {})},
      {"record type 3 where a continuation is due",
       withCont([](ByteBuilder& b) { b.i32(3).i32(-1).i32(0).i32(0).zeros(16); })},
      {"continuation of type 0",
       withCont([](ByteBuilder& b) { b.i32(2).i32(0).i32(0).i32(0).zeros(16); })},
      {"continuation label flag 2",
       withCont([](ByteBuilder& b) { b.i32(2).i32(-1).i32(2).i32(0).zeros(16); })},
      {"continuation code -2",
       withCont([](ByteBuilder& b) { b.i32(2).i32(-1).i32(0).i32(-2).zeros(32); })},
      {"continuation code 4",
       withCont([](ByteBuilder& b) { b.i32(2).i32(-1).i32(0).i32(4).zeros(48); })},
      {"continuation negative label length",
       withCont([](ByteBuilder& b) { cont(b, 1, 0).i32(-4).zeros(8); })},
      {"continuation missing values cut short",
       withCont([](ByteBuilder& b) { cont(b, 0, 2).f64(1); })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    read(c.bytes, RC_BAD_FILE);
  }
}

// The first record is 28 + 12 bytes and its continuation 32 + 16, together 88. Every shorter
// prefix, down to the empty file, ends before something the reader still needs.
TEST_F(ReadRecord, EveryTruncationIsRefused) {
  ByteBuilder b;
  head(b, 9, 1, 0).i32(5).text("Hello", 8);
  cont(b, 1, 1).i32(3).text("abc", 4).f64(1);
  // The whole record has to pass first, or the refusals below would prove nothing.
  read(b.bytes(), RC_OK);
  for (std::size_t n = 0; n < b.size(); ++n) {
    SCOPED_TRACE(n);
    read(Bytes(b.bytes().begin(), b.bytes().begin() + static_cast<long>(n)), RC_BAD_FILE);
  }
  ByteBuilder m;
  head(m, 0, 0, 3).f64(1).f64(2).f64(3);
  for (std::size_t n = 0; n < m.size(); ++n)
    read(Bytes(m.bytes().begin(), m.bytes().begin() + static_cast<long>(n)), RC_BAD_FILE);
}

// A label that is the last part of its record, cut short inside its
// padding or inside the characters behind the 256 that are kept: the record
// is cut short, whether the label belongs to the variable or to a
// continuation record.
TEST_F(ReadRecord, LabelCutShortBehindWhatIsKeptIsRefused) {
  ByteBuilder padded;
  head(padded, 0, 1, 0).i32(5).text("Hello", 8);
  ByteBuilder overlong;
  head(overlong, 0, 1, 0).i32(301).text(std::string(301, 'q'), 304);
  ByteBuilder continued;
  head(continued, 9, 0, 0);
  cont(continued, 1, 0).i32(5).text("Hello", 8);
  struct Row {
    const char* what;
    // Held by reference, so the builders have to outlive the rows.
    const ByteBuilder& record;
    std::vector<std::size_t> cuts;  // bytes taken away at the end
  } rows[] = {
      {"variable label padding", padded, {1, 2, 3}},
      {"variable label behind 256 characters", overlong, {1, 3, 4, 20, 48}},
      {"continuation label padding", continued, {1, 3}},
  };
  // Taking 48 bytes from the 304-byte field leaves just the 256 that are kept. The text is then
  // read in full and only dropBytes can notice the cut.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const Bytes& whole = row.record.bytes();
    read(whole, RC_OK);
    for (std::size_t cut : row.cuts) {
      SCOPED_TRACE(cut);
      read(Bytes(whole.begin(), whole.end() - static_cast<long>(cut)), RC_BAD_FILE);
    }
  }
}

TEST_F(ReadRecord, HugeLabelLengthDoesNotWrap) {
  // (L + 3) must not wrap for the largest length: the padded size is 2^31
  // bytes, read up to the end of the file, and the record is cut short. A
  // wrapped size would be negative, nothing would be read and the record
  // would pass.
  ByteBuilder b;
  // The 256 kept characters are present, so the label is already set when the skip behind them
  // fails.
  head(b, 0, 1, 1).i32(INT_MAX).text(std::string(300, 'q'), 300);
  read(b.bytes(), RC_BAD_FILE, [&](kova::FileContext&, VarEntry& v) {
    EXPECT_EQ(v.labelLength, 256);
  });
  // Here the file ends right behind the kept characters, so the skip finds nothing to read.
  ByteBuilder c;
  head(c, 0, 1, 0).i32(INT_MAX).text(std::string(256, 'q'), 256);
  read(c.bytes(), RC_BAD_FILE, [&](kova::FileContext& ctx, VarEntry& v) {
    EXPECT_EQ(v.labelLength, 256);
    EXPECT_EQ(ctx.stream.tell(), static_cast<std::int64_t>(c.size()));  // read up to the end
  });
  ByteBuilder d;
  head(d, 9, 0, 0);
  // INT_MAX - 1 rounds up to 2^31 as well. A continuation keeps no label text, so the whole padded
  // size goes to dropBytes.
  cont(d, 1, 0).i32(INT_MAX - 1).text("abcd", 4);
  read(d.bytes(), RC_BAD_FILE, [&](kova::FileContext& ctx, VarEntry&) {
    EXPECT_EQ(ctx.stream.tell(), static_cast<std::int64_t>(d.size()));
  });
}

TEST_F(ReadRecord, LabelAllocationFailure) {
  ByteBuilder b;
  head(b, 0, 1, 0).i32(5).text("Hello", 8);
  writeFile(dir_.path("r.kov"), b.bytes());
  kova::FileContext c;
  ASSERT_TRUE(c.stream.open(dir_.path("r.kov").c_str(), kova::File::Access::Read));
  VarEntry* v = kova::create<VarEntry>();
  c.dict.vars.firstVar = c.dict.vars.lastVar = v;
  // Armed after the entry is created, so the allocation that fails is the label block, whichever
  // label layout applies.
  kova::seam::failAllocation(1);
  EXPECT_EQ(kova::readVarRecord(c.stream, c.header.swapBytes != 0, c.header.layoutCode, *v), RC_OUT_OF_MEMORY);
  kova::seam::resetAllocations();
  // readLabel returns before it changes the entry, so no pointer is left behind for the context to
  // free.
  EXPECT_EQ(v->label, nullptr);
  c.stream.close();
}

}  // namespace
}  // namespace kova_test

/*
 * Checks the auxiliary records at two levels. The first fixture goes through the exported
 * functions on an open write handle and covers limits, replacement, status codes and output
 * clearing. The second calls the record writers and readers directly on a FileContext built in the
 * test and compares exact file bytes in both byte orders. Tables drive the cases, the seam
 * functions make a chosen allocation or write fail, and both fixtures end by checking that no
 * block has leaked. A seam that has been armed must be set back to 0 before the next unrelated
 * call.
 */
#include "extensions/aux_records.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "extensions/ext_test_util.h"
#include "core/byte_order.h"

namespace kova {
namespace {

using kova_test::ByteBuilder;
using kova_test::Bytes;

// A record writer and a record reader of this unit.
using RecordWriter = std::int16_t (*)(File&, const kova::AuxRecords&);
using RecordReader = std::int16_t (*)(File&, bool, kova::AuxRecords&);

// One of the two text kinds, through its exported functions.
struct TextKind {
  const char* name;
  std::int16_t (*set)(std::int16_t, const char*);
  std::int16_t (*get)(std::int16_t, char**);
  std::int16_t (*release)(char*);
  // What set returns when it removes the text; none below is what get returns when no text is
  // held.
  std::int16_t cleared;
  std::int16_t none;
  // A member pointer lets one test body reach either text. The plain name still means the struct
  // here, because the fixture of the same name is declared further down.
  TextRecord* AuxRecords::*field;
  std::int32_t subtype;
  RecordWriter write;
  RecordReader read;
};

// The subtypes are plain numbers, so a changed constant in the header would make the byte
// comparison fail.
const TextKind kTextKinds[] = {
    {"variable sets", KOVASETVARIABLESETS, KOVAGETVARIABLESETS, KOVAFREEVARIABLESETS,
     RC_W_VAR_SETS_CLEARED, RC_W_NO_VAR_SETS, &AuxRecords::varSets, 5, writeVarSetsRecord,
     readVarSetsRecord},
    {"multiple response", KOVASETMULTRESPDEFS, KOVAGETMULTRESPDEFS, KOVAFREEMULTRESPDEFS,
     RC_W_MULT_RESP_CLEARED, RC_W_NO_MULT_RESP, &AuxRecords::multRespDefs, 7,
     writeMultRespRecord, readMultRespRecord},
};

// Gives each test a fresh file open for writing and not yet committed. From here on the plain name
// AuxRecords means this fixture in the unnamed namespace, which hides the struct.
class AuxRecords : public kova_test::SpoolDirFixture {
 protected:
  // The base class goes first because path() depends on its directory.
  void SetUp() override {
    SpoolDirFixture::SetUp();
    ASSERT_EQ(KOVAOPENWRITE(path("w.kov").c_str(), &handle_), RC_OK);
  }
  void TearDown() override {
    // The handle must go before the count, since an open file still owns its blocks.
    kova_test::dropHandle(handle_);
    EXPECT_EQ(leakedBlocks(), 0);
    SpoolDirFixture::TearDown();
  }
  // The text held for kind, or "<none>" with the warning.
  std::string held(const TextKind& kind) {
    // A non-null start value shows whether the getter really clears its output when it has nothing
    // to return.
    char* text = reinterpret_cast<char*>(1);
    std::int16_t rc = kind.get(handle_, &text);
    if (rc != RC_OK) {
      EXPECT_EQ(rc, kind.none);
      EXPECT_EQ(text, nullptr);
      return "<none>";
    }
    // Copied before the release, which ends the life of the returned block.
    std::string s = text;
    EXPECT_EQ(kind.release(text), RC_OK);
    return s;
  }
  std::int16_t handle_ = -1;
};

// Walks each kind through empty, set, replaced and cleared, where clearing works with an empty
// text as well as with null.
TEST_F(AuxRecords, TextsAreSetReplacedClearedAndCopied) {
  for (const TextKind& kind : kTextKinds) {
    SCOPED_TRACE(kind.name);
    EXPECT_EQ(held(kind), "<none>");
    EXPECT_EQ(kind.set(handle_, "SET1= A B C."), RC_OK);
    EXPECT_EQ(held(kind), "SET1= A B C.");
    EXPECT_EQ(kind.set(handle_, "second"), RC_OK);
    EXPECT_EQ(held(kind), "second");
    EXPECT_EQ(kind.set(handle_, ""), kind.cleared);
    EXPECT_EQ(held(kind), "<none>");
    // Sets a text again so that the null below has something to clear.
    EXPECT_EQ(kind.set(handle_, "x"), RC_OK);
    EXPECT_EQ(kind.set(handle_, nullptr), kind.cleared);
    EXPECT_EQ(held(kind), "<none>");
  }
  // The two kinds are held apart.
  EXPECT_EQ(KOVASETVARIABLESETS(handle_, "sets"), RC_OK);
  // Only the variable sets have been set at this point, so the other kind must still report none.
  EXPECT_EQ(held(kTextKinds[1]), "<none>");
  EXPECT_FALSE(hasMultRespDefs(contextAt(handle_)->aux));
  EXPECT_EQ(KOVASETMULTRESPDEFS(handle_, "defs"), RC_OK);
  EXPECT_TRUE(hasMultRespDefs(contextAt(handle_)->aux));
}

// Tests both sides of the limit: 32766 characters are stored, 32767 are refused.
TEST_F(AuxRecords, TextLengthLimit) {
  for (const TextKind& kind : kTextKinds) {
    SCOPED_TRACE(kind.name);
    std::string longest(32766, 'a');
    EXPECT_EQ(kind.set(handle_, longest.c_str()), RC_OK);
    EXPECT_EQ(held(kind), longest);
    // Too long: refused before anything changes.
    std::string tooLong(32767, 'b');
    EXPECT_EQ(kind.set(handle_, tooLong.c_str()), RC_OUT_OF_MEMORY);
    // The earlier text survives because the length check comes before the release in
    // setTextRecord.
    EXPECT_EQ(held(kind), longest);
  }
}

TEST_F(AuxRecords, TextAllocationFailureLeavesNone) {
  for (const TextKind& kind : kTextKinds) {
    SCOPED_TRACE(kind.name);
    for (long n = 1; n <= 2; ++n) {  // the holder, then the copy of the text
      // Set afresh in each round, because the failure of the round before left nothing held.
      ASSERT_EQ(kind.set(handle_, "old"), RC_OK);
      // The n-th allocation from here fails, and 0 switches that off. It must be off before held()
      // runs, whose getter allocates a copy.
      seam::failAllocation(n);
      EXPECT_EQ(kind.set(handle_, "new"), RC_OUT_OF_MEMORY) << n;
      seam::failAllocation(0);
      // The old text is gone as well: the setter releases it before it allocates.
      EXPECT_EQ(held(kind), "<none>") << n;
    }
    // A getter that fails must not harm what is held, so the text is read again once allocation
    // works.
    ASSERT_EQ(kind.set(handle_, "kept"), RC_OK);
    seam::failAllocation(1);
    char* text = reinterpret_cast<char*>(1);
    EXPECT_EQ(kind.get(handle_, &text), RC_OUT_OF_MEMORY);
    EXPECT_EQ(text, nullptr);
    seam::failAllocation(0);
    EXPECT_EQ(held(kind), "kept");
  }
}

TEST_F(AuxRecords, DateVariableCounts) {
  std::int32_t values[16377];
  // Makes the two sources tell apart: values starts with -3 and values + 100 starts with 697.
  for (int i = 0; i < 16377; ++i) values[i] = i * 7 - 3;
  struct Case {
    std::int16_t count;
    std::int16_t rc;
  };
  // -3 is a multiple of 3 but too small. 16376 leaves remainder 2, so it fails on the multiple and
  // not on size. 16377 is 3 * 5459 but needs 65508 bytes, more than a block holds.
  const Case cases[] = {{-3, RC_BAD_DATE_INFO}, {0, RC_BAD_DATE_INFO},   {6, RC_BAD_DATE_INFO},
                        {8, RC_BAD_DATE_INFO},  {10, RC_BAD_DATE_INFO},  {9, RC_OK},
                        {12, RC_OK},            {16374, RC_OK},          {16376, RC_BAD_DATE_INFO},
                        {16377, RC_OUT_OF_MEMORY}, {32766, RC_OUT_OF_MEMORY}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    // Puts nine known values in place before each case, so that a refusal can be told from a
    // change.
    ASSERT_EQ(KOVASETDATEVARIABLES(handle_, 9, values + 100), RC_OK);
    EXPECT_EQ(KOVASETDATEVARIABLES(handle_, c.count, values), c.rc);
    // A refused count changes nothing.
    std::int16_t expect = c.rc == RC_OK ? c.count : 9;
    const std::int32_t* from = c.rc == RC_OK ? values : values + 100;
    std::int16_t count = -1;
    std::int32_t* got = nullptr;
    ASSERT_EQ(KOVAGETDATEVARIABLES(handle_, &count, &got), RC_OK);
    // Stops the test on a mismatch, as the comparison below takes its length from this count.
    ASSERT_EQ(count, expect);
    EXPECT_EQ(std::memcmp(got, from, static_cast<std::size_t>(count) * 4), 0);
    EXPECT_EQ(KOVAFREEDATEVARIABLES(got), RC_OK);
  }
  // Absent values: the count checks decide first, and nothing changes.
  EXPECT_EQ(KOVASETDATEVARIABLES(handle_, 9, nullptr), RC_BAD_DATE_INFO);
  EXPECT_EQ(KOVASETDATEVARIABLES(handle_, 10, nullptr), RC_BAD_DATE_INFO);
  // The size check precedes the null check, so this is an allocation error although the values are
  // absent.
  EXPECT_EQ(KOVASETDATEVARIABLES(handle_, 16377, nullptr), RC_OUT_OF_MEMORY);
  std::int16_t count = -1;
  std::int32_t* got = nullptr;
  ASSERT_EQ(KOVAGETDATEVARIABLES(handle_, &count, &got), RC_OK);
  // The nine values from the last round of the loop are still held, since 32766 was refused there.
  EXPECT_EQ(count, 9);
  EXPECT_EQ(KOVAFREEDATEVARIABLES(got), RC_OK);
}

// Counts allocations: the first set needs two, a replacement only one, because the holder is
// reused.
TEST_F(AuxRecords, DateVariableAllocationFailures) {
  const std::int32_t values[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  std::int16_t count = -1;
  std::int32_t* got = reinterpret_cast<std::int32_t*>(1);
  EXPECT_EQ(KOVAGETDATEVARIABLES(handle_, &count, &got), RC_W_NO_DATE_VARS);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(got, nullptr);
  // No holder yet: the holder (1st) or the values (2nd) failing leaves none.
  for (long n = 1; n <= 2; ++n) {
    seam::failAllocation(n);
    EXPECT_EQ(KOVASETDATEVARIABLES(handle_, 9, values), RC_OUT_OF_MEMORY) << n;
    seam::failAllocation(0);
    // Looks at the field itself, because the getter would give the same warning for an empty
    // holder left behind.
    EXPECT_EQ(contextAt(handle_)->aux.dateVars, nullptr) << n;
  }
  // A held list whose new values cannot be allocated is gone afterwards.
  ASSERT_EQ(KOVASETDATEVARIABLES(handle_, 9, values), RC_OK);
  // With a holder in place the first allocation is already the one for the values.
  seam::failAllocation(1);
  EXPECT_EQ(KOVASETDATEVARIABLES(handle_, 12, values), RC_OUT_OF_MEMORY);
  seam::failAllocation(0);
  EXPECT_EQ(KOVAGETDATEVARIABLES(handle_, &count, &got), RC_W_NO_DATE_VARS);
  // The copy of the getter.
  ASSERT_EQ(KOVASETDATEVARIABLES(handle_, 12, values), RC_OK);
  seam::failAllocation(1);
  // Set back to a non-null pointer so that the check below proves the getter cleared it.
  got = reinterpret_cast<std::int32_t*>(1);
  EXPECT_EQ(KOVAGETDATEVARIABLES(handle_, &count, &got), RC_OUT_OF_MEMORY);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(got, nullptr);
}

// None of these handle numbers is open. The outputs start with junk and must still come back as
// null and 0, so a caller that ignores the status finds no stray pointer.
TEST_F(AuxRecords, GettersClearOutputsBeforeTheHandleCheck) {
  char* text = reinterpret_cast<char*>(1);
  EXPECT_EQ(KOVAGETVARIABLESETS(20, &text), RC_BAD_HANDLE);
  EXPECT_EQ(text, nullptr);
  text = reinterpret_cast<char*>(1);
  EXPECT_EQ(KOVAGETMULTRESPDEFS(-1, &text), RC_BAD_HANDLE);
  EXPECT_EQ(text, nullptr);
  std::int16_t count = 5;
  std::int32_t* values = reinterpret_cast<std::int32_t*>(1);
  EXPECT_EQ(KOVAGETDATEVARIABLES(32767, &count, &values), RC_BAD_HANDLE);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(values, nullptr);
  EXPECT_EQ(KOVASETVARIABLESETS(19, "x"), RC_BAD_HANDLE);
  // Releasing null is accepted, so a caller may release without checking what the getter gave.
  EXPECT_EQ(KOVAFREEVARIABLESETS(nullptr), RC_OK);
  EXPECT_EQ(KOVAFREEMULTRESPDEFS(nullptr), RC_OK);
  EXPECT_EQ(KOVAFREEDATEVARIABLES(nullptr), RC_OK);
}

// Puts the open file into other states by writing its context fields directly, without a real
// commit or reopen.
TEST_F(AuxRecords, SettersNeedAnUncommittedWriteHandle) {
  const std::int32_t values[9] = {};
  const unsigned char zeb[4] = {1, 2, 3, 4};
  FileContext& ctx = *contextAt(handle_);
  struct State {
    std::uint8_t mode, committed;
    std::int16_t rc;
  };
  // The mode check comes before the commit check.
  const State states[] = {{kModeWrite, 1, RC_HEADER_COMMITTED},
                          {kModeRead, 1, RC_NOT_WRITE_MODE},
                          {kModeAppend, 1, RC_NOT_WRITE_MODE}};
  // Committed is 1 in all three rows, so the read and append rows show that the mode error wins
  // over the commit error.
  for (const State& st : states) {
    SCOPED_TRACE(st.rc);
    ctx.mode = st.mode;
    ctx.committed = st.committed;
    EXPECT_EQ(KOVASETVARIABLESETS(handle_, "x"), st.rc);
    EXPECT_EQ(KOVASETMULTRESPDEFS(handle_, "x"), st.rc);
    EXPECT_EQ(KOVASETDATEVARIABLES(handle_, 9, values), st.rc);
    EXPECT_EQ(KOVASETZEBFIRST(handle_, zeb, 4), st.rc);
    EXPECT_EQ(KOVASETZEBNEXT(handle_, zeb, 4), st.rc);
    // The fields are still null, so the refused setters stored nothing.
    EXPECT_EQ(ctx.aux.varSets, nullptr);
    EXPECT_EQ(ctx.aux.multRespDefs, nullptr);
    EXPECT_EQ(ctx.aux.dateVars, nullptr);
    EXPECT_EQ(ctx.aux.zebData, nullptr);
    // The getters work in every state.
    char* text = nullptr;
    EXPECT_EQ(KOVAGETVARIABLESETS(handle_, &text), RC_W_NO_VAR_SETS);
    std::int32_t total = 0, tail = 0;
    EXPECT_EQ(KOVAGETZEBINFO(handle_, &total, &tail), RC_W_NO_ZEB_DATA);
  }
  // Restores the opening state so that TearDown drops an ordinary uncommitted write handle.
  ctx.mode = kModeWrite;
  ctx.committed = 0;
}

// Record writers and readers on a context built by hand.
class AuxRecordFiles : public kova_test::SpoolDirFixture {
 protected:
  // The contexts are local to the test bodies and are destroyed before this runs, so the count
  // also covers what the AuxRecords destructor releases.
  void TearDown() override {
    EXPECT_EQ(leakedBlocks(), 0);
    SpoolDirFixture::TearDown();
  }
  // Writes with fn into a fresh file and returns its bytes.
  Bytes written(FileContext& ctx, RecordWriter fn, std::int16_t expect = RC_OK) {
    std::string name = path("rec.bin");
    EXPECT_TRUE(ctx.stream.open(name.c_str(), File::Access::Write));
    EXPECT_EQ(fn(ctx.stream, ctx.aux), expect);
    // Closed before the file is read back, so that all bytes have reached it.
    EXPECT_TRUE(ctx.stream.close());
    return kova_test::readFile(name);
  }
  // Puts bytes (a whole record with type and subtype) into a file, opens it
  // in ctx and reads past type and subtype; the record's body is next.
  void load(FileContext& ctx, const Bytes& bytes, bool swap) {
    std::string name = path("in.bin");
    kova_test::writeFile(name, bytes);
    // A failed assertion in this helper leaves only the helper; the calling test goes on.
    ASSERT_TRUE(ctx.stream.open(name.c_str(), File::Access::Read));
    // The byte order is kept in the context, where readBody picks it up.
    ctx.header.swapBytes = swap ? 1 : 0;
    // Skips the four bytes of the type and the four of the subtype, which the readers expect to be
    // consumed already.
    unsigned char head[8];
    ASSERT_TRUE(ctx.stream.readExact(head, 8));
  }
  // Reads the body with fn in the byte order load gave ctx.
  static std::int16_t readBody(FileContext& ctx, RecordReader fn) {
    return fn(ctx.stream, ctx.header.swapBytes != 0, ctx.aux);
  }
};

TEST_F(AuxRecordFiles, TextRecordsRoundTripInBothByteOrders) {
  for (const TextKind& kind : kTextKinds) {
    SCOPED_TRACE(kind.name);
    std::string text(100, ' ');
    // Runs from '!' to 'z' and starts over at index 90. There is no NUL among the characters, so
    // the text survives strlen in the setter.
    for (int i = 0; i < 100; ++i) text[i] = static_cast<char>('!' + i % 90);
    Bytes bytes;
    {
      // A context of its own for writing, so the reader below cannot succeed on content left from
      // the setter.
      FileContext ctx;
      EXPECT_EQ(written(ctx, kind.write), Bytes());  // nothing held: no record
      ASSERT_EQ(setTextRecord(ctx.aux.*kind.field, text.c_str(), kind.cleared), RC_OK);
      bytes = written(ctx, kind.write);
    }
    // 16 bytes of head and 100 of text make 116, with no NUL at the end.
    Bytes expect = ByteBuilder().i32(7).i32(kind.subtype).i32(1).i32(100).text(text, 100).bytes();
    EXPECT_EQ(bytes, expect);
    for (bool swap : {false, true}) {
      SCOPED_TRACE(swap);
      // The number 999 behind the record shows whether the reader stops exactly at its end.
      Bytes in = ByteBuilder(swap).i32(7).i32(kind.subtype).i32(1).i32(100).text(text, 100).i32(999).bytes();
      FileContext ctx;
      load(ctx, in, swap);
      ASSERT_EQ(readBody(ctx, kind.read), RC_OK);
      const TextRecord* got = ctx.aux.*kind.field;
      ASSERT_NE(got, nullptr);
      EXPECT_EQ(got->length, 100);
      // Builds the string up to the first NUL, so it matches only if the reader put one right
      // behind the text.
      EXPECT_EQ(std::string(got->text), text);  // NUL behind the text
      std::int32_t next = 0;
      ASSERT_TRUE(ctx.stream.readExact(&next, 4));  // the stream stands behind the record
      // The marker was read raw and is in file order, so it is swapped here for the swapped file.
      EXPECT_EQ(swap32(next, swap), 999);
    }
  }
}

TEST_F(AuxRecordFiles, DateRecordRoundTripsInBothByteOrders) {
  // Includes negative numbers, the largest 32-bit value and 0x01020304, whose four different bytes
  // expose a wrong byte order.
  const std::int32_t values[9] = {1, -2, 300000, 0x01020304, -1, 7, 8, 9, 2147483647};
  Bytes bytes;
  {
    FileContext ctx;
    EXPECT_EQ(written(ctx, writeDateVarsRecord), Bytes());
    ASSERT_EQ(setDateVars(ctx.aux, 9, values), RC_OK);
    bytes = written(ctx, writeDateVarsRecord);
  }
  ByteBuilder expect;
  // The element size is 4 and the count 9, so the record takes 16 + 36 = 52 bytes.
  expect.i32(7).i32(6).i32(4).i32(9);
  for (std::int32_t v : values) expect.i32(v);
  EXPECT_EQ(bytes, expect.bytes());
  for (bool swap : {false, true}) {
    SCOPED_TRACE(swap);
    ByteBuilder in(swap);
    in.i32(7).i32(6).i32(4).i32(9);
    for (std::int32_t v : values) in.i32(v);
    FileContext ctx;
    load(ctx, in.bytes(), swap);
    ASSERT_EQ(readBody(ctx, readDateVarsRecord), RC_OK);
    ASSERT_NE(ctx.aux.dateVars, nullptr);
    ASSERT_EQ(ctx.aux.dateVars->count, 9);
    // The same array is expected for both files, as the reader hands values over in the machine's
    // order.
    EXPECT_EQ(std::memcmp(ctx.aux.dateVars->values, values, sizeof values), 0);
  }
}

// Tries counts and sizes on both sides of the limits, in both byte orders. The rows that expect
// RC_OK pin down the largest accepted lengths and show that a single date is enough for the
// reader.
TEST_F(AuxRecordFiles, MalformedRecordsAreRefused) {
  struct Case {
    const char* what;
    std::int32_t subtype, size, count;
    // Given apart from the count so that a row can announce more than it supplies, such as 9 dates
    // (36 bytes) with 35 bytes of data.
    std::size_t dataBytes;
    std::int16_t rc;
  };
  const Case cases[] = {
      {"text of element size 4", 5, 4, 3, 12, RC_BAD_FILE},
      {"text of count 0", 7, 1, 0, 0, RC_BAD_FILE},
      {"text of count -1", 5, 1, -1, 0, RC_BAD_FILE},
      {"text of count 32767", 7, 1, 32767, 32767, RC_BAD_FILE},
      {"text of count 32766", 5, 1, 32766, 32766, RC_OK},
      {"short text", 5, 1, 10, 9, RC_BAD_FILE},
      {"dates of element size 8", 6, 8, 9, 72, RC_BAD_FILE},
      {"dates of count 0", 6, 4, 0, 0, RC_BAD_FILE},
      {"one date", 6, 4, 1, 4, RC_OK},
      {"16375 dates", 6, 4, 16375, 65500, RC_OK},
      {"16376 dates", 6, 4, 16376, 65504, RC_BAD_FILE},
      {"short dates", 6, 4, 9, 35, RC_BAD_FILE},
  };
  for (const Case& c : cases) {
    for (bool swap : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (swap ? " swapped" : ""));
      ByteBuilder b(swap);
      // The data is all zeros, because these cases judge the size, the count and the amount of
      // data.
      b.i32(7).i32(c.subtype).i32(c.size).i32(c.count).zeros(c.dataBytes);
      FileContext ctx;
      load(ctx, b.bytes(), swap);
      std::int16_t rc = readBody(ctx, c.subtype == 5   ? readVarSetsRecord
                                      : c.subtype == 6 ? readDateVarsRecord
                                                       : readMultRespRecord);
      EXPECT_EQ(rc, c.rc);
    }
  }
  // A body that ends inside the head.
  FileContext ctx;
  // These 12 bytes stop after the element size, so reading the count fails before anything is
  // allocated for the text.
  load(ctx, ByteBuilder().i32(7).i32(5).i32(1).bytes(), false);
  EXPECT_EQ(readBody(ctx, readVarSetsRecord), RC_BAD_FILE);
}

// Reads two records of the same kind from one file into one context. The second text is longer
// than the first, so it would not fit a block that was merely reused.
TEST_F(AuxRecordFiles, LaterRecordReplacesEarlierOne) {
  Bytes in = ByteBuilder()
                 .i32(7).i32(7).i32(1).i32(3).text("one", 3)
                 .i32(7).i32(7).i32(1).i32(5).text("three", 5)
                 .bytes();
  FileContext ctx;
  load(ctx, in, false);
  ASSERT_EQ(readBody(ctx, readMultRespRecord), RC_OK);
  unsigned char head[8];
  // Passes over the type and subtype of the second record, which works only if the first read
  // ended right behind "one".
  ASSERT_TRUE(ctx.stream.readExact(head, 8));
  ASSERT_EQ(readBody(ctx, readMultRespRecord), RC_OK);
  EXPECT_STREQ(ctx.aux.multRespDefs->text, "three");
  EXPECT_EQ(ctx.aux.multRespDefs->length, 5);
}

TEST_F(AuxRecordFiles, ReaderAllocationFailuresLeakNothing) {
  Bytes text = ByteBuilder().i32(7).i32(5).i32(1).i32(4).text("abcd", 4).bytes();
  Bytes dates = ByteBuilder().i32(7).i32(6).i32(4).i32(2).i32(1).i32(2).bytes();
  for (long n = 1; n <= 2; ++n) {  // the holder, then its content
    {
      FileContext ctx;
      load(ctx, text, false);
      // Armed after load, so that opening the file and building the context do not count.
      seam::failAllocation(n);
      // A failure at n = 2 leaves an attached holder without content, which the context frees at
      // the end of the block.
      EXPECT_EQ(readBody(ctx, readVarSetsRecord), RC_OUT_OF_MEMORY) << n;
      seam::failAllocation(0);
    }
    {
      FileContext ctx;
      load(ctx, dates, false);
      seam::failAllocation(n);
      EXPECT_EQ(readBody(ctx, readDateVarsRecord), RC_OUT_OF_MEMORY) << n;
      seam::failAllocation(0);
    }
  }
}

TEST_F(AuxRecordFiles, WriteFailuresAreReported) {
  const std::int32_t values[9] = {};
  for (int kind = 0; kind < 3; ++kind) {
    for (long n = 1; n <= 2; ++n) {  // the head, then the data
      // Names the round by a number: 21 is the multiple-response writer with its first write
      // failing.
      SCOPED_TRACE(kind * 10 + n);
      FileContext ctx;
      // All three kinds are set in each round, so that whichever writer is picked has something to
      // write.
      ASSERT_EQ(setTextRecord(ctx.aux.varSets, "sets", RC_W_VAR_SETS_CLEARED), RC_OK);
      ASSERT_EQ(setDateVars(ctx.aux, 9, values), RC_OK);
      ASSERT_EQ(setTextRecord(ctx.aux.multRespDefs, "defs", RC_W_MULT_RESP_CLEARED), RC_OK);
      RecordWriter fn =
          kind == 0 ? writeVarSetsRecord : kind == 1 ? writeDateVarsRecord : writeMultRespRecord;
      ASSERT_TRUE(ctx.stream.open(path("f.bin").c_str(), File::Access::Write));
      // Counts writes from here on, after the file has been opened. Both n = 1 and n = 2 must
      // surface as the same status.
      seam::failFileOp(n, seam::kOpWrite);
      EXPECT_EQ(fn(ctx.stream, ctx.aux), RC_WRITE_FAILED);
      // Switched off before the context, and the stream in it, go at the end of the round.
      seam::failFileOp(0);
    }
  }
}

}  // namespace
}  // namespace kova

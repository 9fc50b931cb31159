// Value-label records: the bytes the commit writes, and the reading of one
// type-3/type-4 pair into a set.
#include "records/value_label_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dictionary/value_labels.h"
#include "core/file_context.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "tests/label_fixture.h"
#include "tests/test_support.h"

namespace kova_test {
namespace {

// ---- writing

using WriteLabels = LabelFixture;

// The pairs go in as 3, 1, 2 and are expected in ascending value order, each label staying with
// its value, whereas the members keep the order of the call: C, A, B gives slots 3, 1, 2.
TEST_F(WriteLabels, RecordsByteForByte) {
  num("A");
  num("B");
  num("C");
  str("S", 2);
  const char* abc[] = {"C", "A", "B"};
  const double values[] = {3, 1, 2};
  const std::string l7 = "seven c", l8 = "eight ch", l60(60, 'z');
  const char* labels[] = {l60.c_str(), l7.c_str(), l8.c_str()};
  ASSERT_EQ(KOVASETVARNVALUELABELS(h, abc, 3, values, labels, 3), RC_OK);
  ASSERT_EQ(KOVASETVARCVALUELABEL(h, "S", "ab", "x"), RC_OK);
  ASSERT_EQ(KOVACOMMITHEADER(h), RC_OK);
  ASSERT_EQ(KOVACLOSEWRITE(h), RC_OK);

  ByteBuilder want;
  want.i32(3).i32(3);
  want.f64(1).byte(7).text(l7, 7);                  // 1 + 7: no padding
  want.f64(2).byte(8).text(l8, 8).text("", 7);      // 1 + 8 + 7
  want.f64(3).byte(60).text(l60, 60).text("", 3);   // 1 + 60 + 3
  want.i32(4).i32(3).i32(3).i32(1).i32(2);          // members in the given order
  // A string value is filled up with blanks to 8 bytes. The label takes 1 + 1 bytes, so 6 blanks
  // complete the pair.
  want.i32(3).i32(1).text("ab", 8).byte(1).text("x", 1).text("", 6);
  want.i32(4).i32(1).i32(4);
  // Including the start of the next record in the comparison shows that the last set leaves no
  // stray bytes behind it.
  want.i32(7).i32(3);                               // record 7/3 follows

  Bytes file = readFile(path());
  const std::size_t at = skipHeaderAndVariables(file);
  // The header takes 176 bytes and each of the four variables one 32-byte record, since S with
  // width 2 needs only one slot.
  ASSERT_EQ(at, 176u + 4 * 32);
  // This has to be an assertion that stops the test: the iterators built next would run past the
  // end of a shorter file.
  ASSERT_GE(file.size(), at + want.size());
  EXPECT_EQ(Bytes(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + want.size())),
            want.bytes());
}

TEST_F(WriteLabels, NoSetsWriteNothing) {
  num("A");
  ASSERT_EQ(KOVACOMMITHEADER(h), RC_OK);
  ASSERT_EQ(KOVACLOSEWRITE(h), RC_OK);
  Bytes file = readFile(path());
  EXPECT_EQ(peek32(file, 176 + 32), 7);
}

// Fails the nth write for n = 1, 2, ... until the call gets through. Counting an integer as one
// write, writeSet makes 2 + 2 * 4 + 3 = 13 writes for the numeric set and 2 + 5 + 3 = 10 for the
// string set, whose value is written as characters and blanks separately.
TEST_F(WriteLabels, EveryShortWriteFails) {
  num("A");
  str("S", 8);
  const char* a[] = {"A"};
  const double values[] = {1, 2};
  const char* labels[] = {"one", "two"};
  ASSERT_EQ(KOVASETVARNVALUELABELS(h, a, 1, values, labels, 2), RC_OK);
  ASSERT_EQ(KOVASETVARCVALUELABEL(h, "S", "abc", "x"), RC_OK);
  // The writer walks only dict.labelSets and is called here without a commit, so the labels set
  // above must be merged into that list first.
  ASSERT_EQ(kova::mergePendingLabels(ctx().dict), RC_OK);
  int failures = 0;
  for (long n = 1; n < 200; ++n) {
    kova::seam::failFileOp(n, kova::seam::kOpWrite);
    std::int16_t rc = kova::writeValueLabelRecords(ctx().stream, ctx().dict);
    // Disarmed before the result is looked at, so that the failure cannot hit a write outside the
    // call under test.
    kova::seam::failFileOp(0);
    if (rc == RC_OK) break;
    ASSERT_EQ(rc, RC_WRITE_FAILED) << n;
    ++failures;
  }
  EXPECT_GE(failures, 14);  // one per field at least
}

// The set is linked in by hand with a member but no pairs. writeSet gives up at the pair count,
// and the failed commit also ends the handle, so contextAt no longer finds a context.
TEST_F(WriteLabels, SetWithoutPairsCannotBeWritten) {
  num("A");
  kova::ValueLabelSet* set = kova::create<kova::ValueLabelSet>();
  set->members = kova::create<kova::LabelMember>();
  set->members->slotIndex = 1;
  ctx().dict.labelSets = set;
  EXPECT_EQ(KOVACOMMITHEADER(h), RC_WRITE_FAILED);
  EXPECT_EQ(kova::contextAt(h), nullptr);
}

// ---- reading

// A context reading hand-made bytes that follow a record type 3, with a
// dictionary of the given variable types.
class ReadLabels : public ::testing::Test {
 protected:
  // The baseline is taken before a test makes its context; TearDown must drop the context before
  // it compares, or the context's own blocks would count as leaked.
  void SetUp() override { live0_ = kova::seam::liveBlocks(); }
  void TearDown() override {
    ctx_.reset();
    EXPECT_EQ(kova::seam::liveBlocks(), live0_) << "blocks leaked";
  }

  // Body starts after the record type 3, which the caller of readValueLabelSet has already
  // consumed. A second call in one test replaces the context, so references from an earlier call
  // are dead from then on.
  kova::FileContext& open(const ByteBuilder& body, std::vector<int> types, bool swap = false, int layout = 2) {
    writeFile(dir_.path("body"), body.bytes());
    ctx_.reset(kova::create<kova::FileContext>());
    kova::FileContext& c = *ctx_;
    c.header.swapBytes = swap ? 1 : 0;
    c.header.layoutCode = layout;
    std::int32_t slot = 1;
    for (int t : types) {
      kova::VarEntry* v = kova::create<kova::VarEntry>();
      v->varType = t;
      v->slotIndex = slot;
      // Slots are numbered from 1 without gaps: types 0, 20, 8 start at slots 1, 2 and 5, because
      // width 20 covers three slots.
      slot += kova::slotCount(t);
      if (c.dict.vars.lastVar == nullptr) c.dict.vars.firstVar = v;
      else c.dict.vars.lastVar->next = v;
      c.dict.vars.lastVar = v;
    }
    EXPECT_TRUE(c.stream.open(dir_.path("body").c_str(), kova::File::Access::Read));
    return c;
  }

  // Reads one set from the stream of c, in the byte order and layout open gave it.
  static std::int16_t readSet(kova::FileContext& c) {
    // Without a reader or a collector, variables are looked up and the set is appended by walking
    // the dictionary's lists, and the tables of LabelSetReader are not exercised.
    return kova::readValueLabelSet(c.stream, c.header.swapBytes != 0, c.header.layoutCode, c.dict);
  }
  static std::string label(const kova::ValueLabelSet& s, int i) { return s.labels[i]; }
  static double number(const kova::ValueLabelSet& s, int i) {
    double d;
    // The value is kept as raw bytes with a terminator in the ninth, so the double is copied out
    // rather than read through a cast pointer.
    std::memcpy(&d, s.values[i].bytes, 8);
    return d;
  }
  static std::vector<std::int32_t> members(const kova::ValueLabelSet& s) {
    std::vector<std::int32_t> out;
    for (const kova::LabelMember* m = s.members; m != nullptr; m = m->next) out.push_back(m->slotIndex);
    return out;
  }

  kova::Owned<kova::FileContext> ctx_;

 private:
  TempDir dir_;
  long live0_ = 0;
};

TEST_F(ReadLabels, LongLabelIsCutToSixtyAndTheNextPairIsFound) {
  const std::string hundred = std::string(60, 'a') + std::string(40, 'b');
  ByteBuilder b;
  b.i32(2);
  // Of the 100 characters 60 are kept; the other 40 and the 3 padding blanks are read and dropped.
  // A wrong count here would shift the next pair's value.
  b.f64(1).byte(100).text(hundred, 100).text("", 3);  // 101 + 3 = 104
  b.f64(2).byte(3).text("two", 3).text("", 4);
  b.i32(4).i32(1).i32(1);
  b.i32(999);
  kova::FileContext& c = open(b, {0});
  ASSERT_EQ(readSet(c), RC_OK);
  ASSERT_NE(c.dict.labelSets, nullptr);
  const kova::ValueLabelSet& s = *c.dict.labelSets;
  EXPECT_EQ(s.typeClass, kova::kNumericClass);
  ASSERT_EQ(s.pairCount, 2);
  EXPECT_EQ(label(s, 0), std::string(60, 'a'));
  EXPECT_EQ(number(s, 1), 2);
  EXPECT_EQ(label(s, 1), "two");
  EXPECT_EQ(members(s), (std::vector<std::int32_t>{1}));
  std::int32_t next = 0;
  ASSERT_TRUE(c.stream.readExact(&next, 4));  // left right behind the type-4 record
  EXPECT_EQ(next, 999);
}

// These pairs have no length byte and no padding, 28 bytes each. Trailing blanks are trimmed, so a
// blank field becomes an empty label, and a full field needs the 21st byte of the buffer for its
// terminator.
TEST_F(ReadLabels, LayoutCodeOneHasTwentyCharacterLabelFields) {
  ByteBuilder b;
  b.i32(3);
  b.f64(1).text("male", 20);
  b.f64(2).text("", 20);
  b.f64(3).text("twenty characters!!!", 20);
  b.i32(4).i32(1).i32(1);
  kova::FileContext& c = open(b, {0}, false, 1);
  ASSERT_EQ(readSet(c), RC_OK);
  const kova::ValueLabelSet& s = *c.dict.labelSets;
  ASSERT_EQ(s.pairCount, 3);
  EXPECT_EQ(label(s, 0), "male");
  EXPECT_EQ(label(s, 1), "");
  EXPECT_EQ(label(s, 2), "twenty characters!!!");
}

TEST_F(ReadLabels, TypeClassComesFromTheFirstListedVariable) {
  // N (slot 1), L of width 20 (slots 2 to 4), S of width 8 (slot 5).
  struct Case {
    std::int32_t first;
    std::int16_t status;
    // Compared only in the accepted rows; the refused ones leave no set to look at.
    std::int32_t typeClass;
  } cases[] = {
      {1, RC_OK, kova::kNumericClass}, {2, RC_OK, kova::kStringClass}, {5, RC_OK, kova::kStringClass},
      {3, RC_BAD_FILE, 0},  // the second slot of L is no variable
      {4, RC_BAD_FILE, 0}, {6, RC_BAD_FILE, 0}, {0, RC_BAD_FILE, 0}, {-1, RC_BAD_FILE, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.first);
    ByteBuilder b;
    b.i32(1).text("abcdefgh", 8).byte(1).text("x", 1).text("", 6);
    // Slot 1 is a valid second index in each row. It does not turn a string set numeric, and it
    // does not rescue a record whose first index starts no variable: readSet still reads the whole
    // list and then refuses it.
    b.i32(4).i32(2).i32(k.first).i32(1);  // the second index is not examined
    kova::FileContext& c = open(b, {0, 20, 8});
    EXPECT_EQ(readSet(c), k.status);
    if (k.status == RC_OK) {
      ASSERT_NE(c.dict.labelSets, nullptr);
      EXPECT_EQ(c.dict.labelSets->typeClass, k.typeClass);
    } else {
      EXPECT_EQ(c.dict.labelSets, nullptr);
    }
  }
}

// The class is known only after the type-4 record has been read, so values are stored as they come
// and numeric ones reversed at the end. Integers are swapped as they are read.
TEST_F(ReadLabels, OppositeByteOrderReversesNumericValuesOnly) {
  for (bool numeric : {true, false}) {
    ByteBuilder b(true);
    b.i32(2);
    if (numeric) {
      b.f64(-1.5).byte(1).text("a", 1).text("", 6);
      b.f64(1e300).byte(1).text("b", 1).text("", 6);
    } else {
      b.text("ab", 8).byte(1).text("a", 1).text("", 6);
      b.text("cd", 8).byte(1).text("b", 1).text("", 6);
    }
    b.i32(4).i32(1).i32(numeric ? 1 : 2);
    kova::FileContext& c = open(b, {0, 4}, true);
    ASSERT_EQ(readSet(c), RC_OK);
    const kova::ValueLabelSet& s = *c.dict.labelSets;
    ASSERT_EQ(s.pairCount, 2);
    if (numeric) {
      EXPECT_EQ(number(s, 0), -1.5);
      EXPECT_EQ(number(s, 1), 1e300);
    } else {
      // Reading keeps the padding blanks, and the zero that readSet puts in the ninth byte makes
      // the value comparable as a C string.
      EXPECT_STREQ(reinterpret_cast<const char*>(s.values[0].bytes), "ab      ");
      EXPECT_STREQ(reinterpret_cast<const char*>(s.values[1].bytes), "cd      ");
    }
    EXPECT_EQ(members(s), (std::vector<std::int32_t>{numeric ? 1 : 2}));
  }
}

TEST_F(ReadLabels, SetsWithoutPairsAndLargeSetsAreAccepted) {
  ByteBuilder empty;
  // With no pairs neither allocation branch of readSet runs, so values stays null. Reading accepts
  // such a set although writeSet refuses it.
  empty.i32(0).i32(4).i32(1).i32(1);
  kova::FileContext& c = open(empty, {0});
  ASSERT_EQ(readSet(c), RC_OK);
  EXPECT_EQ(c.dict.labelSets->pairCount, 0);
  EXPECT_EQ(c.dict.labelSets->values, nullptr);

  ByteBuilder big;
  // The largest count accepted: readSet limits n * 13 to kMaxBlock, and 5038 * 13 = 65494 still
  // fits while 5039 * 13 = 65507 does not.
  big.i32(5038);
  for (int i = 0; i < 5038; ++i) big.f64(i).byte(7).text("label " + std::to_string(i % 10), 7);
  big.i32(4).i32(1).i32(1);
  kova::FileContext& c2 = open(big, {0});
  ASSERT_EQ(readSet(c2), RC_OK);
  ASSERT_EQ(c2.dict.labelSets->pairCount, 5038);
  EXPECT_EQ(number(*c2.dict.labelSets, 5037), 5037);
  EXPECT_EQ(label(*c2.dict.labelSets, 5037), "label 7");
}

TEST_F(ReadLabels, MalformedRecordsAreRefused) {
  auto pair = [](ByteBuilder& b) { b.f64(1).byte(3).text("one", 3).text("", 4); };
  struct Case {
    const char* what;
    ByteBuilder bytes;
  };
  std::vector<Case> cases;
  // The returned reference points into the vector and is good only until the next add, which may
  // move the elements; each case must be filled before another is added.
  auto add = [&](const char* what) -> ByteBuilder& {
    cases.push_back({what, ByteBuilder()});
    return cases.back().bytes;
  };
  add("negative pair count").i32(-1);
  add("5039 pairs").i32(5039);
  // The product with 13 is formed in 64 bits; in 32 bits it would overflow before it could be
  // compared with the limit.
  add("huge pair count").i32(0x7FFFFFFF);
  add("nothing at all");
  add("short value").i32(1).text("abc", 3);
  add("short label").i32(1).f64(1).byte(10).text("abc", 3);
  // The label needs 4 padding blanks and gets 2. This is noticed because the padding is read
  // instead of sought past.
  add("short padding").i32(1).f64(1).byte(3).text("one", 3).text("", 2);
  { ByteBuilder& b = add("type 3 followed by type 3"); b.i32(1); pair(b); b.i32(3); }
  { ByteBuilder& b = add("no type 4"); b.i32(1); pair(b); }
  { ByteBuilder& b = add("no variable count"); b.i32(1); pair(b); b.i32(4); }
  { ByteBuilder& b = add("zero variables"); b.i32(1); pair(b); b.i32(4).i32(0); }
  { ByteBuilder& b = add("negative variables"); b.i32(1); pair(b); b.i32(4).i32(-2); }
  { ByteBuilder& b = add("short index list"); b.i32(1); pair(b); b.i32(4).i32(3).i32(1).i32(1); }
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    kova::FileContext& c = open(k.bytes, {0});
    EXPECT_EQ(readSet(c), RC_BAD_FILE);
    // A set is linked into the dictionary only after it has been read completely, so a refused
    // record leaves the list untouched.
    EXPECT_EQ(c.dict.labelSets, nullptr);
  }
}

TEST_F(ReadLabels, SetsAreAppendedInFileOrder) {
  ByteBuilder b;
  b.i32(1).f64(1).byte(1).text("a", 1).text("", 6).i32(4).i32(1).i32(2);
  b.i32(3);
  // Slot 2 is already in the first set. Repeated indexes are dropped only within one set, so it is
  // kept here too.
  b.i32(1).f64(2).byte(1).text("b", 1).text("", 6).i32(4).i32(2).i32(1).i32(2);
  kova::FileContext& c = open(b, {0, 0});
  ASSERT_EQ(readSet(c), RC_OK);
  std::int32_t type = 0;
  // The test takes the part of the dictionary reader and consumes the record type before the
  // second body is read.
  ASSERT_TRUE(c.stream.readExact(&type, 4));
  ASSERT_EQ(type, 3);
  ASSERT_EQ(readSet(c), RC_OK);
  ASSERT_NE(c.dict.labelSets->next, nullptr);
  EXPECT_EQ(label(*c.dict.labelSets, 0), "a");
  EXPECT_EQ(label(*c.dict.labelSets->next, 0), "b");
  EXPECT_EQ(members(*c.dict.labelSets->next), (std::vector<std::int32_t>{1, 2}));
}

TEST_F(ReadLabels, AllocationFailureAtEachStep) {
  ByteBuilder b;
  b.i32(2);
  b.f64(1).byte(3).text("one", 3).text("", 4);
  b.f64(2).byte(3).text("two", 3).text("", 4);
  b.i32(4).i32(2).i32(1).i32(2);
  for (bool oldLayout : {false, true}) {
    ByteBuilder old;
    old.i32(2).f64(1).text("one", 20).f64(2).text("two", 20).i32(4).i32(2).i32(1).i32(2);
    int failures = 0;
    // Each pass fails a later allocation, until n exceeds the number the read makes and it
    // succeeds. A fresh context is needed every time, as the failed read has used up part of the
    // stream.
    for (long n = 1;; ++n) {
      kova::FileContext& c = open(oldLayout ? old : b, {0, 0}, false, oldLayout ? 1 : 2);
      // Counted after open, so that the comparison below covers just the blocks of the read: a
      // half-built set must be released entirely.
      long live = kova::seam::liveBlocks();
      kova::seam::failAllocation(n);
      std::int16_t rc = readSet(c);
      kova::seam::resetAllocations();
      if (rc == RC_OK) {
        EXPECT_EQ(label(*c.dict.labelSets, 1), "two");
        break;
      }
      ASSERT_EQ(rc, RC_OUT_OF_MEMORY) << n;
      EXPECT_EQ(c.dict.labelSets, nullptr);
      EXPECT_EQ(kova::seam::liveBlocks(), live);
      ++failures;
    }
    // set, values with labels (one block), two labels, the second member
    // (the first is kept in the set)
    EXPECT_EQ(failures, 5);
  }
}

}  // namespace
}  // namespace kova_test

// Files whose value-label records are shaped to make an open slow or huge:
// they open with the status a well-formed file of the same content gives,
// in heap bounded by a small multiple of the file's size, and answer the
// queries as the records say.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/handle_table.h"
#include "dictionary/value_labels.h"
#include "kovaio16.h"
#include "platform/memory.h"
#include "tests/hostile_labels.h"

namespace kova_test {
namespace {

class HostileLabels : public ::testing::Test {
 protected:
  void SetUp() override { live0_ = kova::seam::liveBlocks(); }
  void TearDown() override {
    if (h >= 0 && kova::contextAt(h) != nullptr) {
      EXPECT_EQ(KOVACLOSEREAD(h), RC_OK);
    }
    EXPECT_EQ(kova::seam::liveBlocks(), live0_) << "blocks leaked";
  }
  // Opens bytes; peak_ is the most heap the open held beyond what was held
  // before it.
  std::int16_t openBytes(const Bytes& bytes) {
    writeFile(dir_.path("in.kov"), bytes);
    const long before = kova::seam::heapBytes();
    kova::seam::resetPeakHeap();
    std::int16_t rc = KOVAOPENREAD(dir_.path("in.kov").c_str(), &h);
    peak_ = kova::seam::peakHeapBytes() - before;
    return rc;
  }
  std::string label(const char* var, double value, std::int16_t expect = RC_OK) {
    char buf[61] = {};
    EXPECT_EQ(KOVAGETVARNVALUELABEL(h, var, value, buf), expect) << var << " " << value;
    return buf;
  }
  std::vector<std::int32_t> membersOfSet(int n) {
    const kova::ValueLabelSet* s = kova::contextAt(h)->dict.labelSets;
    for (int i = 0; i < n && s != nullptr; ++i) s = s->next;
    std::vector<std::int32_t> out;
    if (s == nullptr) return out;
    for (const kova::LabelMember* m = s->members; m != nullptr; m = m->next) out.push_back(m->slotIndex);
    return out;
  }

  TempDir dir_;
  int16_t h = -1;
  long peak_ = 0;

 private:
  long live0_ = 0;
};

TEST_F(HostileLabels, ManySmallSetsOpenInBoundedHeap) {
  // 80000 sets of 36 bytes over 50 variables: every variable is listed by
  // 1600 sets, each labelling a different value.
  const Bytes file = manyLabelSets(80000, 50);
  ASSERT_EQ(openBytes(file), RC_OK);
  EXPECT_LE(peak_, 4 * static_cast<long>(file.size())) << "file " << file.size() << " bytes";
  RecordProperty("peak_heap_bytes", std::to_string(peak_));
  RecordProperty("file_bytes", std::to_string(file.size()));
  int sets = 0;
  for (const kova::ValueLabelSet* s = kova::contextAt(h)->dict.labelSets; s != nullptr; s = s->next) ++sets;
  EXPECT_EQ(sets, 80000);
  // Set k lists V(k % 50 + 1) and labels value k: the label of a value is
  // found in whichever of the variable's sets holds it, in file order.
  EXPECT_EQ(label("V1", 0), "0");
  EXPECT_EQ(label("V1", 79950), "79950");
  EXPECT_EQ(label("V50", 79999), "79999");
  EXPECT_EQ(label("V1", 1, RC_W_NO_LABEL), "");
  double* values = nullptr;
  char** labels = nullptr;
  int16_t count = 0;
  ASSERT_EQ(KOVAGETVARNVALUELABELS(h, "V2", &values, &labels, &count), RC_OK);  // the first set only
  ASSERT_EQ(count, 1);
  EXPECT_EQ(values[0], 1);
  EXPECT_STREQ(labels[0], "1");
  EXPECT_EQ(KOVAFREEVARNVALUELABELS(values, labels, count), RC_OK);
}

TEST_F(HostileLabels, AHugeMemberListKeepsOneMemberPerVariable) {
  // 2 million listed indexes (8 MB) cycling through 3 variables.
  const Bytes file = hugeMemberList(2000000, 3);
  ASSERT_EQ(openBytes(file), RC_OK);
  EXPECT_LE(peak_, static_cast<long>(file.size()) / 16) << "file " << file.size() << " bytes";
  EXPECT_EQ(membersOfSet(0), (std::vector<std::int32_t>{1, 2, 3}));
  for (const char* v : {"V1", "V2", "V3"}) {
    EXPECT_EQ(label(v, 1), "one");
    EXPECT_EQ(label(v, 2), "two");
  }
}

TEST_F(HostileLabels, RepeatedAndForeignIndexes) {
  // Variables: V1, a string of 20 (slots 2..4), V5 at slot 5.
  ByteBuilder b;
  b.text("$FL2", 4).text("@(#) hand made", 60).i32(2).i32(5).i32(0).i32(0).i32(0).f64(100);
  b.text("01 Jan 96", 9).text("00:00:00", 8).text("", 64).zeros(3);
  b.i32(2).i32(0).i32(0).i32(0).i32(0x050802).i32(0x050802).text("V1", 8);
  b.i32(2).i32(20).i32(0).i32(0).i32(0x011400).i32(0x011400).text("S", 8);
  for (int k = 0; k < 2; ++k) b.i32(2).i32(-1).i32(0).i32(0).i32(0x011400).i32(0x011400).text("", 8);
  b.i32(2).i32(0).i32(0).i32(0).i32(0x050802).i32(0x050802).text("V5", 8);
  const ByteBuilder head = b;

  struct Case {
    const char* what;
    std::vector<std::int32_t> indexes;
    std::int16_t status;
    std::vector<std::int32_t> members;  // kept, in order of first listing
  };
  const std::vector<Case> cases = {
      {"each variable listed again and again", {5, 1, 5, 5, 1, 1, 5}, RC_OK, {5, 1}},
      {"continuation slots, zero, negative and beyond the case", {1, 3, 4, 0, -7, 6, 1 << 30, 5}, RC_OK, {1, 5}},
      {"first index a continuation slot", {3, 1}, RC_BAD_FILE, {}},
      {"first index beyond the case", {6, 1}, RC_BAD_FILE, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ByteBuilder f = head;
    f.i32(3).i32(1);
    shortPair(f, 7, "seven");
    f.i32(4).i32(static_cast<std::int32_t>(c.indexes.size()));
    for (std::int32_t i : c.indexes) f.i32(i);
    // A second set naming V1 twice: its label is found behind the first.
    f.i32(3).i32(1);
    shortPair(f, 8, "eight");
    f.i32(4).i32(2).i32(1).i32(1);
    ASSERT_EQ(openBytes(finishLabelFile(f)), c.status);
    if (c.status != RC_OK) {
      EXPECT_EQ(kova::contextAt(h), nullptr);  // no handle left open
      h = -1;
      continue;
    }
    EXPECT_EQ(membersOfSet(0), c.members);
    EXPECT_EQ(membersOfSet(1), (std::vector<std::int32_t>{1}));
    EXPECT_EQ(label("V1", 7), "seven");
    EXPECT_EQ(label("V1", 8), "eight");
    EXPECT_EQ(label("V5", 7), "seven");
    EXPECT_EQ(label("V5", 8, RC_W_NO_LABEL), "");
    EXPECT_EQ(KOVACLOSEREAD(h), RC_OK);
    h = -1;
  }
}

TEST_F(HostileLabels, MemberListsCutShortAreRefused) {
  for (std::int32_t listed : {1, 1000, 100000}) {
    SCOPED_TRACE(listed);
    Bytes file = hugeMemberList(listed, 2);
    file.resize(file.size() - 8 - 2);  // the terminator and half an index gone
    ASSERT_EQ(openBytes(file), RC_BAD_FILE);
    EXPECT_EQ(kova::contextAt(h), nullptr);
    h = -1;
  }
}

}  // namespace
}  // namespace kova_test

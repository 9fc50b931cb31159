// Value labels of whole files opened for reading: files written here, and
// hand-made files with what other writers produce.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/handle_table.h"
#include "kovaio16.h"
#include "platform/memory.h"
#include "tests/test_support.h"

namespace kova_test {
namespace {

struct Var {
  std::string name;
  int type;  // 0 numeric, else string width
};

// A dictionary of the given variables; labels are appended by the test,
// then finish() adds the terminator.
class FileBuilder {
 public:
  FileBuilder(const std::vector<Var>& vars, int layout = 2, bool swap = false) : b_(swap) {
    int slots = 0;
    // A string takes one slot for each 8 bytes begun: width 20 gives 27 / 8 = 3, width 8 gives 1.
    for (const Var& v : vars) slots += v.type == 0 ? 1 : (v.type + 7) / 8;
    b_.text("$FL2", 4).text("@(#) elsewhere", 60).i32(layout).i32(slots).i32(0).i32(0).i32(0).f64(100);
    b_.text("01 Jan 96", 9).text("00:00:00", 8).text("", 64).zeros(3);
    for (const Var& v : vars) {
      // For strings the width goes into the second byte: 20 gives 0x011400.
      const std::int32_t fmt = v.type == 0 ? 0x050802 : (1 << 16) | (v.type << 8);
      b_.i32(2).i32(v.type).i32(0).i32(0).i32(fmt).i32(fmt).text(v.name, 8);
      // Each further slot of a string gets a record of type -1, two of them for width 20 and none
      // for a number. They count in the slot numbers that members() takes, so a variable after a
      // long string has a higher index than its place in the list.
      for (int k = 1; k < (v.type + 7) / 8; ++k) b_.i32(2).i32(-1).i32(0).i32(0).i32(fmt).i32(fmt).text("", 8);
    }
  }
  // A label set is written in order: the test appends 3 and the number of pairs here, then adds
  // exactly that many pairs, then calls members().
  ByteBuilder& body() { return b_; }
  // A pair with a label length byte, layout codes 2 and 3.
  FileBuilder& pair(double value, const std::string& label, std::size_t len) {
    b_.f64(value);
    textPair(label, len);
    return *this;
  }
  FileBuilder& strPair(const std::string& value, const std::string& label) {
    b_.text(value, 8);
    textPair(label, label.size());
    return *this;
  }
  FileBuilder& members(std::initializer_list<std::int32_t> slots) {
    b_.i32(4).i32(static_cast<std::int32_t>(slots.size()));
    for (std::int32_t s : slots) b_.i32(s);
    return *this;
  }
  // Call it once and last, as each call appends another terminator.
  const Bytes& finish() {
    b_.i32(999).i32(0);
    return b_.bytes();
  }

 private:
  void textPair(const std::string& label, std::size_t len) {
    b_.byte(static_cast<unsigned char>(len)).text(label, len);
    // Length byte and label together fill whole 8-byte units: length 5 takes 6 bytes and 2 of
    // filler, length 7 needs none, length 100 takes 101 and 3.
    if ((len + 1) % 8 != 0) b_.text("", 8 - (len + 1) % 8);
  }
  ByteBuilder b_;
};

class ReadFileLabels : public ::testing::Test {
 protected:
  void SetUp() override { live0_ = kova::seam::liveBlocks(); }
  void TearDown() override {
    // An open handle is closed before the blocks are counted, otherwise its own memory would show
    // up as a leak. After a refused open there is nothing to close.
    if (h >= 0 && kova::contextAt(h) != nullptr) {
      EXPECT_EQ(KOVACLOSEREAD(h), RC_OK);
    }
    EXPECT_EQ(kova::seam::liveBlocks(), live0_) << "blocks leaked";
  }
  std::int16_t openBytes(const Bytes& bytes) {
    writeFile(dir_.path("in.kov"), bytes);
    return KOVAOPENREAD(dir_.path("in.kov").c_str(), &h);
  }
  std::string label(const char* var, double value, std::int16_t expect = RC_OK) {
    // Room for the sixty characters a label keeps and the closing NUL.
    char buf[61];
    EXPECT_EQ(KOVAGETVARNVALUELABEL(h, var, value, buf), expect) << var << " " << value;
    return buf;
  }
  std::vector<std::pair<double, std::string>> all(const char* var) {
    double* values = nullptr;
    char** labels = nullptr;
    int16_t count = 0;
    std::vector<std::pair<double, std::string>> out;
    int16_t rc = KOVAGETVARNVALUELABELS(h, var, &values, &labels, &count);
    // A variable without labels is a valid answer too and gives an empty result.
    EXPECT_TRUE(rc == RC_OK || rc == RC_W_NO_VALUE_LABELS) << rc;
    // The labels are copied into strings here, before the arrays are freed below.
    for (int16_t i = 0; i < count; ++i) out.emplace_back(values[i], labels[i]);
    if (count > 0) {
      EXPECT_EQ(KOVAFREEVARNVALUELABELS(values, labels, count), RC_OK);
    }
    return out;
  }

  TempDir dir_;
  int16_t h = -1;

 private:
  long live0_ = 0;
};

TEST_F(ReadFileLabels, WrittenLabelsComeBack) {
  const std::string path = dir_.path("out.kov");
  int16_t w = -1;
  ASSERT_EQ(KOVAOPENWRITE(path.c_str(), &w), RC_OK);
  ASSERT_EQ(KOVASETVARNAME(w, "AGE", 0), RC_OK);
  ASSERT_EQ(KOVASETVARNAME(w, "NAME", 20), RC_OK);
  ASSERT_EQ(KOVASETVARNAME(w, "SEX", 1), RC_OK);
  ASSERT_EQ(KOVASETVARNAME(w, "INCOME", 0), RC_OK);
  const char* nums[] = {"AGE", "INCOME"};
  const double values[] = {99, -1};
  const char* labels[] = {"refused", "unknown"};
  ASSERT_EQ(KOVASETVARNVALUELABELS(w, nums, 2, values, labels, 2), RC_OK);
  ASSERT_EQ(KOVASETVARCVALUELABEL(w, "SEX", "m", "male"), RC_OK);
  ASSERT_EQ(KOVASETVARCVALUELABEL(w, "SEX", "f", "female"), RC_OK);
  ASSERT_EQ(KOVACOMMITHEADER(w), RC_OK);
  ASSERT_EQ(KOVACLOSEWRITE(w), RC_OK);

  ASSERT_EQ(KOVAOPENREAD(path.c_str(), &h), RC_OK);
  // Set as 99 and then -1, the labels come back with -1 first.
  EXPECT_EQ(all("AGE"), (std::vector<std::pair<double, std::string>>{{-1, "unknown"}, {99, "refused"}}));
  EXPECT_EQ(all("INCOME"), all("AGE"));
  char buf[61];
  EXPECT_EQ(KOVAGETVARCVALUELABEL(h, "SEX", "f", buf), RC_OK);
  EXPECT_STREQ(buf, "female");
  // NAME is 20 wide and so no short string; the query is refused by the variable's width, whatever
  // value is asked for.
  EXPECT_EQ(KOVAGETVARCVALUELABEL(h, "NAME", "f", buf), RC_NEEDS_SHORT_STRING);
  // The store of a read handle cannot be changed.
  EXPECT_EQ(KOVASETVARNVALUELABEL(h, "AGE", 1, "x"), RC_NOT_WRITE_MODE);
}

TEST_F(ReadFileLabels, LengthByteOf100KeepsSixtyCharacters) {
  FileBuilder f({{"A", 0}});
  // Two different letters show which part of the label was kept.
  const std::string hundred = std::string(60, 'k') + std::string(40, 'd');
  f.body().i32(3).i32(2);
  f.pair(1, hundred, 100).pair(2, "next", 4).members({1});
  ASSERT_EQ(openBytes(f.finish()), RC_OK);
  int16_t len = 0;
  // The buffer is larger than the stored label, so the cut to sixty comes from the library and not
  // from a lack of room.
  char buf[200];
  EXPECT_EQ(KOVAGETVARNVALUELABELLONG(h, "A", 1, buf, 200, &len), RC_OK);
  EXPECT_EQ(std::string(buf), std::string(60, 'k'));
  EXPECT_EQ(len, 60);
  // Found only if the reader passed over the whole first label, 1 + 100 + 3 bytes, and not just
  // the sixty it kept.
  EXPECT_EQ(label("A", 2), "next");
}

TEST_F(ReadFileLabels, LayoutCodeOneLabels) {
  FileBuilder f({{"A", 0}}, 1);
  // Layout 1 has a fixed 20-byte label with no length byte, so pair() cannot be used. The empty
  // second label still counts as a label.
  f.body().i32(3).i32(2).f64(1).text("yes", 20).f64(2).text("", 20);
  f.members({1});
  ASSERT_EQ(openBytes(f.finish()), RC_OK);
  EXPECT_EQ(all("A"), (std::vector<std::pair<double, std::string>>{{1, "yes"}, {2, ""}}));
}

TEST_F(ReadFileLabels, FirstIndexInsideALongStringRefusesTheFile) {
  // Slots 3 and 4 continue LONG, while 7 lies beyond the last slot, 5. Each of them, as the first
  // index listed, refuses the whole file.
  for (std::int32_t first : {3, 4, 7}) {
    SCOPED_TRACE(first);
    FileBuilder f({{"N", 0}, {"LONG", 20}, {"S", 4}});  // slots 1, 2..4, 5
    f.body().i32(3).i32(1);
    f.strPair("ab", "x").members({first});
    EXPECT_EQ(openBytes(f.finish()), RC_BAD_FILE);
    EXPECT_EQ(kova::contextAt(h), nullptr);
    h = -1;
  }
}

TEST_F(ReadFileLabels, VariableListedByTwoSets) {
  FileBuilder f({{"A", 0}, {"B", 0}});
  f.body().i32(3).i32(1);
  // Both sets label value 1 for A, and the set that comes first in the file wins.
  f.pair(1, "first", 5).members({2, 1});
  f.body().i32(3).i32(2);
  f.pair(1, "second one", 10).pair(2, "second two", 10).members({1});
  ASSERT_EQ(openBytes(f.finish()), RC_OK);
  EXPECT_EQ(label("A", 1), "first");
  EXPECT_EQ(label("A", 2), "second two");
  EXPECT_EQ(label("A", 3, RC_W_NO_LABEL), "");
  // The list call reports the first set only, though the single lookup above went on to the second
  // set for value 2.
  EXPECT_EQ(all("A"), (std::vector<std::pair<double, std::string>>{{1, "first"}}));
  EXPECT_EQ(label("B", 2, RC_W_NO_LABEL), "");
}

TEST_F(ReadFileLabels, OppositeByteOrderAndSetsWithoutPairs) {
  // S is 8 wide and fills exactly one slot, which makes E slot 3.
  FileBuilder f({{"A", 0}, {"S", 8}, {"E", 0}}, 2, true);
  f.body().i32(3).i32(2);
  f.pair(-2.5, "minus", 5).pair(1e10, "big", 3).members({1});
  f.body().i32(3).i32(1);
  f.strPair("abcdefgh", "letters").members({2});
  f.body().i32(3).i32(0);
  f.members({3});
  ASSERT_EQ(openBytes(f.finish()), RC_OK);
  EXPECT_EQ(all("A"), (std::vector<std::pair<double, std::string>>{{-2.5, "minus"}, {1e10, "big"}}));
  char buf[61];
  EXPECT_EQ(KOVAGETVARCVALUELABEL(h, "S", "abcdefgh", buf), RC_OK);
  EXPECT_STREQ(buf, "letters");
  // E's set has no pairs: it has labels, none of them for any value.
  EXPECT_EQ(label("E", 1, RC_W_NO_LABEL), "");
  // The outputs start with values that are neither null nor zero, so the checks below prove that
  // the call sets them even when there is nothing to return.
  double* values = reinterpret_cast<double*>(1);
  char** labels = reinterpret_cast<char**>(1);
  int16_t count = 3;
  EXPECT_EQ(KOVAGETVARNVALUELABELS(h, "E", &values, &labels, &count), RC_OK);
  EXPECT_EQ(values, nullptr);
  EXPECT_EQ(labels, nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(KOVAFREEVARNVALUELABELS(values, labels, count), RC_OK);
}

TEST_F(ReadFileLabels, MissingTypeFourRefusesTheFile) {
  FileBuilder f({{"A", 0}});
  f.body().i32(3).i32(1);
  f.pair(1, "x", 1);
  // After the pair comes the terminator, 999, where the member list's 4 is required.
  ASSERT_EQ(openBytes(f.finish()), RC_BAD_FILE);
  EXPECT_EQ(kova::contextAt(h), nullptr);
  h = -1;
}

}  // namespace
}  // namespace kova_test

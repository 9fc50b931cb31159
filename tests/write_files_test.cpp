// Whole files written through the exported functions, compared byte for
// byte (all but the 17 time-stamp bytes) with files built here from the
// documented layout.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kovaio16.h"
#include "platform/memory.h"
#include "tests/test_support.h"

namespace {

using kova_test::ByteBuilder;
using kova_test::Bytes;

// The three doubles are kept as bit patterns so that the comparison is exact: the first is the
// most negative finite double, the second the largest, and the third the next double above the
// first.
constexpr std::uint64_t kSysmis = 0xFFEFFFFFFFFFFFFFull;
constexpr std::uint64_t kHighest = 0x7FEFFFFFFFFFFFFFull;
constexpr std::uint64_t kLowest = 0xFFEFFFFFFFFFFFFEull;
// The stamp follows 4 + 60 text bytes, five 4-byte integers and one 8-byte double: 64 + 20 + 8 =
// 92. A change to the header fields in dictionary() before the stamp must move this too.
constexpr std::size_t kStampOffset = 92;
constexpr std::size_t kStampSize = 17;

struct Var {
  std::string name;
  int type;  // 0 numeric, else string width
};

// Rounds a width up to whole 8-byte slots: 8 gives 1, 9 gives 2, 20 gives 3 and 255 gives 32.
int slotsOf(int type) { return type == 0 ? 1 : (type + 7) / 8; }

// For a string the width sits in the second-lowest byte, so width 20 gives 0x00011400; 255 is the
// largest that fits there.
std::int32_t defaultFormat(int type) { return type == 0 ? 0x00050802 : (1 << 16) | (type << 8); }

// Header, variable records, 7/3, 7/4 and the terminator of a new file.
Bytes dictionary(const std::vector<Var>& vars, std::int32_t compression, std::int32_t cases,
                 const std::string& id = "") {
  // The header carries the number of slots, not of variables: AGE and NAME of width 20 give 1 + 3
  // = 4.
  int slots = 0;
  for (const Var& v : vars) slots += slotsOf(v.type);
  ByteBuilder b;
  b.text("$FL2", 4).text("@(#) KOVA DATA FILE MS WINDOWS Release 7.5 KOVAIO16.DLL", 60);
  b.i32(2).i32(slots).i32(compression).i32(0).i32(cases).f64(100.0);
  // The stamp is left blank here because expectFile blanks the same bytes in the file it reads.
  b.text("", kStampSize).text(id, 64).zeros(3);
  for (const Var& v : vars) {
    const std::int32_t fmt = defaultFormat(v.type);
    b.i32(2).i32(v.type).i32(0).i32(0).i32(fmt).i32(fmt).text(v.name, 8);
    // Each slot after a string's first gets its own record with type -1 and a blank name, so NAME
    // of width 20 is followed by two of them.
    for (int i = 1; i < slotsOf(v.type); ++i) b.i32(2).i32(-1).i32(0).i32(0).i32(fmt).i32(fmt).text("", 8);
  }
  b.i32(7).i32(3).i32(4).i32(8);
  for (std::int32_t x : {7, 5, 0, 720, 1, 1, 2, 2}) b.i32(x);
  // Here 8 is the size of an item and 3 their number, matching the three doubles that follow.
  b.i32(7).i32(4).i32(8).i32(3).bits64(kSysmis).bits64(kHighest).bits64(kLowest);
  b.i32(999).i32(0);
  return b.bytes();
}

// Compares whole files with the time stamp blanked out of the actual one.
void expectFile(const std::string& path, const Bytes& want) {
  Bytes got = kova_test::readFile(path);
  // This must come before the memset, which would write past the end of a shorter file. A failed
  // ASSERT leaves only this function; the calling test goes on.
  ASSERT_GE(got.size(), kStampOffset + kStampSize) << path;
  std::memset(got.data() + kStampOffset, ' ', kStampSize);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "first difference at offset " << i;
}

// Each test gets a new fixture with its own directory. The count of live blocks is taken before
// the test body and compared after it, so a test has to close the handles it opens or TearDown
// reports a leak.
class WriteFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { baseline_ = kova::seam::liveBlocks(); }
  void TearDown() override { EXPECT_EQ(kova::seam::liveBlocks(), baseline_) << "blocks leaked"; }

  // Opens path, defines vars, sets compression and commits.
  std::int16_t create(const std::string& name, const std::vector<Var>& vars, std::int16_t compression) {
    path_ = dir_.path(name);
    std::int16_t h = -1;
    // EXPECT is used since ASSERT can't be used in a function that returns a value; after a failed
    // open the later calls run with h still -1.
    EXPECT_EQ(KOVAOPENWRITE(path_.c_str(), &h), RC_OK);
    for (const Var& v : vars) EXPECT_EQ(KOVASETVARNAME(h, v.name.c_str(), static_cast<std::int16_t>(v.type)), RC_OK);
    EXPECT_EQ(KOVASETCOMPRESSION(h, compression), RC_OK);
    EXPECT_EQ(KOVACOMMITHEADER(h), RC_OK);
    return h;
  }
  VarHandle handleOf(std::int16_t h, const char* name) {
    VarHandle vh{};
    EXPECT_EQ(KOVAGETVARHANDLE(h, name, &vh), RC_OK) << name;
    return vh;
  }

  kova_test::TempDir dir_;
  std::string path_;
  long baseline_ = 0;
};

// AGE numeric, NAME of width 20: three cases, one value left unset.
void writeExampleCases(std::int16_t h, VarHandle age, VarHandle name) {
  ASSERT_EQ(KOVASETVALUENUMERIC(h, age, 34), RC_OK);
  ASSERT_EQ(KOVASETVALUECHAR(h, name, "SMITH"), RC_OK);
  ASSERT_EQ(KOVACOMMITCASERECORD(h), RC_OK);
  // AGE isn't set for this case, and the expected files hold the missing value there rather than
  // the 34 of the case before. Likewise the third case must not keep JONES JR.
  ASSERT_EQ(KOVASETVALUECHAR(h, name, "JONES JR"), RC_OK);
  ASSERT_EQ(KOVACOMMITCASERECORD(h), RC_OK);
  ASSERT_EQ(KOVASETVALUENUMERIC(h, age, 250.5), RC_OK);
  ASSERT_EQ(KOVACOMMITCASERECORD(h), RC_OK);
}

const std::vector<Var> kExample = {{"AGE", 0}, {"NAME", 20}};

TEST_F(WriteFilesTest, ExampleCompressed) {
  std::int16_t h = create("example.kov", kExample, 1);
  // The lower-case "name" also checks that a variable is found whatever the case of the letters.
  writeExampleCases(h, handleOf(h, "AGE"), handleOf(h, "name"));
  ASSERT_EQ(KOVACLOSEWRITE(h), RC_OK);

  ByteBuilder want;
  want.append(dictionary(kExample, 1, 3));
  // Cases 1 and 2 fill the first block; case 3 opens the second, which the
  // close ends with 252 and zeros.
  const unsigned char block1[8] = {134, 253, 254, 254, 255, 253, 254, 254};
  // 134 is 34 + 100; 253 announces an 8-byte item behind the codes, 254 is a blank slot and 255
  // the missing value. SMITH fills one slot, so its other two are 254.
  want.raw(block1, 8).text("SMITH", 8).text("JONES JR", 8);
  const unsigned char block2[8] = {253, 254, 254, 254, 252, 0, 0, 0};
  // 250.5 is no whole number and so is stored as an item.
  want.raw(block2, 8).f64(250.5);
  expectFile(path_, want.bytes());
}

TEST_F(WriteFilesTest, ExampleUncompressed) {
  std::int16_t h = create("example.kov", kExample, 0);
  writeExampleCases(h, handleOf(h, "AGE"), handleOf(h, "NAME"));
  ASSERT_EQ(KOVACLOSEWRITE(h), RC_OK);

  ByteBuilder want;
  want.append(dictionary(kExample, 0, 3));
  // A case takes 8 + 24 = 32 bytes, NAME being padded from 20 to three full slots.
  want.f64(34).text("SMITH", 24);
  want.bits64(kSysmis).text("JONES JR", 24);
  want.f64(250.5).text("", 24);
  expectFile(path_, want.bytes());
}

TEST_F(WriteFilesTest, NoCases) {
  for (std::int16_t compression : {0, 1}) {
    std::int16_t h = create("empty.kov", kExample, compression);
    ASSERT_EQ(KOVACLOSEWRITE(h), RC_OK);
    // Nothing behind the dictionary, not even an end code.
    expectFile(path_, dictionary(kExample, compression, 0));
  }
}

TEST_F(WriteFilesTest, IdTextGoesIntoTheFileLabel) {
  path_ = dir_.path("id.kov");
  std::int16_t h = -1;
  ASSERT_EQ(KOVAOPENWRITE(path_.c_str(), &h), RC_OK);
  ASSERT_EQ(KOVASETVARNAME(h, "X", 0), RC_OK);
  ASSERT_EQ(KOVASETIDSTRING(h, "Household panel, wave 3"), RC_OK);
  ASSERT_EQ(KOVACOMMITHEADER(h), RC_OK);
  ASSERT_EQ(KOVACLOSEWRITE(h), RC_OK);
  // Compression is never set in this test, so the expected 0 also checks the default.
  expectFile(path_, dictionary({{"X", 0}}, 0, 0, "Household panel, wave 3"));
}

// The widths lie on both sides of a slot boundary and at 255, taking 1 + 1 + 2 + 32 = 36 slots a
// case.
const std::vector<Var> kStrings = {{"S1", 1}, {"S8", 8}, {"S9", 9}, {"S255", 255}};

TEST_F(WriteFilesTest, StringWidths) {
  // The text is exactly 255 characters; its last slot holds "qqWXYZ!" and one padding blank.
  const std::string long255 = std::string(250, 'q') + "WXYZ!";
  for (std::int16_t compression : {0, 1}) {
    std::int16_t h = create("strings.kov", kStrings, compression);
    ASSERT_EQ(KOVASETVALUECHAR(h, handleOf(h, "S1"), "a"), RC_OK);
    ASSERT_EQ(KOVASETVALUECHAR(h, handleOf(h, "S8"), "ABCDEFGH"), RC_OK);
    ASSERT_EQ(KOVASETVALUECHAR(h, handleOf(h, "S9"), "ABCDEFGHI"), RC_OK);
    ASSERT_EQ(KOVASETVALUECHAR(h, handleOf(h, "S255"), long255.c_str()), RC_OK);
    ASSERT_EQ(KOVACOMMITCASERECORD(h), RC_OK);
    ASSERT_EQ(KOVACOMMITCASERECORD(h), RC_OK);  // nothing set: all blanks
    ASSERT_EQ(KOVACLOSEWRITE(h), RC_OK);

    ByteBuilder want;
    want.append(dictionary(kStrings, compression, 2));
    if (compression == 0) {
      want.text("a", 8).text("ABCDEFGH", 8).text("ABCDEFGHI", 16).text(long255, 256);
      want.text("", 8 * 36);
    } else {
      // Every slot holding a character is a data item (also S9's second
      // slot, "I" and blanks); blank slots are 254. The 72 codes of the two
      // cases fill nine blocks exactly, so there is no end code.
      Bytes image = ByteBuilder().text("a", 8).text("ABCDEFGH", 8).text("ABCDEFGHI", 16).text(long255, 256).bytes();
      Bytes blanks(8 * 36, ' ');
      image.insert(image.end(), blanks.begin(), blanks.end());
      for (int b = 0; b < 9; ++b) {
        ByteBuilder items;
        unsigned char codes[8];
        for (int i = 0; i < 8; ++i) {
          const int slot = b * 8 + i;
          // The first case has 36 non-blank slots: blocks 0 to 3 carry eight items each, block 4
          // carries four, and blocks 5 to 8 have codes alone.
          const bool blank = std::memcmp(image.data() + slot * 8, "        ", 8) == 0;
          codes[i] = blank ? 254 : 253;
          if (!blank) items.raw(image.data() + slot * 8, 8);
        }
        // The eight codes come first, then the items of that block in slot order.
        want.raw(codes, 8).append(items.bytes());
      }
    }
    expectFile(path_, want.bytes());
  }
}

TEST_F(WriteFilesTest, CompressedLastBlockFullHasNoEndCode) {
  const std::vector<Var> vars = {{"A", 0}, {"B", 0}};
  std::int16_t h = create("full.kov", vars, 1);
  VarHandle a = handleOf(h, "A"), b = handleOf(h, "B");
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(KOVASETVALUENUMERIC(h, a, i), RC_OK);
    // B runs through -0.0, -0.5, -1 and -1.5; only -1 becomes a code, 99. The byte comparison
    // tells -0.0 from 0.0, which == would not.
    ASSERT_EQ(KOVASETVALUENUMERIC(h, b, -0.5 * i), RC_OK);
    ASSERT_EQ(KOVACOMMITCASERECORD(h), RC_OK);
  }
  ASSERT_EQ(KOVACLOSEWRITE(h), RC_OK);
  ByteBuilder want;
  want.append(dictionary(vars, 1, 4));
  // B's first value is -0.0, which is not compressed.
  const unsigned char codes[8] = {100, 253, 101, 253, 102, 99, 103, 253};
  want.raw(codes, 8).f64(-0.0).f64(-0.5).f64(-1.5);
  expectFile(path_, want.bytes());
}

TEST_F(WriteFilesTest, WholeCaseImages) {
  const std::vector<Var> vars = {{"N", 0}, {"S", 10}};
  for (std::int16_t compression : {0, 1}) {
    std::int16_t h = create("whole.kov", vars, compression);
    std::int32_t bytes = 0;
    ASSERT_EQ(KOVAGETCASESIZE(h, &bytes), RC_OK);
    // N takes 8 bytes and S, of width 10, two slots: 8 + 16 = 24.
    ASSERT_EQ(bytes, 24);
    Bytes image = ByteBuilder().f64(2.75).text("0123456789", 16).bytes();
    ASSERT_EQ(KOVAWHOLECASEOUT(h, image.data()), RC_OK);
    // The whole-case call has already written a case of its own, so this commit adds a second one,
    // with N missing and S blank.
    ASSERT_EQ(KOVACOMMITCASERECORD(h), RC_OK);  // the buffer was reset
    ASSERT_EQ(KOVACLOSEWRITE(h), RC_OK);
    ByteBuilder want;
    want.append(dictionary(vars, compression, 2));
    if (compression == 0) {
      want.append(image).bits64(kSysmis).text("", 16);
    } else {
      // Two cases of three slots give six codes; 252 ends the data and a zero fills the block. S
      // is split into the items "01234567" and "89" with blanks.
      const unsigned char codes[8] = {253, 253, 253, 255, 254, 254, 252, 0};
      want.raw(codes, 8).f64(2.75).text("01234567", 8).text("89", 8);
    }
    expectFile(path_, want.bytes());
  }
}

}  // namespace

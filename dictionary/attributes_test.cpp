/*
 * Checks the format rules and the label storage of a VarEntry without opening a file. A table of
 * cases runs through formatAccepted twice, once as a print and once as a write format, and
 * formatWord is compared with three packed words. The label test takes a single entry through
 * storing, cutting, replacing, a failed allocation and removal, so its steps build on the state
 * the previous one left. The allocation hooks in seam are shared state: a forced failure stays
 * confined to one call because resetAllocations follows it directly.
 */
#include "dictionary/attributes.h"

#include <gtest/gtest.h>

#include <string>

#include "kovaio16.h"
#include "platform/memory.h"

namespace kova {
namespace {

// One call to try and the two answers expected for it. The answers differ only for the write-only
// types, such as {6, 0, 4, 0, false, true}; there is no row that is accepted for print and refused
// for write.
struct FormatCase {
  // The order is type, decimals, width, which is also the argument order of formatAccepted and
  // formatWord. {5, 2, 8, ...} therefore means type 5 with two decimals and a width of 8.
  std::int16_t type, decimals, width;
  // For string rows this decides which width is right: type 1 needs exactly this width, type 2
  // exactly twice as much. A variable of width 127 thus takes {2, 0, 254}, while 128 would need
  // 256 and is refused.
  std::int32_t varType;  // 0 numeric, else string width
  bool asPrint, asWrite;
};

// The bounds of every row of the format rules, written out independently of
// the rule table in the code.
const FormatCase kFormatCases[] = {
    // string formats
    {1, 0, 10, 10, true, true},   {1, 0, 11, 10, false, false}, {1, 0, 9, 10, false, false},
    {1, 1, 10, 10, false, false}, {1, 0, 255, 255, true, true}, {1, 0, 1, 1, true, true},
    {1, 0, 0, 0, false, false},   {1, 0, 8, 0, false, false},
    {2, 0, 20, 10, true, true},   {2, 0, 10, 10, false, false}, {2, 1, 20, 10, false, false},
    {2, 0, 254, 127, true, true}, {2, 0, 400, 200, false, false}, {2, 0, 256, 128, false, false},
    {2, 0, 0, 0, false, false},
    // numeric formats on a string variable
    {5, 0, 8, 8, false, false},   {3, 0, 8, 8, false, false},   {6, 0, 4, 4, false, false},
    // 3: d 0..16, w d+1..40
    {3, 0, 1, 0, true, true},     {3, 0, 0, 0, false, false},   {3, 2, 2, 0, false, false},
    {3, 2, 3, 0, true, true},     {3, 16, 17, 0, true, true},   {3, 17, 40, 0, false, false},
    {3, 0, 40, 0, true, true},    {3, 0, 41, 0, false, false},  {3, -1, 5, 0, false, false},
    // 4: d+2..40
    {4, 0, 2, 0, true, true},     {4, 0, 1, 0, false, false},   {4, 2, 3, 0, false, false},
    {4, 2, 4, 0, true, true},     {4, 16, 18, 0, true, true},   {4, 0, 41, 0, false, false},
    // 5: d+1..40
    {5, 2, 8, 0, true, true},     {5, 2, 2, 0, false, false},   {5, 2, 3, 0, true, true},
    {5, 0, 41, 0, false, false},  {5, 16, 17, 0, true, true},   {5, 17, 40, 0, false, false},
    // 6: write only, 1..8
    {6, 0, 4, 0, false, true},    {6, 0, 8, 0, false, true},    {6, 0, 9, 0, false, false},
    {6, 0, 0, 0, false, false},   {6, 16, 1, 0, false, true},   {6, 17, 8, 0, false, false},
    // 7: d 0, 2..16 even
    {7, 0, 2, 0, true, true},     {7, 0, 3, 0, false, false},   {7, 0, 4, 0, true, true},
    {7, 0, 16, 0, true, true},    {7, 0, 18, 0, false, false},  {7, 0, 0, 0, false, false},
    {7, 1, 4, 0, false, false},
    // 8: write only, 1..16
    {8, 0, 16, 0, false, true},   {8, 0, 17, 0, false, false},  {8, 16, 1, 0, false, true},
    {8, 0, 0, 0, false, false},
    // 9: write only, 1..8
    {9, 0, 8, 0, false, true},    {9, 0, 9, 0, false, false},   {9, 0, 1, 0, false, true},
    // 10: write only, 1..16
    {10, 16, 16, 0, false, true}, {10, 0, 17, 0, false, false}, {10, 0, 1, 0, false, true},
    // 11: write only, d 0, 2..8
    {11, 0, 2, 0, false, true},   {11, 0, 1, 0, false, false},  {11, 0, 8, 0, false, true},
    {11, 0, 9, 0, false, false},  {11, 1, 4, 0, false, false},
    // 12: d 0, 4..16 even
    {12, 0, 4, 0, true, true},    {12, 0, 2, 0, false, false},  {12, 0, 5, 0, false, false},
    {12, 0, 16, 0, true, true},   {12, 0, 18, 0, false, false}, {12, 1, 8, 0, false, false},
    // 15, 16: 1..40
    {15, 16, 1, 0, true, true},   {15, 0, 40, 0, true, true},   {15, 0, 41, 0, false, false},
    {15, 0, 0, 0, false, false},  {15, 17, 20, 0, false, false}, {16, 0, 1, 0, true, true},
    {16, 0, 41, 0, false, false}, {16, 16, 40, 0, true, true},
    // 17: d+6..40
    {17, 0, 6, 0, true, true},    {17, 0, 5, 0, false, false},  {17, 2, 8, 0, true, true},
    {17, 2, 7, 0, false, false},  {17, 16, 22, 0, true, true},  {17, 16, 21, 0, false, false},
    // 20: d 0, 9..40
    {20, 0, 9, 0, true, true},    {20, 0, 8, 0, false, false},  {20, 0, 40, 0, true, true},
    {20, 0, 41, 0, false, false}, {20, 1, 20, 0, false, false},
    // 21: 5..40, at least d+9 when d > 0
    {21, 0, 5, 0, true, true},    {21, 0, 4, 0, false, false},  {21, 1, 10, 0, true, true},
    {21, 1, 9, 0, false, false},  {21, 16, 25, 0, true, true},  {21, 16, 24, 0, false, false},
    {21, 0, 40, 0, true, true},   {21, 0, 41, 0, false, false},
    // 22: 17..40, at least d+21 when d > 0
    {22, 0, 16, 0, false, false}, {22, 0, 17, 0, true, true},   {22, 1, 21, 0, false, false},
    {22, 1, 22, 0, true, true},   {22, 16, 37, 0, true, true},  {22, 16, 36, 0, false, false},
    {22, 17, 40, 0, false, false},
    // 23, 24: d 0
    {23, 0, 8, 0, true, true},    {23, 0, 7, 0, false, false},  {23, 1, 20, 0, false, false},
    {23, 0, 41, 0, false, false}, {24, 0, 5, 0, true, true},    {24, 0, 4, 0, false, false},
    // 25: 8..40, at least d+12 when d > 0
    {25, 0, 8, 0, true, true},    {25, 0, 7, 0, false, false},  {25, 1, 13, 0, true, true},
    {25, 1, 12, 0, false, false}, {25, 16, 28, 0, true, true},  {25, 16, 27, 0, false, false},
    // 26 to 30: d 0
    {26, 0, 2, 0, true, true},    {26, 0, 1, 0, false, false},  {27, 0, 3, 0, true, true},
    {27, 0, 2, 0, false, false},  {28, 0, 6, 0, true, true},    {28, 0, 5, 0, false, false},
    {29, 0, 6, 0, true, true},    {29, 0, 5, 0, false, false},  {29, 1, 10, 0, false, false},
    {30, 0, 8, 0, true, true},    {30, 0, 7, 0, false, false},  {30, 0, 41, 0, false, false},
    // 31, 32: d+1..40
    {31, 2, 3, 0, true, true},    {31, 2, 2, 0, false, false},  {32, 0, 1, 0, true, true},
    {32, 16, 16, 0, false, false}, {32, 0, 41, 0, false, false},
    // 33 to 37: d+2..40
    {33, 0, 2, 0, true, true},    {33, 0, 1, 0, false, false},  {35, 2, 4, 0, true, true},
    {35, 2, 3, 0, false, false},  {37, 16, 18, 0, true, true},  {37, 16, 17, 0, false, false},
    {37, 0, 41, 0, false, false}, {34, 17, 40, 0, false, false}, {36, 0, 40, 0, true, true},
    // 38, 39: d 0, 8..40
    {38, 0, 8, 0, true, true},    {38, 0, 7, 0, false, false},  {38, 0, 40, 0, true, true},
    {38, 0, 41, 0, false, false}, {39, 0, 8, 0, true, true},    {39, 1, 10, 0, false, false},
    // refused type codes
    {0, 0, 8, 0, false, false},   {-1, 0, 8, 0, false, false},  {13, 0, 8, 0, false, false},
    {14, 0, 8, 0, false, false},  {18, 0, 8, 0, false, false},  {19, 0, 8, 0, false, false},
    {40, 0, 8, 0, false, false},  {41, 0, 8, 0, false, false},  {255, 0, 8, 0, false, false},
    {261, 0, 8, 0, false, false}, {32767, 0, 8, 0, false, false}, {-32768, 0, 8, 0, false, false},
    {13, 0, 8, 8, false, false},  {40, 0, 8, 8, false, false},  {0, 0, 8, 8, false, false},
};

// Most limits appear as a pair of neighbours, one just inside and one just outside, so a bound
// that is off by one fails here. For type 17 with 2 decimals the least width is 2 + 6 = 8: width 8
// passes and width 7 does not.
TEST(FormatRules, EveryRowAndItsBounds) {
  for (const FormatCase& c : kFormatCases) {
    // The rows share the same two expectations, so the trace is what tells which row failed.
    SCOPED_TRACE(testing::Message() << "type " << c.type << " decimals " << c.decimals
                                    << " width " << c.width << " varType " << c.varType);
    // The last argument selects the use: true asks about a print format, false about a write
    // format.
    EXPECT_EQ(formatAccepted(c.varType, c.type, c.decimals, c.width, true), c.asPrint);
    EXPECT_EQ(formatAccepted(c.varType, c.type, c.decimals, c.width, false), c.asWrite);
  }
}

// The word is type * 65536 + width * 256 + decimals. The test in attributes_file_test.cpp expects
// words of this layout in the committed records.
TEST(FormatRules, WordLayout) {
  // Type 5, width 8 and decimals 2 give 0x05, 0x08 and 0x02 from the high byte down.
  EXPECT_EQ(formatWord(5, 2, 8), 0x00050802u);
  // Width 255 fills its byte completely (0xFF) and must not carry into the type above it.
  EXPECT_EQ(formatWord(1, 0, 255), 0x0001FF00u);
  // In hexadecimal 22 is 16, 40 is 28 and 16 is 10, so a swap of width and decimals would show.
  EXPECT_EQ(formatWord(22, 16, 40), 0x00162810u);
}

// The return code alone does not prove much here, so length, flag, pointer and live-block count
// are checked along with it.
TEST(SetVarLabel, StoresCutsRemovesAndSurvivesAllocationFailure) {
  long base = seam::liveBlocks();
  VarEntry v;
  EXPECT_EQ(setVarLabel(v, "  padded  "), RC_OK);
  EXPECT_EQ(v.hasLabel, 1);
  EXPECT_EQ(v.labelLength, 10);
  EXPECT_STREQ(v.label, "  padded  ");  // stored unchanged
  std::string s300(300, 'z');
  // Index 255 is the last character that survives the cut to 256. The marker makes a cut one place
  // too early visible.
  s300[255] = 'E';
  EXPECT_EQ(setVarLabel(v, s300.c_str()), RC_W_VAR_LABEL_TRUNCATED);
  EXPECT_EQ(v.labelLength, 256);
  EXPECT_EQ(std::string(v.label), s300.substr(0, 256));
  // Exactly 256 characters still fit, so no truncation warning comes back.
  EXPECT_EQ(setVarLabel(v, std::string(256, 'y').c_str()), RC_OK);
  // The entry itself lives on the stack. Three labels have been stored by now, yet only the
  // current one may occupy a block.
  EXPECT_EQ(seam::liveBlocks(), base + 1);  // the old block was released
  // The address is kept because the failed call must leave the very same block in place, not
  // merely an equal text.
  char* old = v.label;
  // Makes the next allocation fail. The new block has to be obtained before the old one is given
  // up, or the entry would lose its label here.
  seam::failAllocation(1);
  EXPECT_EQ(setVarLabel(v, "new"), RC_OUT_OF_MEMORY);
  seam::resetAllocations();
  EXPECT_EQ(v.label, old);
  EXPECT_EQ(v.labelLength, 256);
  EXPECT_EQ(v.hasLabel, 1);
  // Removing allocates nothing, so it works even when every allocation fails.
  seam::failAllocation(1, true);
  // An empty text means removal: the block is released and flag, pointer and length return to
  // their empty state.
  EXPECT_EQ(setVarLabel(v, ""), RC_OK);
  seam::resetAllocations();
  EXPECT_EQ(v.hasLabel, 0);
  EXPECT_EQ(v.label, nullptr);
  EXPECT_EQ(v.labelLength, 0);
  EXPECT_EQ(seam::liveBlocks(), base);
}

}  // namespace
}  // namespace kova

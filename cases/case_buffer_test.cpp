/*
 * Tests the two ways into a case buffer: storing a string with its padding, and turning a variable
 * handle into an address. Both work from tables of rows that sit on slot and width limits, and the
 * handles are built by hand so that slots outside the case can be tried.
 */
#include "cases/case_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/memory.h"

namespace kova {
namespace {

// The slot goes low byte first into bytes 0 and 1, the width into byte 7; the rest stay zero.
VarHandle handleFor(unsigned slot, unsigned width) {
  VarHandle h{};
  h.bytes[0] = static_cast<unsigned char>(slot & 0xFF);
  h.bytes[1] = static_cast<unsigned char>(slot >> 8);
  h.bytes[7] = static_cast<unsigned char>(width);
  return h;
}

TEST(StoreString, CutsPadsAndDropsBlanksBeyondTheWidth) {
  struct Row {
    unsigned width;
    const char* text;
    std::string stored;  // the whole of the value's slots
    bool cut;
  };
  const std::string longText(300, 'z');
  // Trailing blanks beyond the width do not count as a cut, but a character after them does, as
  // "ABCD  x" shows.
  const Row rows[] = {
      {4, "AB", "AB      ", false},
      {4, "ABCD   ", "ABCD    ", false},
      {4, "ABCDE", "ABCD    ", true},
      {4, "ABCD  x", "ABCD    ", true},
      {4, "", "        ", false},
      {9, "A", "A" + std::string(15, ' '), false},
      {8, "ABCDEFGH", "ABCDEFGH", false},
      {1, "xy", "x       ", true},
      {255, longText.c_str(), std::string(255, 'z') + ' ', true},
  };
  for (const Row& r : rows) {
    // Width 255 takes 256 bytes, which leaves 8 marked bytes behind even the longest value.
    unsigned char buf[264];
    std::memset(buf, '#', sizeof buf);
    const std::size_t end = (r.width + 7) / 8 * 8;
    EXPECT_EQ(storeString(buf, r.width, r.text), r.cut) << r.width << " " << r.text;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), end), r.stored) << r.width << " " << r.text;
    // Nothing behind the value's last slot is touched.
    for (std::size_t i = end; i < sizeof buf; ++i) ASSERT_EQ(buf[i], '#');
  }
}

TEST(ValueAddress, RefusesHandlesOutsideTheCase) {
  FileContext ctx;
  ctx.dict.caseSize = 4;  // numeric, then a string of width 20
  ctx.caseBuffer = static_cast<unsigned char*>(allocBlock(32));
  struct Row {
    unsigned slot, width;
    bool inside;
  };
  // The limit depends on slots, not bytes: at slot 4 a width of 8 fits and 9 needs a second slot.
  // From slot 2, width 20 takes the three slots left, while 25 would need four.
  const Row rows[] = {
      {1, 0, true},    {2, 20, true},  {4, 0, true},    {4, 8, true},     {3, 16, true},
      {0, 0, false},   {5, 0, false},  {4, 9, false},   {2, 25, false},   {3, 20, false},
      {1, 255, false}, {0xFFFF, 0, false}, {0x8000, 1, false},
  };
  for (const Row& r : rows) {
    unsigned char* at = valueAddress(ctx, handleFor(r.slot, r.width));
    if (r.inside)
      EXPECT_EQ(at, ctx.caseBuffer + (r.slot - 1) * 8) << r.slot << "/" << r.width;
    else
      EXPECT_EQ(at, nullptr) << r.slot << "/" << r.width;
  }
}

TEST(ValueAddress, OnlyTheLow16BitsOfTheSlotCount) {
  FileContext ctx;
  ctx.dict.caseSize = 2;
  ctx.caseBuffer = static_cast<unsigned char*>(allocBlock(16));
  VarHandle h = handleFor(2, 0);
  h.bytes[2] = 0x01;  // slot index 65538 as a 32-bit value
  h.bytes[4] = 5;     // write format bytes are not looked at
  // The low 16 bits of 65538 are 2, and slot 2 starts 8 bytes in.
  EXPECT_EQ(valueAddress(ctx, h), ctx.caseBuffer + 8);
}

}  // namespace
}  // namespace kova

/*
 * Checks that contextAt() gives null for handles outside the table.
 */
#include <gtest/gtest.h>

#include "frame/handle_table.h"
#include "kovaio16.h"

namespace kova {
namespace {

TEST(HandleTable, OutOfRangeHandlesHaveNoContext) {
  // 32767 is the int16_t maximum, so the cast alters no value.
  for (int h : {-1, 20, 32767}) EXPECT_EQ(contextAt(static_cast<std::int16_t>(h)), nullptr) << h;
}

}  // namespace
}  // namespace kova

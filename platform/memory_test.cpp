/*
 * Exercises the block limit, zero-sized and zeroed blocks, injected failures and the owning
 * pointers. It needs a build with KOVA_FAULT_SEAMS, since the seam functions are declared under
 * that macro. The leak checks compare liveBlocks with its value at the start of the test, so
 * blocks held elsewhere in the process do not matter.
 */
#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(Memory, BlockLimit) {
  long live = kova::seam::liveBlocks();
  void* p = kova::allocBlock(kova::kMaxBlock);
  ASSERT_NE(p, nullptr);
  std::memset(p, 0xAB, kova::kMaxBlock);
  EXPECT_EQ(kova::seam::liveBlocks(), live + 1);
  kova::freeBlock(p);
  EXPECT_EQ(kova::allocBlock(kova::kMaxBlock + 1), nullptr);
  // 65504 / 8 is 8188, so this asks for 8189 doubles, 65512 bytes; the 8188 requested further down
  // fill the limit exactly.
  EXPECT_EQ(kova::allocArray<double>(kova::kMaxBlock / 8 + 1), nullptr);
  // A count whose byte size wraps around must not slip through.
  EXPECT_EQ(kova::allocArray<double>(SIZE_MAX / 4), nullptr);
  double* d = kova::allocArray<double>(kova::kMaxBlock / 8);
  EXPECT_NE(d, nullptr);
  kova::freeBlock(d);
  EXPECT_EQ(kova::seam::liveBlocks(), live);
}

TEST(Memory, ZeroSizedAndZeroed) {
  void* a = kova::allocBlock(0);
  void* b = kova::allocBlock(0);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(a, b);
  kova::freeBlock(a);
  kova::freeBlock(b);
  unsigned char* z = static_cast<unsigned char*>(kova::allocZeroed(100));
  ASSERT_NE(z, nullptr);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(z[i], 0);
  kova::freeBlock(z);
  kova::freeBlock(nullptr);
}

TEST(Memory, FailTheNthAllocation) {
  long live = kova::seam::liveBlocks();
  kova::seam::failAllocation(3);
  void* p1 = kova::allocBlock(8);
  void* p2 = kova::allocBlock(8);
  void* p3 = kova::allocBlock(8);
  void* p4 = kova::allocBlock(8);
  EXPECT_NE(p1, nullptr);
  EXPECT_NE(p2, nullptr);
  EXPECT_EQ(p3, nullptr);
  EXPECT_NE(p4, nullptr);  // not sticky
  EXPECT_EQ(kova::seam::allocationCount(), 4);
  for (void* p : {p1, p2, p4}) kova::freeBlock(p);

  // The count restarts, so q1 is attempt 1; the three calls after it are attempts 2 to 4 and fail
  // because sticky is set.
  kova::seam::failAllocation(2, true);
  void* q1 = kova::allocBlock(8);
  EXPECT_NE(q1, nullptr);
  EXPECT_EQ(kova::allocBlock(8), nullptr);
  EXPECT_EQ(kova::copyText("abc"), nullptr);
  EXPECT_EQ(kova::create<int>(5), nullptr);
  kova::freeBlock(q1);
  // The failure setting is process-wide and would otherwise reach into later tests.
  kova::seam::resetAllocations();
  EXPECT_EQ(kova::seam::liveBlocks(), live);
}

TEST(Memory, CopyTextAndOwned) {
  long live = kova::seam::liveBlocks();
  {
    // The inner scope makes the three owners release their blocks before the final count.
    kova::OwnedBlock<char> t(kova::copyText("hello"));
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t.get(), "hello");
    kova::OwnedBlock<char> u(kova::copyText("hello world", 5));
    ASSERT_NE(u, nullptr);
    EXPECT_STREQ(u.get(), "hello");
    kova::Owned<int> i(kova::create<int>(42));
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(*i, 42);
    EXPECT_EQ(kova::seam::liveBlocks(), live + 3);
  }
  EXPECT_EQ(kova::seam::liveBlocks(), live);
}

}  // namespace

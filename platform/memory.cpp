/*
 * Hands out heap blocks of at most kMaxBlock bytes and reports failure as null. Allocation funnels
 * through allocBlock and release through freeBlock; allocZeroed and copyText add filling on top.
 * With KOVA_FAULT_SEAMS defined, both ends also update process-wide atomic counters that the seam
 * functions set and read; otherwise the same helpers compile to nothing.
 */
#include "platform/memory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#ifdef KOVA_FAULT_SEAMS
#include <malloc.h>
#endif

namespace kova {
#ifdef KOVA_FAULT_SEAMS
namespace {
std::atomic<long> gAttempts{0};
std::atomic<long> gFailAt{0};  // 0: never
std::atomic<bool> gSticky{false};
std::atomic<long> gLive{0};
std::atomic<long> gHeap{0};
std::atomic<long> gPeak{0};

// Counts one attempt; true when the seam says it must fail.
inline bool allocationFails() noexcept {
  // fetch_add returns the old value, so adding 1 numbers attempts from 1: after failAllocation(3)
  // the third call sees n == 3.
  long n = gAttempts.fetch_add(1, std::memory_order_relaxed) + 1;
  long at = gFailAt.load(std::memory_order_relaxed);
  return at != 0 && (n == at || (gSticky.load(std::memory_order_relaxed) && n > at));
}
inline void countBlock(long d) noexcept { gLive.fetch_add(d, std::memory_order_relaxed); }
// Counts the heap a block takes (d = +1 made, -1 released).
inline void countHeap(void* p, long d) noexcept {
  const long bytes = static_cast<long>(malloc_usable_size(p)) + 8;
  const long now = gHeap.fetch_add(d * bytes, std::memory_order_relaxed) + d * bytes;
  long peak = gPeak.load(std::memory_order_relaxed);
  // A failed exchange reloads peak, so the loop ends once this thread stores its value or another
  // has stored a higher one.
  while (now > peak && !gPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}
}  // namespace
#else
namespace {
constexpr bool allocationFails() noexcept { return false; }
inline void countBlock(long) noexcept {}
inline void countHeap(void*, long) noexcept {}
}  // namespace
#endif

void* allocBlock(std::size_t n) noexcept {
  // Counted before the size check, so an oversized request uses up an attempt number too.
  if (allocationFails()) return nullptr;
  if (n > kMaxBlock) return nullptr;
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p != nullptr) {
    countBlock(1);
    countHeap(p, 1);
  }
  return p;
}

void* allocZeroed(std::size_t n) noexcept {
  void* p = allocBlock(n);
  if (p != nullptr && n != 0) std::memset(p, 0, n);
  return p;
}

void freeBlock(void* p) noexcept {
  if (p == nullptr) return;
  countBlock(-1);
  // Must precede free: malloc_usable_size needs a block that is still allocated.
  countHeap(p, -1);
  std::free(p);
}

char* copyText(const char* text, std::size_t n) noexcept {
  char* p = static_cast<char*>(allocBlock(n + 1));
  if (p == nullptr) return nullptr;
  if (n != 0) std::memcpy(p, text, n);
  p[n] = '\0';
  return p;
}

char* copyText(const char* text) noexcept { return copyText(text, std::strlen(text)); }

#ifdef KOVA_FAULT_SEAMS
namespace seam {
void failAllocation(long n, bool sticky) noexcept {
  gAttempts = 0;
  gFailAt = n;
  gSticky = sticky;
}
long allocationCount() noexcept { return gAttempts; }
long liveBlocks() noexcept { return gLive; }
void resetAllocations() noexcept { failAllocation(0, false); }
long heapBytes() noexcept { return gHeap; }
long peakHeapBytes() noexcept { return gPeak; }
void resetPeakHeap() noexcept { gPeak = gHeap.load(); }
}  // namespace seam
#endif

}  // namespace kova

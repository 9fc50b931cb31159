// Heap blocks for the whole library.
//
// Every allocation the library makes goes through allocBlock/freeBlock so that
// (1) no single block exceeds kMaxBlock bytes, the limit the file format and
//     the interface are built around, and
// (2) tests can make the n-th allocation fail (see seams below) and count the
//     blocks still live after a scenario.
//
// Allocation failure is reported as a null result, never as an exception.
#ifndef KOVA_PLATFORM_MEMORY_H
#define KOVA_PLATFORM_MEMORY_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

namespace kova {

// The largest block the library ever allocates, in bytes.
constexpr std::size_t kMaxBlock = 65504;

// Returns an uninitialised block of n bytes (n may be 0: a unique non-null
// block is returned), or null when the allocation fails, n exceeds kMaxBlock,
// or the allocation seam says so.
void* allocBlock(std::size_t n) noexcept;

// Like allocBlock but the block is zero-filled.
void* allocZeroed(std::size_t n) noexcept;

// Releases a block from allocBlock/allocZeroed; null is ignored.
void freeBlock(void* p) noexcept;

// Constructs a T in a fresh block; null on failure. T's constructor must not
// throw.
template <class T, class... Args>
T* create(Args&&... args) noexcept {
  static_assert(sizeof(T) <= kMaxBlock, "object exceeds the block limit");
  void* p = allocBlock(sizeof(T));
  if (p == nullptr) return nullptr;
  return new (p) T(std::forward<Args>(args)...);
}

// Destroys and releases an object made by create(); null is ignored.
template <class T>
void destroy(T* p) noexcept {
  if (p == nullptr) return;
  p->~T();
  freeBlock(p);
}

// unique_ptr for objects made by create().
template <class T>
struct Destroyer {
  void operator()(T* p) const noexcept { destroy(p); }
};
template <class T>
using Owned = std::unique_ptr<T, Destroyer<T>>;

// unique_ptr for raw blocks from allocBlock().
struct BlockFreer {
  void operator()(void* p) const noexcept { freeBlock(p); }
};
template <class T>
using OwnedBlock = std::unique_ptr<T, BlockFreer>;

// Allocates an array of n T (trivial types only) as one block.
template <class T>
T* allocArray(std::size_t n) noexcept {
  if (n != 0 && n > kMaxBlock / sizeof(T)) return nullptr;
  return static_cast<T*>(allocBlock(n * sizeof(T)));
}

// Copies a NUL-terminated text into a new block; null on failure.
char* copyText(const char* text) noexcept;
// Copies n bytes of text and appends a NUL; null on failure.
char* copyText(const char* text, std::size_t n) noexcept;

#ifdef KOVA_FAULT_SEAMS
namespace seam {
// Makes the n-th allocation from now (1-based) fail, and every later one too
// when sticky is set; n = 0 switches failing off. Counting restarts.
void failAllocation(long n, bool sticky = false) noexcept;
// Allocations attempted since the last failAllocation/resetAllocations call.
long allocationCount() noexcept;
// Blocks allocated and not yet released (over the process lifetime).
long liveBlocks() noexcept;
// Restarts the attempt counter; failing is switched off.
void resetAllocations() noexcept;
// Heap bytes held by live blocks, as the allocator spends them (each block's
// usable size and its 8-byte chunk header), and the most held at once since
// the last resetPeakHeap call.
long heapBytes() noexcept;
long peakHeapBytes() noexcept;
// Starts the peak over from the bytes held now.
void resetPeakHeap() noexcept;
}  // namespace seam
#endif

}  // namespace kova

#endif

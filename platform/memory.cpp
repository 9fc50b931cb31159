#include "platform/memory.h"

#include <cstdlib>
#include <cstring>

namespace kova {
namespace {
long gAttempts = 0;
long gFailAt = 0;  // 0: never
bool gSticky = false;
long gLive = 0;
}  // namespace

void* allocBlock(std::size_t n) noexcept {
  ++gAttempts;
  if (gFailAt != 0 && (gAttempts == gFailAt || (gSticky && gAttempts > gFailAt))) return nullptr;
  if (n > kMaxBlock) return nullptr;
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p != nullptr) ++gLive;
  return p;
}

void* allocZeroed(std::size_t n) noexcept {
  void* p = allocBlock(n);
  if (p != nullptr && n != 0) std::memset(p, 0, n);
  return p;
}

void freeBlock(void* p) noexcept {
  if (p == nullptr) return;
  --gLive;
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

namespace seam {
void failAllocation(long n, bool sticky) noexcept {
  gAttempts = 0;
  gFailAt = n;
  gSticky = sticky;
}
long allocationCount() noexcept { return gAttempts; }
long liveBlocks() noexcept { return gLive; }
void resetAllocations() noexcept { failAllocation(0, false); }
}  // namespace seam

}  // namespace kova

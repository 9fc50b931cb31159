// Test helpers around handles: closing write handles that were never
// committed (the interface offers no way), and a guard that closes whatever
// a test left open.
#ifndef KOVA_TESTS_HANDLE_SUPPORT_H
#define KOVA_TESTS_HANDLE_SUPPORT_H

#include "core/handle_table.h"
#include "kovaio16.h"

namespace kova_test {

// Closes any handle, whatever its mode and commit state; false when the
// handle names no open file.
inline bool forceClose(int16_t h) {
  kova::FileContext* ctx = kova::contextAt(h);
  if (ctx == nullptr) return false;
  kova::closeContext(*ctx);
  return true;
}

// Number of occupied slots.
inline int openHandles() {
  int n = 0;
  for (int16_t h = 0; h < kova::kMaxHandles; ++h)
    if (kova::contextAt(h) != nullptr) ++n;
  return n;
}

// Closes every handle still open when it goes out of scope.
struct CloseAllOnExit {
  ~CloseAllOnExit() {
    for (int16_t h = 0; h < kova::kMaxHandles; ++h) forceClose(h);
  }
};

}  // namespace kova_test

#endif

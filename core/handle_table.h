// The handle table: 20 slots, each empty or owning one FileContext. A handle
// is a slot index.
#ifndef KOVA_CORE_HANDLE_TABLE_H
#define KOVA_CORE_HANDLE_TABLE_H

#include <cstdint>

#include "core/file_context.h"

namespace kova {

constexpr int kMaxHandles = 20;

namespace detail {
// The slots; only handle_table.cpp changes them. Declared here so that
// contextAt, which every exported function with a handle runs first, is
// inlined into it.
extern FileContext* gSlots[kMaxHandles];
}  // namespace detail

// The context in slot handle, or null when handle is out of 0..19 or the
// slot is empty.
inline FileContext* contextAt(std::int16_t handle) noexcept {
  if (handle < 0 || handle >= kMaxHandles) return nullptr;
  return detail::gSlots[handle];
}

// The lowest empty slot, or -1 when all are occupied.
int findFreeSlot() noexcept;

// Builds a context with the initial values of a new handle in slot (which
// must be empty). RC_OUT_OF_MEMORY leaves the slot empty.
std::int16_t createContext(int slot) noexcept;

// Releases the context in slot and everything it owns, in the fixed order,
// and empties the slot. The stream is not flushed: callers close it first
// when they care about the outcome.
void releaseContext(int slot) noexcept;

// Closes the stream without looking at the outcome and releases the context
// of a write or append handle (the failure exit of the commit and the end of
// the write close).
void discardFile(FileContext& ctx) noexcept;

// Closes the stream and releases the context (what a read close does; also
// every failure exit of a read or append open).
void closeContext(FileContext& ctx) noexcept;

}  // namespace kova

#endif

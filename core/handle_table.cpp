/*
 * Ties each context's lifetime to its slot: creation fills the slot only once the allocation has
 * succeeded, and release empties it before destroying the context.
 */
#include "core/handle_table.h"

#include "kovaio16.h"
#include "platform/memory.h"

namespace kova {
namespace detail {
// Cleared by static initialisation when the library is loaded.
FileContext* gSlots[kMaxHandles] = {};
}  // namespace detail

using detail::gSlots;

int findFreeSlot() noexcept {
  for (int i = 0; i < kMaxHandles; ++i)
    if (gSlots[i] == nullptr) return i;
  return -1;
}

std::int16_t createContext(int slot) noexcept {
  FileContext* ctx = create<FileContext>();
  if (ctx == nullptr) return RC_OUT_OF_MEMORY;
  ctx->slot = slot;
  gSlots[slot] = ctx;
  return RC_OK;
}

void releaseContext(int slot) noexcept {
  if (slot < 0 || slot >= kMaxHandles) return;
  FileContext* ctx = gSlots[slot];
  gSlots[slot] = nullptr;
  destroy(ctx);
}

void discardFile(FileContext& ctx) noexcept {
  ctx.stream.close();
  // The slot number is passed by value because this call destroys ctx; the caller's reference is
  // dangling afterwards.
  releaseContext(ctx.slot);
}

void closeContext(FileContext& ctx) noexcept {
  ctx.stream.close();
  releaseContext(ctx.slot);
}

}  // namespace kova

// The case buffer: one case as it is stored in the file, caseSize slots of 8
// bytes. A numeric value fills one slot as a machine-order double; a string of
// width w fills (w + 7) / 8 slots, its characters from the first byte on and
// blanks up to the end of its last slot, without a NUL. Values are addressed
// by variable handles (core/var_handle.h).
#ifndef KOVA_CASES_CASE_BUFFER_H
#define KOVA_CASES_CASE_BUFFER_H

#include <cstdint>

#include "core/file_context.h"
#include "core/var_handle.h"
#include "kovaio16.h"

namespace kova {

// The first byte of the value that h addresses in ctx.caseBuffer, or null
// when any of its slots lies outside the case (slot 0 included): a handle
// not taken from this file is refused and never reaches past the buffer.
inline unsigned char* valueAddress(const FileContext& ctx, const VarHandle& h) noexcept {
  const unsigned first = handleSlot(h) - 1u;  // slot 0 wraps to beyond every case
  const unsigned width = handleWidth(h);
  const unsigned slots = width == 0 ? 1u : (width + 7) / 8;
  const unsigned size = ctx.dict.caseSize;
  if (first >= size || slots > size - first || ctx.caseBuffer == nullptr) return nullptr;
  return ctx.caseBuffer + first * 8u;
}

// Stores text as a string value of the given width (1..255) at dst: its
// characters up to the width, then blanks to the end of the value's last
// slot. Blanks beyond the width are dropped silently; returns true when
// other characters had to be cut off (the cut value is stored).
bool storeString(unsigned char* dst, unsigned width, const char* text) noexcept;

}  // namespace kova

#endif

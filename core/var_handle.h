// The variable handle: an 8-byte value that addresses a variable's value in
// the case buffer.
//
//   bytes 0-3  the 1-based number of the value's first slot, least
//              significant byte first
//   bytes 4-6  the write format word: type, width, decimals
//   byte  7    the width: 0 numeric, 1..255 string width
//
// Case access reads only bytes 0-1 (the slot number, unsigned 16-bit) and
// byte 7.
#ifndef KOVA_CORE_VAR_HANDLE_H
#define KOVA_CORE_VAR_HANDLE_H

#include <cstdint>

#include "core/variables.h"
#include "kovaio16.h"

namespace kova {

inline VarHandle encodeVarHandle(const VarEntry& v) noexcept {
  VarHandle h;
  const std::uint32_t slot = static_cast<std::uint32_t>(v.slotIndex);
  h.bytes[0] = static_cast<unsigned char>(slot);
  h.bytes[1] = static_cast<unsigned char>(slot >> 8);
  h.bytes[2] = static_cast<unsigned char>(slot >> 16);
  h.bytes[3] = static_cast<unsigned char>(slot >> 24);
  h.bytes[4] = static_cast<unsigned char>(v.writeFormat >> 16);
  h.bytes[5] = static_cast<unsigned char>(v.writeFormat >> 8);
  h.bytes[6] = static_cast<unsigned char>(v.writeFormat);
  h.bytes[7] = static_cast<unsigned char>(v.varType);
  return h;
}

// The 1-based slot number a handle addresses.
inline unsigned handleSlot(const VarHandle& h) noexcept {
  return h.bytes[0] | (static_cast<unsigned>(h.bytes[1]) << 8);
}

// The width byte of a handle: 0 numeric, else the string width.
inline unsigned handleWidth(const VarHandle& h) noexcept { return h.bytes[7]; }

// The 0-based slot of a numeric handle; for a string handle, or slot 0, a
// number beyond every case (which has at most 8188 slots). One test against
// the case size then checks the kind and the bounds at once.
inline std::uint64_t numericSlotIndex(const VarHandle& h) noexcept {
  return (handleSlot(h) | (static_cast<std::uint64_t>(handleWidth(h)) << 56)) - 1u;
}

}  // namespace kova

#endif

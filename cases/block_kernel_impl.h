// The loop over control blocks shared by the portable and the vector block
// decoder (block_decoder.cpp, block_decoder_avx2.cpp). Everything here is
// internal to the file that includes it, so that the copy built for AVX2
// is never linked in place of the portable one.
#ifndef KOVA_CASES_BLOCK_KERNEL_IMPL_H
#define KOVA_CASES_BLOCK_KERNEL_IMPL_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cases/block_decoder.h"

namespace kova {
namespace {

inline std::uint64_t load64(const unsigned char* p) noexcept {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

inline void store64(unsigned char* p, std::uint64_t v) noexcept { std::memcpy(p, &v, 8); }

// 0x80 in each byte of v that is zero, 0 elsewhere (exact: no false hits).
inline std::uint64_t zeroBytesOf(std::uint64_t v) noexcept {
  const std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
  return ~(((v & low7) + low7) | v | low7);
}

constexpr std::uint64_t kEach(unsigned char c) { return 0x0101010101010101ull * c; }

inline int countMarks(std::uint64_t marks) noexcept {
#if defined(__POPCNT__)
  return __builtin_popcountll(marks);  // one mark bit per byte
#else
  return static_cast<int>(((marks >> 7) * 0x0101010101010101ull) >> 56);
#endif
}

// Byte position (0..7) of the lowest mark; marks != 0. Blocks are read as
// little-endian words only on little-endian hosts, so the position of a code
// follows the byte order of the host.
inline int firstMark(std::uint64_t marks) noexcept {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return __builtin_clzll(marks) / 8;
#else
  return __builtin_ctzll(marks) / 8;
#endif
}

inline std::uint64_t byteSwap64(std::uint64_t v) noexcept { return __builtin_bswap64(v); }

// A block of slot codes only, its items behind it: 8 slots, without a branch
// per code. Where the code is 253 the mask m is all ones and the slot is the
// item at the running offset; elsewhere the load reads the block itself
// (offset 0), so nothing outside the block and its items is touched. The
// choice is made with masks, not conditions, so that it cannot become a
// branch that mispredicts on irregular data.
template <bool Swap>
inline void plainBlockPortable(const unsigned char* p, const std::uint64_t* value,
                               unsigned char* out) noexcept {
  std::size_t itemOff = 8;
  for (int k = 0; k < 8; ++k) {
    const unsigned c = p[k];
    const std::uint64_t d = c == kCodeData;
    const std::uint64_t m = 0 - d;
    std::uint64_t it = load64(p + (itemOff & static_cast<std::size_t>(m)));
    if (Swap) it = byteSwap64(it);
    store64(out + 8 * k, (it & m) | (value[c] & ~m));
    itemOff += 8 * static_cast<std::size_t>(d);
  }
}

// The run over whole blocks. Kernel::block(p, avail, value, out) decodes a
// plain block at p, with avail bytes readable from p (at least its block and
// items).
template <class Kernel, bool Swap>
inline BlockRun runBlocks(const unsigned char* in, std::size_t len, const BlockTable& table,
                          unsigned char* dst, std::size_t maxSlots) noexcept {
  BlockRun r;
  std::size_t pos = 0;
  std::size_t slots = 0;
  const std::uint64_t* value = table.value;
  while (len - pos >= 8) {
    const unsigned char* p = in + pos;
    const std::uint64_t codes = load64(p);
    const std::uint64_t dataMarks = zeroBytesOf(codes ^ kEach(kCodeData));
    const std::size_t need = 8 + 8 * static_cast<std::size_t>(countMarks(dataMarks));
    if (len - pos < need) break;
    const std::uint64_t fillMarks = zeroBytesOf(codes);
    const std::uint64_t endMarks = zeroBytesOf(codes ^ kEach(kCodeEnd));
    if ((fillMarks | endMarks) == 0) {
      if (maxSlots - slots < 8) {
        r.stop = kBlocksRoom;
        break;
      }
      Kernel::template block<Swap>(p, len - pos, value, dst + 8 * slots);
      slots += 8;
      r.lastBlock = pos;
      r.lastCode = 7;
      pos += need;
      continue;
    }
    // A filler or an end code: code by code.
    const int limit = endMarks != 0 ? firstMark(endMarks) : 8;
    int fillers = 0;
    for (int k = 0; k < limit; ++k) fillers += p[k] == kCodeFiller;
    if (maxSlots - slots < static_cast<std::size_t>(limit - fillers)) {
      r.stop = kBlocksRoom;
      break;
    }
    const unsigned char* item = p + 8;
    int lastCode = -1;
    for (int k = 0; k < limit; ++k) {
      const unsigned c = p[k];
      if (c == kCodeFiller) continue;
      lastCode = k;
      std::uint64_t v;
      if (c == kCodeData) {
        v = load64(item);
        if (Swap) v = byteSwap64(v);
        item += 8;
      } else {
        v = value[c];
      }
      store64(dst + 8 * slots++, v);
    }
    if (endMarks != 0) {
      r.stop = kBlocksEnd;
      r.endCode = limit;
      break;
    }
    if (lastCode >= 0) {
      r.lastBlock = pos;
      r.lastCode = lastCode;
    }
    pos += need;
  }
  r.consumed = pos;
  r.slots = slots;
  return r;
}

}  // namespace
}  // namespace kova

#endif

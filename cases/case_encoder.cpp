#include "cases/case_encoder.h"

#include <cstring>

#include "core/file_context.h"
#include "kovaio16.h"

namespace kova {
namespace {

constexpr std::uint64_t kEightBlanks = 0x2020202020202020ull;

// The code of a slot given as its 64-bit pattern (little-endian load, so
// bits 48..63 are bytes 6 and 7: the sign and exponent word of the double).
inline unsigned char encodeBits(std::uint64_t bits, std::uint64_t sysmis) noexcept {
  if (bits == sysmis) return kCodeSysmis;
  if (bits == kEightBlanks) return kCodeBlank;
  if (bits == 0) return static_cast<unsigned char>(kCodeBias);
  const unsigned exponent = static_cast<unsigned>(bits >> 48) & 0x7FF0u;
  // Magnitudes from 1 up to (not including) 256 may be small integers.
  if (exponent >= 0x3FF0u && exponent <= 0x4060u) {
    double d;
    std::memcpy(&d, &bits, 8);
    const int k = static_cast<int>(d);  // toward zero; |d| < 256 fits
    if (k >= 1 - kCodeBias && k <= 251 - kCodeBias) {
      const double back = static_cast<double>(k);
      std::uint64_t backBits;
      std::memcpy(&backBits, &back, 8);
      if (backBits == bits) return static_cast<unsigned char>(k + kCodeBias);
    }
  }
  return kCodeData;
}

}  // namespace

unsigned char encodeValue(const unsigned char* slot, const unsigned char* sysmis) noexcept {
  std::uint64_t bits, miss;
  std::memcpy(&bits, slot, 8);
  std::memcpy(&miss, sysmis, 8);
  return encodeBits(bits, miss);
}

std::int16_t flushControlBlock(FileContext& ctx) noexcept {
  const int used = ctx.writer.controlCount;
  if (used <= 0) return RC_OK;
  const int items = ctx.writer.pendingCount;
  ctx.writer.controlCount = 0;
  ctx.writer.pendingCount = 0;
  if (used < kCodesPerBlock)
    std::memset(ctx.writer.controlBlock + used, kCodeFiller, static_cast<std::size_t>(kCodesPerBlock - used));
  if (!ctx.stream.write(ctx.writer.controlBlock, kCodesPerBlock)) return RC_WRITE_FAILED;
  if (items > 0 && !ctx.stream.write(ctx.writer.pendingData, static_cast<std::size_t>(items) * 8))
    return RC_WRITE_FAILED;
  return RC_OK;
}

std::int16_t encodeCase(FileContext& ctx, const unsigned char* src) noexcept {
  std::uint64_t sysmis;
  std::memcpy(&sysmis, &ctx.header.sysmisValue, 8);
  const unsigned slots = ctx.dict.caseSize;
  int used = ctx.writer.controlCount;
  int items = ctx.writer.pendingCount;
  for (unsigned i = 0; i < slots; ++i, src += 8) {
    if (used >= kCodesPerBlock) {
      ctx.writer.controlCount = static_cast<std::int16_t>(used);
      ctx.writer.pendingCount = static_cast<std::int16_t>(items);
      std::int16_t rc = flushControlBlock(ctx);
      used = items = 0;
      if (rc != RC_OK) return rc;
    }
    std::uint64_t bits;
    std::memcpy(&bits, src, 8);
    const unsigned char code = encodeBits(bits, sysmis);
    ctx.writer.controlBlock[used++] = code;
    if (code == kCodeData) std::memcpy(ctx.writer.pendingData[items++], &bits, 8);
  }
  ctx.writer.controlCount = static_cast<std::int16_t>(used);
  ctx.writer.pendingCount = static_cast<std::int16_t>(items);
  return RC_OK;
}

}  // namespace kova

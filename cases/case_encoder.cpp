#include "cases/case_encoder.h"

#include "cases/block_scan.h"

#include <algorithm>
#include <cstring>

#include "core/file_context.h"
#include "kovaio16.h"

namespace kova {
namespace {

constexpr std::uint64_t kEightBlanks = 0x2020202020202020ull;

// A control block and the most items it can have.
constexpr std::size_t kBlockBytes = kCodesPerBlock + 8 * kCodesPerBlock;
// Room for the blocks encodeCase collects before it writes them: 56 whole
// blocks, the case data of 448 slots at least.
constexpr std::size_t kBatchBytes = 56 * kBlockBytes;

// The code of a slot given as its 64-bit pattern (little-endian load, so
// bits 48..63 are bytes 6 and 7: the sign and exponent word of the double).
// Without branches on the value: in case data of measurements the kinds of
// values follow no pattern a branch predictor could learn.
inline unsigned char encodeBits(std::uint64_t bits, std::uint64_t sysmis) noexcept {
  double d;
  std::memcpy(&d, &bits, 8);
  // Magnitudes below 256 (zero among them) may be small integers: the
  // integer part of such a value converts back to the same bits exactly
  // when it is one (-0.0 does not: it stays data).
  const bool small = (static_cast<unsigned>(bits >> 48) & 0x7FF0u) <= 0x4060u;
  const int k = static_cast<int>(small ? d : 0.5);
  const double back = static_cast<double>(k);
  std::uint64_t backBits;
  std::memcpy(&backBits, &back, 8);
  const bool integer = small && backBits == bits && k >= 1 - kCodeBias && k <= 251 - kCodeBias;
  unsigned code = integer ? static_cast<unsigned>(k + kCodeBias) : kCodeData;
  code = bits == kEightBlanks ? kCodeBlank : code;
  code = bits == sysmis ? kCodeSysmis : code;
  return static_cast<unsigned char>(code);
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
  // The block and its items in one write.
  unsigned char block[kBlockBytes];
  std::memcpy(block, ctx.writer.controlBlock, static_cast<std::size_t>(used));
  if (used < kCodesPerBlock) std::memset(block + used, kCodeFiller, static_cast<std::size_t>(kCodesPerBlock - used));
  const std::size_t itemBytes = static_cast<std::size_t>(items) * 8;
  std::memcpy(block + kCodesPerBlock, ctx.writer.pendingData, itemBytes);
  return ctx.stream.write(block, kCodesPerBlock + itemBytes) ? RC_OK : RC_WRITE_FAILED;
}

std::int16_t encodeCase(FileContext& ctx, const unsigned char* src) noexcept {
  std::uint64_t sysmis;
  std::memcpy(&sysmis, &ctx.header.sysmisValue, 8);
  CaseWriterState& w = ctx.writer;
  // The blocks are built one behind the other in out, each its codes and
  // then its items, starting with the block left pending by the last case;
  // the complete ones go to the stream in one write at the end of the case
  // (or whenever out has no room for another block), the last one stays
  // pending in the state.
  unsigned char out[kBatchBytes];
  int used = w.controlCount;
  std::size_t block = 0;                                                 // codes of the open block
  std::size_t item = kCodesPerBlock + static_cast<std::size_t>(w.pendingCount) * 8;  // its next item
  std::memcpy(out, w.controlBlock, static_cast<std::size_t>(used));
  std::memcpy(out + kCodesPerBlock, w.pendingData, item - kCodesPerBlock);
  const unsigned slots = ctx.dict.caseSize;
  for (unsigned i = 0; i < slots; ++i, src += 8) {
    if (used >= kCodesPerBlock) {
      // The next code needs room: the block is complete.
      block = item;
      if (block + kBlockBytes > kBatchBytes) {
        if (!ctx.stream.write(out, block)) {
          w.controlCount = w.pendingCount = 0;
          return RC_WRITE_FAILED;
        }
        block = 0;
      }
      item = block + kCodesPerBlock;
      used = 0;
    }
    std::uint64_t bits;
    std::memcpy(&bits, src, 8);
    const unsigned char code = encodeBits(bits, sysmis);
    out[block + static_cast<std::size_t>(used++)] = code;
    // Stored always, kept only for a data item (the block has room for its
    // eight items whichever code comes).
    std::memcpy(out + item, &bits, 8);
    item += code == kCodeData ? 8 : 0;
  }
  if (block > 0 && !ctx.stream.write(out, block)) {
    w.controlCount = w.pendingCount = 0;
    return RC_WRITE_FAILED;
  }
  std::memcpy(w.controlBlock, out + block, static_cast<std::size_t>(used));
  std::memcpy(w.pendingData, out + block + kCodesPerBlock, item - block - kCodesPerBlock);
  w.controlCount = static_cast<std::int16_t>(used);
  w.pendingCount = static_cast<std::int16_t>((item - block - kCodesPerBlock) / 8);
  return RC_OK;
}

CaseRunEncoder::CaseRunEncoder(std::uint32_t slots, double sysmis) noexcept : slots_(slots) {
  std::memcpy(&sysmis_, &sysmis, 8);
}

void CaseRunEncoder::put(std::vector<unsigned char>* out) {
  std::memset(codes_ + used_, kCodeFiller, static_cast<std::size_t>(kCodesPerBlock - used_));
  out->insert(out->end(), codes_, codes_ + kCodesPerBlock);
  out->insert(out->end(), &items_[0][0], &items_[0][0] + static_cast<std::size_t>(itemCount_) * 8);
  used_ = itemCount_ = 0;
}

void CaseRunEncoder::encode(const unsigned char* src, std::size_t count, std::vector<unsigned char>* out) {
  const std::size_t total = count * slots_;
  for (std::size_t i = 0; i < total; ++i, src += 8) {
    if (used_ == kCodesPerBlock) put(out);
    std::uint64_t bits;
    std::memcpy(&bits, src, 8);
    const unsigned char code = encodeBits(bits, sysmis_);
    codes_[used_++] = code;
    if (code == kCodeData) std::memcpy(items_[itemCount_++], &bits, 8);
  }
}

void CaseRunEncoder::finish(std::vector<unsigned char>* out) {
  if (used_ > 0) put(out);
}

void encodeSlots(int phase, const unsigned char* src, std::size_t count, double sysmis, unsigned char* body,
                 SlotPiece* piece) noexcept {
  std::uint64_t miss;
  std::memcpy(&miss, &sysmis, 8);
  SlotPiece& p = *piece;
  p.headCodes = p.headItems = p.tailCodes = p.tailItems = 0;
  p.bodyBytes = 0;
  std::size_t i = 0;
  if (phase > 0) {
    const std::size_t h = std::min<std::size_t>(static_cast<std::size_t>(kCodesPerBlock - phase), count);
    for (; i < h; ++i, src += 8) {
      std::uint64_t bits;
      std::memcpy(&bits, src, 8);
      const unsigned char code = encodeBits(bits, miss);
      p.head[p.headCodes++] = code;
      if (code == kCodeData) std::memcpy(p.headData[p.headItems++], &bits, 8);
    }
  }
  if (i == count) return;
  // Whole blocks for all but the last 1..8 codes.
  const std::size_t rest = count - i;
  const std::size_t blocks = (rest - 1) / kCodesPerBlock;
  unsigned char* out = body;
  for (std::size_t b = 0; b < blocks; ++b) {
    unsigned char* codes = out;
    unsigned char* item = out + kCodesPerBlock;
    for (int k = 0; k < kCodesPerBlock; ++k, src += 8) {
      std::uint64_t bits;
      std::memcpy(&bits, src, 8);
      const unsigned char code = encodeBits(bits, miss);
      codes[k] = code;
      // Stored always, kept only for a data item (as in encodeCase).
      std::memcpy(item, &bits, 8);
      item += code == kCodeData ? 8 : 0;
    }
    out = item;
  }
  p.bodyBytes = static_cast<std::size_t>(out - body);
  for (std::size_t k = i + blocks * kCodesPerBlock; k < count; ++k, src += 8) {
    std::uint64_t bits;
    std::memcpy(&bits, src, 8);
    const unsigned char code = encodeBits(bits, miss);
    p.tail[p.tailCodes++] = code;
    if (code == kCodeData) std::memcpy(p.tailData[p.tailItems++], &bits, 8);
  }
}

bool isCompleteRun(const unsigned char* in, std::size_t len, std::int64_t slots) noexcept {
  if (slots < 0) return false;
  if (len == 0) return slots == 0;
  ScanState state = scanStart(0, 0);
  // Counting slot codes only: a case of one slot never has a slot in hand.
  const ScanRun r = scanBlocks(in, len, 1, INT64_MAX, state, nullptr);
  return r.stop == kScanInput && r.consumed == len && state.slots == slots;
}

}  // namespace kova

#include "cases/case_decoder.h"

#include <cstring>

#include "cases/byte_source.h"
#include "core/byte_order.h"
#include "core/file_context.h"
#include "kovaio16.h"
#include "platform/memory.h"

namespace kova {
namespace {

// Moves the point of consumption to offset off, keeping the buffer when it
// holds that offset.
void consumeFrom(CaseDecoder& d, std::int64_t off) noexcept {
  if (off >= d.bufferStart && off <= d.bufferStart + static_cast<std::int64_t>(d.bufferLen)) {
    d.bufferNext = static_cast<std::size_t>(off - d.bufferStart);
  } else {
    d.bufferStart = off;
    d.bufferLen = d.bufferNext = 0;
  }
}

// Empties the buffer so that consumption starts at offset off with a fresh
// read, the stream sought first.
void reloadFrom(CaseDecoder& d, std::int64_t off) noexcept {
  d.bufferStart = off;
  d.bufferLen = d.bufferNext = 0;
  d.streamPos = -1;
}

// Refills the buffer from the point of consumption; the stream is sought
// only when it does not stand there. Returns the bytes now available.
// The read stays within what the source holds ready when that is a control
// block and its items or more, so that landing on a position costs one zlib
// block.
std::size_t refill(CaseDecoder& d) noexcept {
  ByteSource& s = *d.stream;
  d.bufferStart += static_cast<std::int64_t>(d.bufferNext);
  d.bufferLen = d.bufferNext = 0;
  if (d.streamPos != d.bufferStart) {
    if (!s.seek(d.bufferStart)) {
      d.streamPos = -1;
      return 0;
    }
    d.streamPos = d.bufferStart;
  }
  std::size_t want = kDecoderBufferSize;
  const std::size_t ready = s.available();
  if (ready >= 72 && ready < want) want = ready;
  d.bufferLen = s.read(d.buffer, want);
  d.streamPos += static_cast<std::int64_t>(d.bufferLen);
  return d.bufferLen;
}

// Why a read or seek of the source gave nothing: the end, or its failure.
int sourceStatus(const ByteSource& s) noexcept {
  if (!s.failed()) return kDecodeEnd;
  switch (s.status()) {
    case RC_BAD_FILE:
    case RC_CASE_DATA_CORRUPT: return kDecodeCorrupt;
    case RC_OUT_OF_MEMORY: return kDecodeNoMemory;
    default: return kDecodeFailed;
  }
}

// Copies the next n bytes to dst. Returns the bytes copied; when fewer than
// n, *status tells whether the data ended (the stream is at the end of its
// file) or a read failed.
std::size_t take(CaseDecoder& d, unsigned char* dst, std::size_t n, int* status) noexcept {
  std::size_t done = 0;
  while (done < n) {
    if (d.bufferNext == d.bufferLen && refill(d) == 0) {
      *status = sourceStatus(*d.stream);
      return done;
    }
    std::size_t have = d.bufferLen - d.bufferNext;
    std::size_t part = have < n - done ? have : n - done;
    std::memcpy(dst + done, d.buffer + d.bufferNext, part);
    d.bufferNext += part;
    done += part;
  }
  return done;
}

// 0x80 in each byte of v that is zero, 0 elsewhere.
std::uint64_t zeroBytes(std::uint64_t v) noexcept {
  const std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
  return ~(((v & low7) + low7) | v | low7);
}

// Number of codes 253 among the 8 codes of a control block.
int countItems(std::uint64_t block) noexcept {
  const std::uint64_t zero = zeroBytes(block ^ 0xFDFDFDFDFDFDFDFDull);  // where the code is 253
  return static_cast<int>(((zero >> 7) * 0x0101010101010101ull) >> 56);
}

// Whether a block holds neither filler nor the end code.
bool plainBlock(std::uint64_t block) noexcept {
  return (zeroBytes(block) | zeroBytes(block ^ 0xFCFCFCFCFCFCFCFCull)) == 0;
}

// Reads the next control block and its data items.
int readBlock(CaseDecoder& d) noexcept {
  d.blockPos = d.bufferStart + static_cast<std::int64_t>(d.bufferNext);
  d.next = 8;
  int status = kDecodeOk;
  if (d.bufferLen - d.bufferNext >= 8) {  // the common case, without a call
    std::memcpy(d.block, d.buffer + d.bufferNext, 8);
    d.bufferNext += 8;
  } else if (take(d, d.block, 8, &status) != 8) {
    return status;
  }
  d.next = 0;
  d.itemNext = 0;
  d.itemShort = kDecodeOk;
  std::uint64_t codes;
  std::memcpy(&codes, d.block, 8);
  const int count = countItems(codes);
  d.plainBlock = false;
  const std::size_t want = static_cast<std::size_t>(count) * 8;
  if (d.bufferLen - d.bufferNext >= want) {
    d.itemData = d.buffer + d.bufferNext;
    d.bufferNext += want;
    d.itemsRead = static_cast<std::int16_t>(count);
    d.plainBlock = plainBlock(codes);
  } else {
    std::size_t got = take(d, &d.items[0][0], want, &status);
    d.itemData = &d.items[0][0];
    d.itemsRead = static_cast<std::int16_t>(got / 8);
    if (got != want) d.itemShort = static_cast<std::int16_t>(status);
  }
  return kDecodeOk;
}

}  // namespace

std::int16_t decodeStatusToRc(int status) noexcept {
  switch (status) {
    case kDecodeOk: return RC_OK;
    case kDecodeEnd: return RC_W_END_OF_DATA;
    case kDecodeFailed: return RC_READ_FAILED;
    case kDecodeNoMemory: return RC_OUT_OF_MEMORY;
    default: return RC_CASE_DATA_CORRUPT;
  }
}

void setupDecoder(CaseDecoder& d, ByteSource* stream, std::int64_t dataStart, double sysmis,
                  bool swap) noexcept {
  std::memcpy(d.sysmis, &sysmis, 8);
  d.table = makeBlockTable(sysmis);
  d.blockRun = widePathAvailable()     ? decodeBlocksWide
                : vectorPathAvailable() ? decodeBlocksVector
                                        : decodeBlocksPortable;
  d.stream = stream;
  d.dataStart = dataStart;
  d.swap = swap ? 1 : 0;
  rewindDecoder(d);
}

void rewindDecoder(CaseDecoder& d) noexcept {
  d.stale = false;
  d.streamPos = -1;
  d.bufferStart = d.dataStart;
  d.bufferLen = d.bufferNext = 0;
  d.next = 8;
  d.blockPos = d.dataStart - 8;
  d.itemsRead = d.itemNext = 0;
  d.itemShort = kDecodeOk;
  d.itemData = &d.items[0][0];
}

std::int16_t initDecoder(FileContext& ctx) noexcept {
  if (ctx.reader.source == nullptr) return RC_CASE_DATA_CORRUPT;
  CaseDecoder* d = create<CaseDecoder>();
  if (d == nullptr) return RC_OUT_OF_MEMORY;
  setupDecoder(*d, ctx.reader.source, ctx.dataStart, ctx.header.sysmisValue, ctx.header.swapBytes != 0);
  releaseDecoder(ctx.reader.decoder);
  ctx.reader.decoder = d;
  return RC_OK;
}

void releaseDecoder(CaseDecoder* decoder) noexcept { destroy(decoder); }

int decodeCase(CaseDecoder& d, unsigned char* dst, std::int32_t slots) noexcept {
  if (d.stale) {
    const int back = seekDecoder(d, d.resumeAt);
    if (back != kDecodeOk) return back;
  }
  const std::int64_t start = decoderPosition(d);
  int status = kDecodeOk;
  std::int32_t filled = 0;
  int next = d.next;
  int item = d.itemNext;
  int itemsRead = d.itemsRead;
  const unsigned char* items = d.itemData;
  unsigned char block[8];
  std::memcpy(block, d.block, 8);
  const bool swap = d.swap != 0;
  const std::uint64_t* codeValue = d.table.value;
  unsigned char* slot = dst;
  while (filled < slots) {
    if (next >= 8 && slots - filled >= 8 && d.blockRun != nullptr && d.bufferLen - d.bufferNext >= 72) {
      // At a block boundary with a block and its items in the buffer and
      // room in the case for a block of slots: the kernel decodes the whole
      // blocks the buffer holds, as many as fit in the case. The decoder
      // then stands at the last slot code they gave (fillers behind it are
      // left to the next call, as code by code); the block the kernel
      // stopped at -- too many slots for the rest of the case, a filler or
      // the end code, cut by the buffer's end -- takes the per-code path
      // below.
      const unsigned char* in = d.buffer + d.bufferNext;
      const BlockRun run = d.blockRun(in, d.bufferLen - d.bufferNext, d.table, swap, slot,
                                      static_cast<std::size_t>(slots - filled));
      if (run.lastCode >= 0) {
        const unsigned char* last = in + run.lastBlock;
        std::uint64_t codes;
        std::memcpy(&codes, last, 8);
        const int count = countItems(codes);
        std::memcpy(block, last, 8);
        std::memcpy(d.block, last, 8);
        d.blockPos = d.bufferStart + static_cast<std::int64_t>(d.bufferNext + run.lastBlock);
        d.bufferNext += run.lastBlock + 8 + 8 * static_cast<std::size_t>(count);
        items = last + 8;
        item = count;
        itemsRead = count;
        d.itemShort = kDecodeOk;
        next = run.lastCode + 1;
        // The slots of the whole blocks: at an end code the run also wrote
        // those in front of it in its block, which is not used up.
        std::size_t whole = run.slots;
        if (run.stop == kBlocksEnd)
          for (int k = 0; k < run.endCode; ++k)
            whole -= in[run.consumed + static_cast<std::size_t>(k)] != kCodeFiller;
        slot += 8 * whole;
        filled += static_cast<std::int32_t>(whole);
        continue;
      }
    }
    if (next >= 8) {
      d.next = 8;
      status = readBlock(d);
      next = d.next;
      item = d.itemNext;
      itemsRead = d.itemsRead;
      items = d.itemData;
      std::memcpy(block, d.block, 8);
      if (status != kDecodeOk) break;
    }
    if (next == 0 && slots - filled >= 8 && d.plainBlock) {
      // A whole block of slot codes: no filler, no end code, items present.
      for (int k = 0; k < 8; ++k) {
        const unsigned c = block[k];
        if (c == kCodeData) {
          copy64(slot, items + 8 * item++, swap);
        } else {
          std::memcpy(slot, &codeValue[c], 8);
        }
        slot += 8;
      }
      filled += 8;
      next = 8;
      continue;
    }
    const unsigned code = block[next++];
    if (code == 0) continue;
    if (code == kCodeEnd) {
      status = kDecodeEnd;
      break;
    }
    if (code == kCodeData) {
      if (item >= itemsRead) {
        status = d.itemShort != kDecodeOk ? d.itemShort : static_cast<int>(kDecodeFailed);
        break;
      }
      copy64(slot, items + 8 * item++, swap);
    } else {
      std::memcpy(slot, &codeValue[code], 8);
    }
    slot += 8;
    ++filled;
  }
  d.next = static_cast<std::int16_t>(next);
  d.itemNext = static_cast<std::int16_t>(item);
  d.itemsRead = static_cast<std::int16_t>(itemsRead);
  d.itemData = items;
  if (status == kDecodeEnd && filled > 0) status = kDecodeFailed;
  if (status != kDecodeOk) {
    d.stale = true;
    d.resumeAt = start;
  }
  return status;
}

int skipValues(CaseDecoder& d, std::int32_t count) noexcept {
  const std::int64_t start = decoderPosition(d);
  std::int32_t counted = 0;
  int status = kDecodeOk;
  while (counted < count) {
    if (d.next >= 8) {
      status = readBlock(d);
      if (status != kDecodeOk) break;
    }
    unsigned char code = d.block[d.next++];
    if (code == 0) continue;
    if (code == kCodeEnd) {
      status = kDecodeEnd;
      break;
    }
    if (code == kCodeData) {
      if (d.itemNext >= d.itemsRead) {
        status = d.itemShort != kDecodeOk ? d.itemShort : static_cast<int>(kDecodeFailed);
        break;
      }
      ++d.itemNext;
    }
    ++counted;
  }
  if (status != kDecodeOk && !d.stale) {
    d.stale = true;
    d.resumeAt = start;
  }
  return status;
}

int seekDecoder(CaseDecoder& d, std::int64_t position) noexcept {
  // A stale state may equal the position by number yet not in substance.
  if (!d.stale && position == decoderPosition(d)) return kDecodeOk;
  if (position < d.dataStart) {
    rewindDecoder(d);
    return kDecodeOk;
  }
  const std::int64_t offset = (position - d.dataStart) % 8;
  if (d.stale)
    reloadFrom(d, position - offset);
  else
    consumeFrom(d, position - offset);
  d.stale = true;  // until the block is back
  d.resumeAt = position;
  d.next = 8;
  int status = readBlock(d);
  if (status != kDecodeOk) return status;
  // Exactly the codes up to the position are used: a filler among them is
  // no slot, but it is a code of the block all the same.
  const int used = static_cast<int>(offset) + 1;
  int items = 0;
  for (int k = 0; k < used; ++k) {
    if (d.block[k] == kCodeEnd) return kDecodeRestore;  // no case boundary behind the end
    if (d.block[k] == kCodeData) ++items;
  }
  if (items > d.itemsRead)
    return d.itemShort != kDecodeOk ? d.itemShort : static_cast<int>(kDecodeFailed);
  d.next = static_cast<std::int16_t>(used);
  d.itemNext = static_cast<std::int16_t>(items);
  d.stale = false;
  return kDecodeOk;
}

std::int64_t decoderConsumed(const CaseDecoder& d) noexcept {
  return d.blockPos + 8 + static_cast<std::int64_t>(d.itemNext) * 8;
}


}  // namespace kova

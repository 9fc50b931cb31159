#include "cases/case_decoder.h"

#include <cstring>

#include "format/byte_order.h"
#include "frame/file_context.h"
#include "kovaio16.h"
#include "platform/memory.h"

namespace kova {
namespace {

constexpr unsigned char kBlanks[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

// Whether the stream stands at (or beyond) the end of its file. False when
// that cannot be found out.
bool atEndOfFile(File& s) noexcept {
  std::int64_t pos = s.tell();
  if (pos < 0 || !s.seek(0, File::Whence::End)) return false;
  std::int64_t size = s.tell();
  bool back = s.seek(pos, File::Whence::Set);
  return back && size >= 0 && pos >= size;
}

// After a short read: the decoder takes the stream's position as its own.
int shortRead(CaseDecoder& d) noexcept {
  int status = atEndOfFile(*d.stream) ? kDecodeEnd : kDecodeFailed;
  d.wantPos = d.stream->tell();
  d.streamPos = d.wantPos;
  return status;
}

// Reads the next control block at wantPos, and its data items with it.
int readBlock(CaseDecoder& d) noexcept {
  File& s = *d.stream;
  if (d.wantPos != -1 && d.wantPos != d.streamPos) {
    if (!s.seek(d.wantPos, File::Whence::Set)) {
      d.streamPos = -1;
      return kDecodeFailed;
    }
    d.streamPos = d.wantPos;
  }
  d.blockPos = d.wantPos != -1 ? d.wantPos : s.tell();
  d.next = 8;
  if (s.read(d.block, 8) != 8) return shortRead(d);
  d.wantPos = d.blockPos + 8;
  d.streamPos = d.wantPos;
  d.next = 0;
  int count = 0;
  for (unsigned char c : d.block) count += c == 253;
  d.itemCount = static_cast<std::int16_t>(count);
  d.itemNext = 0;
  d.itemsRead = 0;
  d.itemShort = kDecodeOk;
  if (count > 0) {
    std::size_t want = static_cast<std::size_t>(count) * 8;
    std::size_t got = s.read(d.items, want);
    d.itemsRead = static_cast<std::int16_t>(got / 8);
    if (got != want) {
      d.itemShort = static_cast<std::int16_t>(shortRead(d));
    } else {
      d.wantPos += static_cast<std::int64_t>(want);
      d.streamPos = d.wantPos;
    }
  }
  return kDecodeOk;
}

}  // namespace

void setupDecoder(CaseDecoder& d, File* stream, std::int64_t dataStart, double sysmis,
                  bool swap) noexcept {
  std::memcpy(d.sysmis, &sysmis, 8);
  d.stream = stream;
  d.dataStart = dataStart;
  d.swap = swap ? 1 : 0;
  rewindDecoder(d);
}

void rewindDecoder(CaseDecoder& d) noexcept {
  d.streamPos = -1;
  d.wantPos = d.dataStart;
  d.next = 8;
  d.blockPos = d.dataStart - 8;
  d.itemCount = d.itemsRead = d.itemNext = 0;
  d.itemShort = kDecodeOk;
}

std::int16_t initDecoder(FileContext& ctx) noexcept {
  CaseDecoder* d = create<CaseDecoder>();
  if (d == nullptr) return RC_OUT_OF_MEMORY;
  setupDecoder(*d, &ctx.stream, ctx.dataStart, ctx.sysmisValue, ctx.swapBytes != 0);
  releaseDecoder(ctx.decoder);
  ctx.decoder = d;
  return RC_OK;
}

void releaseDecoder(CaseDecoder* decoder) noexcept { destroy(decoder); }

int decodeCase(CaseDecoder& d, unsigned char* dst, std::int32_t slots) noexcept {
  int status = kDecodeOk;
  std::int32_t filled = 0;
  while (filled < slots) {
    if (d.next >= 8) {
      status = readBlock(d);
      if (status != kDecodeOk) break;
    }
    unsigned char code = d.block[d.next++];
    unsigned char* slot = dst + static_cast<std::size_t>(filled) * 8;
    if (code == 0) continue;
    if (code == 252) {
      status = kDecodeEnd;
      break;
    }
    if (code == 253) {
      if (d.itemNext >= d.itemsRead) {
        status = d.itemShort != kDecodeOk ? d.itemShort : static_cast<int>(kDecodeFailed);
        break;
      }
      copy64(slot, d.items[d.itemNext++], d.swap != 0);
    } else if (code == 254) {
      std::memcpy(slot, kBlanks, 8);
    } else if (code == 255) {
      std::memcpy(slot, d.sysmis, 8);
    } else {
      double v = static_cast<double>(static_cast<int>(code) - 100);
      std::memcpy(slot, &v, 8);
    }
    ++filled;
  }
  if (status == kDecodeEnd && filled > 0) status = kDecodeFailed;
  return status;
}

int skipValues(CaseDecoder& d, std::int32_t count) noexcept {
  std::int32_t counted = 0;
  while (counted < count) {
    if (d.next >= 8) {
      int status = readBlock(d);
      if (status != kDecodeOk) return status;
    }
    unsigned char code = d.block[d.next++];
    if (code == 0) continue;
    if (code == 252) return kDecodeEnd;
    if (code == 253) {
      if (d.itemNext >= d.itemsRead)
        return d.itemShort != kDecodeOk ? d.itemShort : static_cast<int>(kDecodeFailed);
      ++d.itemNext;
    }
    ++counted;
  }
  return kDecodeOk;
}

int seekDecoder(CaseDecoder& d, std::int64_t position) noexcept {
  if (position == decoderPosition(d)) return kDecodeOk;
  if (position < d.dataStart) {
    rewindDecoder(d);
    return kDecodeOk;
  }
  std::int64_t offset = (position - d.dataStart) % 8;
  d.wantPos = position - offset;
  d.next = 8;
  return skipValues(d, static_cast<std::int32_t>(offset) + 1);
}

std::int64_t decoderConsumed(const CaseDecoder& d) noexcept {
  return d.blockPos + 8 + static_cast<std::int64_t>(d.itemNext) * 8;
}

std::int16_t resumeAppend(FileContext& ctx) noexcept {
  File& s = ctx.stream;
  const std::int64_t caseSlots = ctx.nominalCaseSize;
  if (caseSlots <= 0) return RC_APPEND_INCOMPATIBLE;
  std::int64_t start = s.tell();
  if (start < 0) return RC_READ_FAILED;
  std::int64_t pos = start;
  std::int64_t cases = 0;
  std::int64_t remainder = 0;

  if (ctx.compression != 0) {
    std::int64_t values = 0;
    ctx.controlCount = 0;
    ctx.pendingCount = 0;
    for (;;) {
      unsigned char block[8];
      std::size_t got = s.read(block, 8);
      if (got != 8) {
        // No whole block: the data ends here (stray bytes are overwritten by
        // the next write), unless the read itself failed.
        if (!atEndOfFile(s)) return RC_READ_FAILED;
        break;
      }
      int codes = 0, items = 0, end = -1;
      for (int i = 0; i < 8; ++i) {
        unsigned char c = block[i];
        if (c == 252) {
          end = i;
          break;
        }
        if (c == 253) ++items;
        else if (c != 0) ++codes;
      }
      unsigned char data[8][8];
      if (items > 0 && !s.readExact(data, static_cast<std::size_t>(items) * 8)) return RC_READ_FAILED;
      values += codes + items;
      if (end < 0) {
        pos += 8 * (static_cast<std::int64_t>(items) + 1);
      } else {
        std::memcpy(ctx.controlBlock, block, 8);
        ctx.controlCount = static_cast<std::int16_t>(end);
        std::memcpy(ctx.pendingData, data, static_cast<std::size_t>(items) * 8);
        ctx.pendingCount = static_cast<std::int16_t>(items);
      }
      cases += values / caseSlots;
      values %= caseSlots;
      if (end >= 0) break;
    }
    remainder = values;
  } else {
    if (!s.seek(0, File::Whence::End)) return RC_READ_FAILED;
    pos = s.tell();
    if (pos < start) return RC_READ_FAILED;
    cases = (pos - start) / (caseSlots * 8);
    remainder = (pos - start) % (caseSlots * 8);
  }

  if (remainder != 0) return RC_READ_FAILED;
  if (cases > INT32_MAX) return RC_APPEND_INCOMPATIBLE;
  ctx.caseCount = static_cast<std::int32_t>(cases);
  if (!s.seek(pos, File::Whence::Set)) return RC_READ_FAILED;
  return RC_OK;
}

}  // namespace kova

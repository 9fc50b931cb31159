#include "cases/case_append.h"

#include <cstring>

#include "cases/byte_code.h"
#include "cases/byte_source.h"
#include "core/file_context.h"
#include "kovaio16.h"

namespace kova {

namespace {

// The scan of compressed data: counts the whole cases and the values of a
// case cut short, restores a partly filled control block (one holding the
// end code) into the encoder state, and gives the offset where that block
// starts (or where the data end). Src reads bytes: read(dst, n), and
// endStatus() after a short read of a control block (RC_OK: the data end
// there) or of data items (never the end).
template <class Src>
std::int16_t scanCompressed(FileContext& ctx, Src& src, std::int64_t caseSlots, std::int64_t* pos,
                            std::int64_t* cases, std::int64_t* remainder) noexcept {
  std::int64_t values = 0;
  ctx.writer.controlCount = 0;
  ctx.writer.pendingCount = 0;
  for (;;) {
    unsigned char block[8];
    std::size_t got = src.read(block, 8);
    if (got != 8) {
      // No whole block: the data ends here (stray bytes are overwritten by
      // the next write), unless the read itself failed.
      const std::int16_t rc = src.endStatus();
      if (rc != RC_OK) return rc;
      break;
    }
    int codes = 0, items = 0, end = -1;
    for (int i = 0; i < 8; ++i) {
      unsigned char c = block[i];
      if (c == kCodeEnd) {
        end = i;
        break;
      }
      if (c == kCodeData) ++items;
      else if (c != 0) ++codes;
    }
    unsigned char data[8][8];
    const std::size_t itemBytes = static_cast<std::size_t>(items) * 8;
    if (items > 0 && src.read(data, itemBytes) != itemBytes) return src.itemStatus();
    values += codes + items;
    if (end < 0) {
      *pos += 8 * (static_cast<std::int64_t>(items) + 1);
    } else {
      std::memcpy(ctx.writer.controlBlock, block, 8);
      ctx.writer.controlCount = static_cast<std::int16_t>(end);
      std::memcpy(ctx.writer.pendingData, data, itemBytes);
      ctx.writer.pendingCount = static_cast<std::int16_t>(items);
    }
    *cases += values / caseSlots;
    values %= caseSlots;
    if (end >= 0) break;
  }
  *remainder = values;
  return RC_OK;
}

struct FileScan {
  File& s;
  std::size_t read(void* dst, std::size_t n) noexcept { return s.read(dst, n); }
  std::int16_t endStatus() noexcept { return atEndOfFile(s) ? RC_OK : RC_READ_FAILED; }
  std::int16_t itemStatus() noexcept { return RC_READ_FAILED; }
};

struct SourceScan {
  ByteSource& s;
  std::size_t read(void* dst, std::size_t n) noexcept { return s.read(dst, n); }
  std::int16_t endStatus() noexcept { return s.failed() ? s.status() : RC_OK; }
  std::int16_t itemStatus() noexcept { return s.failed() ? s.status() : RC_READ_FAILED; }
};

// The case count of the scan, checked.
std::int16_t setCount(FileContext& ctx, std::int64_t cases, std::int64_t remainder) noexcept {
  if (remainder != 0) return RC_READ_FAILED;
  if (cases > INT32_MAX) return RC_APPEND_INCOMPATIBLE;
  ctx.header.caseCount = static_cast<std::int32_t>(cases);
  return RC_OK;
}

}  // namespace

std::int16_t resumeAppend(FileContext& ctx) noexcept {
  File& s = ctx.stream;
  const std::int64_t caseSlots = ctx.header.nominalCaseSize;
  // Cases are counted in the header's case size but written in the one the
  // variables give; where the two differ the new cases would not line up
  // with the old ones.
  if (caseSlots <= 0 || caseSlots != ctx.dict.caseSize) return RC_APPEND_INCOMPATIBLE;
  std::int64_t start = s.tell();
  if (start < 0) return RC_READ_FAILED;
  std::int64_t pos = start;
  std::int64_t cases = 0;
  std::int64_t remainder = 0;

  if (ctx.header.compression != 0) {
    FileScan scan{s};
    const std::int16_t rc = scanCompressed(ctx, scan, caseSlots, &pos, &cases, &remainder);
    if (rc != RC_OK) return rc;
  } else {
    if (!s.seek(0, File::Whence::End)) return RC_READ_FAILED;
    pos = s.tell();
    if (pos < start) return RC_READ_FAILED;
    cases = (pos - start) / (caseSlots * 8);
    remainder = (pos - start) % (caseSlots * 8);
  }

  const std::int16_t rc = setCount(ctx, cases, remainder);
  if (rc != RC_OK) return rc;
  if (!s.seek(pos, File::Whence::Set)) return RC_READ_FAILED;
  return RC_OK;
}

std::int16_t scanZlibAppend(FileContext& ctx, ByteSource& source, std::int64_t* continueAt) noexcept {
  const std::int64_t caseSlots = ctx.header.nominalCaseSize;
  if (caseSlots <= 0 || caseSlots != ctx.dict.caseSize) return RC_APPEND_INCOMPATIBLE;
  if (!source.seek(ctx.dataStart)) return source.status();
  std::int64_t pos = ctx.dataStart;
  std::int64_t cases = 0;
  std::int64_t remainder = 0;
  SourceScan scan{source};
  std::int16_t rc = scanCompressed(ctx, scan, caseSlots, &pos, &cases, &remainder);
  if (rc == RC_OK) rc = setCount(ctx, cases, remainder);
  if (rc == RC_OK) *continueAt = pos;
  return rc;
}

}  // namespace kova

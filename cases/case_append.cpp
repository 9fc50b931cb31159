#include "cases/case_append.h"

#include <cstring>

#include "cases/block_scan.h"
#include "cases/byte_code.h"
#include "cases/byte_source.h"
#include "cases/case_count.h"
#include "core/file_context.h"
#include "kovaio16.h"

namespace kova {

namespace {

// The scan of compressed data: counts the slot codes of the whole blocks a
// control block at a time (BlockCounter), then takes the block where they
// end as a block read one code at a time would: an end code there makes it
// the partly filled control block, restored into the encoder state (codes
// before the end code and their items); fewer than 8 bytes are the end of
// the data (stray bytes, overwritten by the next write). *pos receives the
// offset of that block (or of those bytes), *slots the slot codes before it.
// RC_OK; the source's status when a read fails; RC_READ_FAILED (or the
// source's status) when the items of the last block are missing.
std::int16_t scanCompressed(FileContext& ctx, ByteSource& src, std::int64_t start, std::int64_t caseSlots,
                            std::int64_t* pos, std::int64_t* slots) noexcept {
  ctx.writer.controlCount = 0;
  ctx.writer.pendingCount = 0;
  BlockCounter counter(src, caseSlots, 1, nullptr, nullptr);
  ScanState state = scanStart(start, 0);
  const CountResult res = counter.run(state, INT64_MAX);
  if (res.stop == kCountNoMemory) return RC_OUT_OF_MEMORY;
  if (res.stop == kCountFailed) return res.status != RC_OK ? res.status : static_cast<std::int16_t>(RC_READ_FAILED);
  *pos = res.tailOffset;
  *slots = state.slots;
  if (res.tailLen < 8) return RC_OK;
  const unsigned char* block = res.tail;
  int codes = 0, items = 0, end = -1;
  for (int i = 0; i < 8; ++i) {
    const unsigned char c = block[i];
    if (c == kCodeEnd) {
      end = i;
      break;
    }
    if (c == kCodeData) ++items;
    else if (c != 0) ++codes;
  }
  const std::size_t itemBytes = static_cast<std::size_t>(items) * 8;
  // The block is whole, items and all, only when it ended the count at its
  // end code; its slot codes are then counted already.
  if (res.stop != kCountEnd) {
    if (res.tailLen - 8 < itemBytes || end < 0) return src.failed() ? src.status() : static_cast<std::int16_t>(RC_READ_FAILED);
    *slots += codes + items;
  }
  std::memcpy(ctx.writer.controlBlock, block, 8);
  ctx.writer.controlCount = static_cast<std::int16_t>(end);
  std::memcpy(ctx.writer.pendingData, block + 8, itemBytes);
  ctx.writer.pendingCount = static_cast<std::int16_t>(items);
  return RC_OK;
}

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
    FileByteSource source(s);
    std::int64_t slots = 0;
    const std::int16_t rc = scanCompressed(ctx, source, start, caseSlots, &pos, &slots);
    if (rc != RC_OK) return rc;
    cases = slots / caseSlots;
    remainder = slots % caseSlots;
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
  std::int64_t slots = 0;
  std::int16_t rc = scanCompressed(ctx, source, ctx.dataStart, caseSlots, &pos, &slots);
  if (rc == RC_OK) rc = setCount(ctx, slots / caseSlots, slots % caseSlots);
  if (rc == RC_OK) *continueAt = pos;
  return rc;
}

}  // namespace kova

#include "cases/case_writer.h"

#include <cstring>

#include "cases/case_encoder.h"
#include "core/file_context.h"
#include "kovaio16.h"

namespace kova {

std::int16_t commitCaseImage(FileContext& ctx, const unsigned char* image) noexcept {
  const std::size_t bytes = static_cast<std::size_t>(ctx.caseSize) * 8;
  std::int16_t rc;
  if (ctx.compression != 0)
    rc = encodeCase(ctx, image);
  else
    rc = ctx.stream.write(image, bytes) ? RC_OK : RC_WRITE_FAILED;
  // The case counts and the buffer starts over, also after a failed write.
  std::memcpy(ctx.caseBuffer, ctx.initialCase, bytes);
  ++ctx.caseCount;
  ++ctx.currentCase;
  return rc;
}

std::int16_t commitCaseRecord(FileContext& ctx) noexcept { return commitCaseImage(ctx, ctx.caseBuffer); }

std::int16_t finishCompressedData(FileContext& ctx) noexcept {
  if (ctx.compression == 0 || ctx.controlCount <= 0) return RC_OK;
  if (ctx.controlCount < kCodesPerBlock) ctx.controlBlock[ctx.controlCount++] = kCodeEnd;
  return flushControlBlock(ctx);
}

}  // namespace kova

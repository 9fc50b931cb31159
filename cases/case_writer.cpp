#include "cases/case_writer.h"

#include <cstring>

#include "cases/case_encoder.h"
#include "core/file_context.h"
#include "kovaio16.h"

namespace kova {

void fillResetImage(const Dictionary& dict, double sysmis, unsigned char* image) noexcept {
  std::size_t s = 0;
  for (const VarEntry* v = dict.vars.firstVar; v != nullptr; v = v->next) {
    const std::size_t bytes = static_cast<std::size_t>(slotCount(v->varType)) * 8;
    if (v->varType == 0)
      std::memcpy(image + s, &sysmis, 8);
    else
      std::memset(image + s, ' ', bytes);
    s += bytes;
  }
}

std::int16_t commitCaseImage(FileContext& ctx, const unsigned char* image) noexcept {
  const std::size_t bytes = static_cast<std::size_t>(ctx.dict.caseSize) * 8;
  std::int16_t rc;
  if (ctx.header.compression != 0)
    rc = encodeCase(ctx, image);
  else
    rc = ctx.stream.write(image, bytes) ? RC_OK : RC_WRITE_FAILED;
  // The case counts and the buffer starts over, also after a failed write.
  std::memcpy(ctx.caseBuffer, ctx.writer.resetImage, bytes);
  ++ctx.header.caseCount;
  ++ctx.currentCase;
  return rc;
}

std::int16_t commitCaseRecord(FileContext& ctx) noexcept { return commitCaseImage(ctx, ctx.caseBuffer); }

std::int16_t finishCompressedData(FileContext& ctx) noexcept {
  if (ctx.header.compression == 0 || ctx.writer.controlCount <= 0) return RC_OK;
  if (ctx.writer.controlCount < kCodesPerBlock) ctx.writer.controlBlock[ctx.writer.controlCount++] = kCodeEnd;
  return flushControlBlock(ctx);
}

}  // namespace kova

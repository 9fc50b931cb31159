#include "cases/case_writer.h"

#include <cstring>

#include "cases/case_encoder.h"
#include "core/file_context.h"
#include "kovaio16.h"

namespace kova {
namespace {

// Adds the mark of a case whose data is complete in the file once the stream
// has handed over everything before end. When the marks are used up every
// second one is given up: a later count is then learnt a little later, never
// too early.
void addMark(CaseLedger& l, std::int64_t end, std::int32_t count) noexcept {
  if (l.marks == CaseLedger::kMarks) {
    int kept = 0;
    for (int i = 0; i < l.marks; i += 2, ++kept) {
      l.end[kept] = l.end[i];
      l.count[kept] = l.count[i];
    }
    l.marks = static_cast<std::int16_t>(kept);
  }
  l.end[l.marks] = end;
  l.count[l.marks] = count;
  ++l.marks;
}

// Takes the marks the stream has got past into inFile.
void settleMarks(CaseLedger& l, std::int64_t flushedTo) noexcept {
  int done = 0;
  while (done < l.marks && l.end[done] <= flushedTo) l.inFile = l.count[done++];
  if (done == 0) return;
  for (int i = done; i < l.marks; ++i) {
    l.end[i - done] = l.end[i];
    l.count[i - done] = l.count[i];
  }
  l.marks = static_cast<std::int16_t>(l.marks - done);
}

// The offset behind the last byte the case just committed needs: for
// compressed data the pending control block, which will be written where the
// stream stands, and its items so far.
std::int64_t caseEnd(const FileContext& ctx) noexcept {
  std::int64_t end = ctx.stream.position();
  if (ctx.header.compression != 0 && ctx.writer.controlCount > 0) end += 8 + 8 * static_cast<std::int64_t>(ctx.writer.pendingCount);
  return end;
}

}  // namespace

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

namespace {

std::int16_t commitImage(FileContext& ctx, const unsigned char* image, bool reset) noexcept {
  const std::size_t bytes = static_cast<std::size_t>(ctx.dict.caseSize) * 8;
  CaseLedger& l = ctx.writer.ledger;
  std::int16_t rc = RC_WRITE_FAILED;
  if (!l.failed) {
    if (ctx.header.compression != 0)
      rc = encodeCase(ctx, image);
    else
      rc = ctx.stream.write(image, bytes) ? RC_OK : RC_WRITE_FAILED;
    // What of this case, and of earlier ones still buffered, reached the
    // file is not known: anything written behind it would stand in the
    // wrong place.
    if (rc != RC_OK) l.failed = true;
  }
  // The case counts and the buffer starts over, also after a failed write.
  if (reset) std::memcpy(ctx.caseBuffer, ctx.writer.resetImage, bytes);
  ctx.writer.bufferIsReset = true;
  ++ctx.header.caseCount;
  ++ctx.currentCase;
  if (rc == RC_OK) {
    addMark(l, caseEnd(ctx), ctx.header.caseCount);
    settleMarks(l, ctx.stream.flushedTo());
  }
  return rc;
}

}  // namespace

std::int16_t commitCaseImage(FileContext& ctx, const unsigned char* image) noexcept {
  return commitImage(ctx, image, !ctx.writer.bufferIsReset);
}

// The buffer is the case: it is reset whatever the flag says.
std::int16_t commitCaseRecord(FileContext& ctx) noexcept { return commitImage(ctx, ctx.caseBuffer, true); }

std::int16_t finishCompressedData(FileContext& ctx) noexcept {
  if (ctx.header.compression == 0 || ctx.writer.controlCount <= 0) return RC_OK;
  if (ctx.writer.controlCount < kCodesPerBlock) ctx.writer.controlBlock[ctx.writer.controlCount++] = kCodeEnd;
  return flushControlBlock(ctx);
}

std::int16_t finishCaseData(FileContext& ctx, std::int32_t* headerCount) noexcept {
  CaseLedger& l = ctx.writer.ledger;
  if (!l.failed && finishCompressedData(ctx) != RC_OK) l.failed = true;
  // Also after a failure: what is buffered continues the data in the file.
  if (!ctx.stream.flush()) l.failed = true;
  if (!l.failed) {
    *headerCount = ctx.header.caseCount;
    return RC_OK;
  }
  settleMarks(l, ctx.stream.flushedTo());
  *headerCount = l.inFile;
  return RC_WRITE_FAILED;
}

}  // namespace kova

/*
 * Turns the dictionary held in a context into the leading part of the file. The case size is
 * settled first, since both case buffers are sized from it; then the header goes out, followed by
 * the other records in a fixed order. Until the header is written a failure only gives the buffers
 * back, while a later one discards the whole context, so a caller must look at the status before
 * touching it again.
 */
#include "session/commit.h"

#include <cstring>

#include "cases/case_writer.h"
#include "dictionary/value_labels.h"
#include "extensions/aux_records.h"
#include "extensions/zeb_data.h"
#include "records/header_records.h"
#include "records/value_label_records.h"
#include "records/var_records.h"
#include "core/handle_table.h"
#include "kovaio16.h"
#include "platform/memory.h"

namespace kova {
namespace {

// Both pointers are cleared so that a later release or another commit does not free the same block
// twice.
void releaseCaseImages(FileContext& ctx) noexcept {
  freeBlock(ctx.writer.resetImage);
  freeBlock(ctx.caseBuffer);
  ctx.writer.resetImage = nullptr;
  ctx.caseBuffer = nullptr;
}

// The records behind the header, in file order; the first failure is
// returned.
std::int16_t writeDictionaryRecords(FileContext& ctx, std::size_t caseBytes) noexcept {
  std::int16_t rc = writeVarRecords(ctx.stream, ctx.dict);
  if (rc != RC_OK) return rc;
  fillResetImage(ctx.dict, ctx.header.sysmisValue, ctx.writer.resetImage);
  // The case buffer starts out equal to the reset image, so the first case begins from the same
  // state.
  std::memcpy(ctx.caseBuffer, ctx.writer.resetImage, caseBytes);
  rc = mergePendingLabels(ctx.dict);
  // Having no value labels is a normal outcome here and must not stop the commit.
  if (rc != RC_OK && rc != RC_W_NO_VALUE_LABELS) return rc;
  File& out = ctx.stream;
  if ((rc = writeValueLabelRecords(out, ctx.dict)) != RC_OK) return rc;
  if ((rc = writeIntInfo(out, ctx.header)) != RC_OK) return rc;
  if ((rc = writeFloatInfo(out, ctx.header)) != RC_OK) return rc;
  if ((rc = writeVarSetsRecord(out, ctx.aux)) != RC_OK) return rc;
  if ((rc = writeDateVarsRecord(out, ctx.aux)) != RC_OK) return rc;
  if ((rc = writeMultRespRecord(out, ctx.aux)) != RC_OK) return rc;
  if ((rc = writeZebRecord(out, ctx.aux)) != RC_OK) return rc;
  return writeTerminator(out);
}

}  // namespace

std::int16_t commitDictionary(FileContext& ctx) noexcept {
  ctx.dict.caseSize = static_cast<std::uint16_t>(slotsInUse(ctx.dict.vars));
  if (ctx.dict.caseSize == 0) return RC_NO_VARIABLES_DEFINED;

  const std::size_t caseBytes = static_cast<std::size_t>(ctx.dict.caseSize) * 8;
  // Blocks still held would be lost when the pointers are overwritten below.
  releaseCaseImages(ctx);
  ctx.writer.resetImage = static_cast<unsigned char*>(allocBlock(caseBytes));
  ctx.caseBuffer = static_cast<unsigned char*>(allocBlock(caseBytes));
  // One of the two may have been allocated, so both go through the release.
  if (ctx.writer.resetImage == nullptr || ctx.caseBuffer == nullptr) {
    releaseCaseImages(ctx);
    return RC_OUT_OF_MEMORY;
  }

  std::int16_t rc = writeHeader(ctx.stream, ctx.header, ctx.dict, ctx.aux);
  // Treated like the early failures: the context survives and can be committed again.
  if (rc == RC_NO_VARIABLES_DEFINED) {
    releaseCaseImages(ctx);
    return rc;
  }
  if (rc == RC_OK) rc = writeDictionaryRecords(ctx, caseBytes);
  if (rc != RC_OK) {
    discardFile(ctx);  // ctx is gone from here on
    return rc;
  }
  // Set only after every record has been written.
  ctx.committed = 1;
  ctx.setterSlots = ctx.dict.caseSize;
  return RC_OK;
}

}  // namespace kova


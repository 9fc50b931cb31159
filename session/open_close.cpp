#include "session/open_close.h"

#include <cstring>

#include "cases/case_append.h"
#include "cases/case_decoder.h"
#include "cases/case_reader.h"
#include "cases/case_writer.h"
#include "core/byte_order.h"
#include "core/constants.h"
#include "core/handle_table.h"
#include "info/time_stamp.h"
#include "kovaio16.h"
#include "platform/memory.h"
#include "records/dictionary_reader.h"
#include "records/header_records.h"

namespace kova {
namespace {

// Record 7/3 of a new file: release 7.5.0 and five values written as they are.
constexpr std::int32_t kNewIntInfo[8] = {7, 5, 0, 720, 1, 1, 2, 2};

}  // namespace

std::int16_t prepareCaseData(FileContext& ctx, bool append) noexcept {
  std::int16_t rc;
  if (ctx.header.compression != 0 && (rc = initDecoder(ctx)) != RC_OK) return rc;

  const std::size_t bytes = static_cast<std::size_t>(ctx.dict.caseSize) * 8;
  ctx.caseBuffer = static_cast<unsigned char*>(allocBlock(bytes));
  // A reader tells slot kinds apart by the slot-kind map; an appender starts
  // each new case from it.
  unsigned char*& image = append ? ctx.writer.resetImage : ctx.reader.slotKinds;
  image = static_cast<unsigned char*>(allocBlock(bytes));
  if (ctx.caseBuffer == nullptr || image == nullptr) return RC_OUT_OF_MEMORY;
  fillSlotKindMap(ctx.dict, image);
  std::memcpy(ctx.caseBuffer, image, bytes);

  if (!append) return RC_OK;
  if (ctx.header.swapBytes) return RC_APPEND_INCOMPATIBLE;
  if (ctx.header.sysmisValue != sysmisValue()) return RC_APPEND_INCOMPATIBLE;
  if ((rc = resumeAppend(ctx)) != RC_OK) return rc;
  ctx.mode = kModeAppend;
  return RC_OK;
}

std::int16_t openForWriting(const char* fileName, std::int16_t* handle) noexcept {
  int slot = findFreeSlot();
  if (slot < 0) return RC_HANDLE_TABLE_FULL;
  File stream;
  if (!stream.open(fileName, File::Access::Write)) return RC_OPEN_FAILED;
  if (createContext(slot) != RC_OK) return RC_OUT_OF_MEMORY;
  FileContext& ctx = *contextAt(static_cast<std::int16_t>(slot));
  *handle = static_cast<std::int16_t>(slot);
  ctx.stream = static_cast<File&&>(stream);
  ctx.header.intInfo = allocArray<std::int32_t>(8);
  ctx.header.floatInfo = allocArray<double>(3);
  if (ctx.header.intInfo == nullptr || ctx.header.floatInfo == nullptr) {
    closeContext(ctx);
    return RC_OUT_OF_MEMORY;
  }
  copyPadded(ctx.header.systemString, kSystemText, static_cast<int>(sizeof kSystemText - 1));
  makeTimeStamp(ctx.header.timeStamp);
  ctx.committed = 0;
  ctx.mode = kModeWrite;
  std::memcpy(ctx.header.intInfo, kNewIntInfo, sizeof kNewIntInfo);
  ctx.header.floatInfo[0] = sysmisValue();
  ctx.header.floatInfo[1] = highestValue();
  ctx.header.floatInfo[2] = lowestValue();
  return RC_OK;
}

std::int16_t openExisting(const char* fileName, std::int16_t* handle, bool append) noexcept {
  int slot = findFreeSlot();
  if (slot < 0) return RC_HANDLE_TABLE_FULL;
  File stream;
  if (!stream.open(fileName, append ? File::Access::Update : File::Access::Read))
    return RC_OPEN_FAILED;
  if (createContext(slot) != RC_OK) return RC_OUT_OF_MEMORY;  // stream closes itself
  FileContext& ctx = *contextAt(static_cast<std::int16_t>(slot));
  *handle = static_cast<std::int16_t>(slot);
  ctx.stream = static_cast<File&&>(stream);
  ctx.header.sysmisValue = sysmisValue();
  ctx.committed = 1;
  ctx.mode = kModeRead;
  std::int16_t rc = readDictionary(ctx);
  if (rc == RC_OK) rc = prepareCaseData(ctx, append);
  if (rc != RC_OK) {
    closeContext(ctx);
    return rc;
  }
  // The cases found are in the file; the count at close never goes below
  // them.
  ctx.writer.ledger.inFile = ctx.header.caseCount;
  return RC_OK;
}

std::int16_t closeForWriting(FileContext& ctx) noexcept {
  // After a failed write of case data the header counts only the cases
  // known to be wholly in the file.
  std::int32_t count = 0;
  std::int16_t rc = finishCaseData(ctx, &count);
  if (!ctx.stream.seek(kCaseCountOffset, File::Whence::Set) || !ctx.stream.write(&count, 4) ||
      !ctx.stream.flush())
    rc = RC_WRITE_FAILED;
  discardFile(ctx);
  return rc;
}

std::int16_t closeForReading(FileContext& ctx) noexcept {
  closeContext(ctx);
  return RC_OK;
}

}  // namespace kova

#include "session/open_close.h"

#include <cstring>
#include <utility>

#include "cases/byte_source.h"
#include "cases/case_append.h"
#include "cases/case_decoder.h"
#include "cases/case_reader.h"
#include "cases/case_writer.h"
#include "cases/zlib_append.h"
#include "cases/zlib_block_reader.h"
#include "cases/zlib_layout.h"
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

// The compression field value of zlib blocks.
constexpr std::int32_t kZlibCompression = 2;

// The source of the byte code for the decoder: the file itself, or, with
// compression 2, its zlib blocks. The magic of such a file is `$FL3`; where
// magic and compression field disagree the field decides, as it does for
// every other file. A data header or trailer that fails its checks is
// RC_BAD_FILE. The gap an interrupted append of this library leaves between
// blocks is accepted.
std::int16_t openCaseSource(FileContext& ctx, bool append) noexcept {
  if (ctx.header.compression != kZlibCompression) {
    ctx.reader.source = create<FileByteSource>(ctx.stream);
    return ctx.reader.source == nullptr ? RC_OUT_OF_MEMORY : RC_OK;
  }
  try {
    const std::int64_t size = streamSize(ctx.stream);
    if (size < 0) return RC_READ_FAILED;
    // An append of this library leaves a gap between the blocks it kept and
    // the new ones; one that did not reach its close leaves bytes behind
    // the trailer.
    ZlibCheckOptions options;
    options.allowGaps = true;
    options.allowTrailingBytes = true;
    ZlibLayout layout;
    const ZlibResult r =
        readZlibLayout(ctx.stream, ctx.dataStart, size, ctx.header.swapBytes != 0, options, layout);
    if (!r.ok()) return r.status;
    if (append) {
      ZlibLayout entries = layout;
      ctx.reader.source = create<ZlibBlockReader>(ctx.stream, std::move(entries));
      if (ctx.reader.source == nullptr) return RC_OUT_OF_MEMORY;
      return beginZlibAppend(ctx, layout);
    }
    ctx.reader.source = create<ZlibBlockReader>(ctx.stream, std::move(layout));
    return ctx.reader.source == nullptr ? RC_OUT_OF_MEMORY : RC_OK;
  } catch (...) {
    return RC_OUT_OF_MEMORY;
  }
}

}  // namespace

// After the dictionary of an existing file: the case buffer and its image,
// the decoder of compressed data and, for an append open, the append scan.
std::int16_t prepareCaseData(FileContext& ctx, bool append) noexcept {
  std::int16_t rc;
  const bool zlib = ctx.header.compression == kZlibCompression;
  if (append && zlib) {
    // Checked before the scan, which would need them too.
    if (ctx.header.swapBytes) return RC_APPEND_INCOMPATIBLE;
    if (ctx.header.sysmisValue != sysmisValue()) return RC_APPEND_INCOMPATIBLE;
  }
  if (ctx.header.compression != 0) {
    if ((rc = openCaseSource(ctx, append)) != RC_OK) return rc;
    if ((rc = initDecoder(ctx)) != RC_OK) return rc;
  }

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
  if (!zlib && (rc = resumeAppend(ctx)) != RC_OK) return rc;
  ctx.mode = kModeAppend;
  ctx.setterSlots = ctx.dict.caseSize;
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
  if (ctx.reader.zlibAppend != nullptr) {
    // The new blocks are in place only when all went well; otherwise the
    // file is the old one, its count included.
    const std::int16_t z = finishZlibAppend(ctx, rc == RC_OK);
    if (z != RC_OK) {
      discardFile(ctx);
      return rc != RC_OK ? rc : z;
    }
  }
  // The 64-bit count of record 7/16, where the file has one, says the same.
  const std::int64_t count64 = count;
  if (!ctx.stream.seek(kCaseCountOffset, File::Whence::Set) || !ctx.stream.write(&count, 4) ||
      (ctx.header.caseCount64Offset > 0 &&
       (!ctx.stream.seek(ctx.header.caseCount64Offset, File::Whence::Set) || !ctx.stream.write(&count64, 8))) ||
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

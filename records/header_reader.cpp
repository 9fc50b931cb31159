#include "records/header_reader.h"

#include <cstring>

#include "core/record_io.h"
#include "records/header_layout.h"
#include "core/file_context.h"
#include "kovaio16.h"

namespace kova {
namespace {

// Element size and count of an extension record.
bool readFraming(FileContext& ctx, std::int32_t* size, std::int32_t* count) noexcept {
  return readInt32(ctx, size) && readInt32(ctx, count);
}

}  // namespace

std::int16_t readHeader(FileContext& ctx) noexcept {
  File& s = ctx.stream;
  if (!s.seek(kSystemTextOffset, File::Whence::Set) ||
      !s.readExact(ctx.header.systemString, kSystemTextSize))
    return RC_BAD_FILE;
  ctx.header.systemString[kSystemTextSize] = '\0';

  std::int32_t layout;
  if (!s.readExact(&layout, 4)) return RC_BAD_FILE;
  if (layout >= 1 && layout <= 3) {
    ctx.header.swapBytes = 0;
  } else {
    layout = swap32(layout, true);
    if (layout < 1 || layout > 3) return RC_BAD_FILE;
    ctx.header.swapBytes = 1;
  }
  ctx.header.layoutCode = layout;

  if (!readInt32(ctx, &ctx.header.nominalCaseSize) || !readInt32(ctx, &ctx.header.compression) ||
      !readInt32(ctx, &ctx.dict.weightIndex) || !readInt32(ctx, &ctx.header.caseCount))
    return RC_BAD_FILE;

  unsigned char bias[8];
  if (!s.readExact(bias, 8)) return RC_BAD_FILE;
  if (!s.readExact(ctx.header.timeStamp, kTimeStampSize)) return RC_BAD_FILE;
  ctx.header.timeStamp[kTimeStampSize] = '\0';
  if (!s.readExact(ctx.header.idString, kFileLabelSize)) return RC_BAD_FILE;
  ctx.header.idString[kFileLabelSize] = '\0';
  unsigned char filler[kHeaderFillerSize];
  if (!s.readExact(filler, kHeaderFillerSize)) return RC_BAD_FILE;
  return RC_OK;
}

std::int16_t readIntInfo(FileContext& ctx) noexcept {
  std::int32_t size, count;
  if (!readFraming(ctx, &size, &count) || size != 4 || count < 8) return RC_BAD_FILE;
  for (int i = 0; i < 8; ++i)
    if (!readInt32(ctx, &ctx.header.intInfo[i])) return RC_BAD_FILE;
  if (!dropBytes(ctx.stream, (static_cast<std::int64_t>(count) - 8) * 4)) return RC_BAD_FILE;
  return RC_OK;
}

std::int16_t readFloatInfo(FileContext& ctx) noexcept {
  std::int32_t size, count;
  if (!readFraming(ctx, &size, &count) || size != 8 || count < 3) return RC_BAD_FILE;
  for (int i = 0; i < 3; ++i) {
    unsigned char raw[8];
    if (!ctx.stream.readExact(raw, 8)) return RC_BAD_FILE;
    copy64(&ctx.header.floatInfo[i], raw, ctx.header.swapBytes != 0);
  }
  if (!dropBytes(ctx.stream, (static_cast<std::int64_t>(count) - 3) * 8)) return RC_BAD_FILE;
  return RC_OK;
}

std::int16_t skipExtension(FileContext& ctx) noexcept {
  std::int32_t size, count;
  if (!readFraming(ctx, &size, &count) || size <= 0 || count <= 0) return RC_BAD_FILE;
  std::int64_t bytes = static_cast<std::int64_t>(size) * static_cast<std::int64_t>(count);
  if (!ctx.stream.seek(bytes, File::Whence::Current)) return RC_READ_FAILED;
  return RC_OK;
}

std::int16_t readTerminatorFiller(FileContext& ctx) noexcept {
  unsigned char filler[4];
  return ctx.stream.readExact(filler, 4) ? RC_OK : RC_BAD_FILE;
}

}  // namespace kova

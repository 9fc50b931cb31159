/*
 * The header and several extension records are read from a stream strictly in file order, so each
 * function depends on the position the previous read left. readHeader comes first: it finds the
 * file's byte order from the layout code and stores it in swapBytes, which callers then pass on as
 * swap. The extension readers start at the element size, check size and count, and on success end
 * just behind the payload.
 */
#include "records/header_reader.h"

#include <cstring>

#include "core/record_io.h"
#include "records/header_layout.h"
#include "core/file_context.h"
#include "kovaio16.h"

namespace kova {
namespace {

// Element size and count of an extension record.
bool readFraming(File& in, bool swap, std::int32_t* size, std::int32_t* count) noexcept {
  return readInt32(in, swap, size) && readInt32(in, swap, count);
}

}  // namespace

std::int16_t readHeader(File& s, HeaderInfo& header, std::int32_t& weightIndex) noexcept {
  // Skips the magic and the first 20 product characters. The 40 characters read from 24 end at 64,
  // where the layout code begins.
  if (!s.seek(kSystemTextOffset, File::Whence::Set) ||
      !s.readExact(header.systemString, kSystemTextSize))
    return RC_BAD_FILE;
  header.systemString[kSystemTextSize] = '\0';

  std::int32_t layout;
  if (!s.readExact(&layout, 4)) return RC_BAD_FILE;
  // The layout code doubles as the byte order mark. A 2 written in the opposite order reads as
  // 0x02000000, far outside 1..3, so the two orders cannot be confused.
  if (layout >= 1 && layout <= 3) {
    header.swapBytes = 0;
  } else {
    layout = swap32(layout, true);
    if (layout < 1 || layout > 3) return RC_BAD_FILE;
    header.swapBytes = 1;
  }
  header.layoutCode = layout;

  const bool swap = header.swapBytes != 0;
  if (!readInt32(s, swap, &header.nominalCaseSize) || !readInt32(s, swap, &header.compression) ||
      !readInt32(s, swap, &weightIndex) || !readInt32(s, swap, &header.caseCount))
    return RC_BAD_FILE;

  unsigned char bias[8];
  // The bias is read only to move the stream from 84 to the time stamp at 92.
  if (!s.readExact(bias, 8)) return RC_BAD_FILE;
  if (!s.readExact(header.timeStamp, kTimeStampSize)) return RC_BAD_FILE;
  header.timeStamp[kTimeStampSize] = '\0';
  if (!s.readExact(header.idString, kFileLabelSize)) return RC_BAD_FILE;
  header.idString[kFileLabelSize] = '\0';
  unsigned char filler[kHeaderFillerSize];
  if (!s.readExact(filler, kHeaderFillerSize)) return RC_BAD_FILE;
  return RC_OK;
}

std::int16_t readIntInfo(File& in, bool swap, HeaderInfo& header) noexcept {
  std::int32_t size, count;
  // Requiring at least 8 values fills intInfo completely and keeps the number of bytes dropped
  // below from going negative.
  if (!readFraming(in, swap, &size, &count) || size != 4 || count < 8) return RC_BAD_FILE;
  for (int i = 0; i < 8; ++i)
    if (!readInt32(in, swap, &header.intInfo[i])) return RC_BAD_FILE;
  // Widened before the arithmetic, since a large count times 4 exceeds 32 bits. A count of 10
  // drops 8 bytes.
  if (!dropBytes(in, (static_cast<std::int64_t>(count) - 8) * 4)) return RC_BAD_FILE;
  return RC_OK;
}

std::int16_t readFloatInfo(File& in, bool swap, HeaderInfo& header) noexcept {
  std::int32_t size, count;
  if (!readFraming(in, swap, &size, &count) || size != 8 || count < 3) return RC_BAD_FILE;
  for (int i = 0; i < 3; ++i) {
    unsigned char raw[8];
    if (!in.readExact(raw, 8)) return RC_BAD_FILE;
    copy64(&header.floatInfo[i], raw, swap);
  }
  if (!dropBytes(in, (static_cast<std::int64_t>(count) - 3) * 8)) return RC_BAD_FILE;
  return RC_OK;
}

std::int16_t skipExtension(File& in, bool swap) noexcept {
  std::int32_t size, count;
  if (!readFraming(in, swap, &size, &count) || size <= 0 || count <= 0) return RC_BAD_FILE;
  std::int64_t bytes = static_cast<std::int64_t>(size) * static_cast<std::int64_t>(count);
  if (!in.seek(bytes, File::Whence::Current)) return RC_READ_FAILED;
  return RC_OK;
}

std::int16_t readCaseCount64Place(File& in, bool swap, HeaderInfo& header) noexcept {
  // Taken before the framing is read, so it is the offset of the element size. With at = 200, size
  // and count end at 208, the first value at 216, and the number of cases lies at 216.
  const std::int64_t at = in.tell();
  std::int32_t size, count;
  if (!readFraming(in, swap, &size, &count) || size <= 0 || count <= 0) return RC_BAD_FILE;
  // Behind the framing: the first value (always 1), then the number of cases.
  if (size == 8 && count == 2 && at >= 0) header.caseCount64Offset = at + 8 + 8;
  std::int64_t bytes = static_cast<std::int64_t>(size) * static_cast<std::int64_t>(count);
  // Runs whatever the shape of the record: one without two 8-byte values is skipped too, but
  // leaves caseCount64Offset unchanged.
  if (!in.seek(bytes, File::Whence::Current)) return RC_READ_FAILED;
  return RC_OK;
}

std::int16_t readTerminatorFiller(File& in) noexcept {
  unsigned char filler[4];
  return in.readExact(filler, 4) ? RC_OK : RC_BAD_FILE;
}

}  // namespace kova

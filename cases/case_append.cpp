#include "cases/case_append.h"

#include <cstring>

#include "cases/byte_code.h"
#include "core/file_context.h"
#include "kovaio16.h"

namespace kova {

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
    std::int64_t values = 0;
    ctx.writer.controlCount = 0;
    ctx.writer.pendingCount = 0;
    for (;;) {
      unsigned char block[8];
      std::size_t got = s.read(block, 8);
      if (got != 8) {
        // No whole block: the data ends here (stray bytes are overwritten by
        // the next write), unless the read itself failed.
        if (!atEndOfFile(s)) return RC_READ_FAILED;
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
      if (items > 0 && !s.readExact(data, static_cast<std::size_t>(items) * 8)) return RC_READ_FAILED;
      values += codes + items;
      if (end < 0) {
        pos += 8 * (static_cast<std::int64_t>(items) + 1);
      } else {
        std::memcpy(ctx.writer.controlBlock, block, 8);
        ctx.writer.controlCount = static_cast<std::int16_t>(end);
        std::memcpy(ctx.writer.pendingData, data, static_cast<std::size_t>(items) * 8);
        ctx.writer.pendingCount = static_cast<std::int16_t>(items);
      }
      cases += values / caseSlots;
      values %= caseSlots;
      if (end >= 0) break;
    }
    remainder = values;
  } else {
    if (!s.seek(0, File::Whence::End)) return RC_READ_FAILED;
    pos = s.tell();
    if (pos < start) return RC_READ_FAILED;
    cases = (pos - start) / (caseSlots * 8);
    remainder = (pos - start) % (caseSlots * 8);
  }

  if (remainder != 0) return RC_READ_FAILED;
  if (cases > INT32_MAX) return RC_APPEND_INCOMPATIBLE;
  ctx.header.caseCount = static_cast<std::int32_t>(cases);
  if (!s.seek(pos, File::Whence::Set)) return RC_READ_FAILED;
  return RC_OK;
}

}  // namespace kova

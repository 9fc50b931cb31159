// Appending cases to a file whose cases are in zlib blocks (compression 2).
//
// While the append handle is open the case writer writes plain byte code
// into the file behind the old end (ztrailer_ofs + ztrailer_len) and a
// margin, continuing the byte-code stream at the offset where its last
// partly filled control block (or its end) stands. Nothing before the old
// end changes, so a crash leaves the old file, with bytes behind it that a
// reader skips. At close the last block is inflated again and continued with
// that byte code into new blocks, written from the old end on (over the
// margin and the byte code already compressed), the trailer behind them;
// the file is cut behind the trailer, and only then the data header is
// switched to the new trailer. The old last block and the old trailer stay
// as a gap between the blocks kept and the new ones.
#ifndef KOVA_CASES_ZLIB_APPEND_H
#define KOVA_CASES_ZLIB_APPEND_H

#include <cstdint>

#include "cases/zlib_layout.h"

namespace kova {

struct FileContext;

struct ZlibAppend {
  ZlibLayout layout;             // as the open found it
  std::int64_t oldEnd = 0;       // ztrailer_ofs + ztrailer_len
  std::int64_t rawStart = 0;     // where the byte code of the append begins in the file
  std::int64_t continueAt = 0;   // its offset in the byte-code stream
};

// For an append open, with ctx.reader.source reading the blocks of layout:
// counts the cases, restores a partly filled control block and positions
// the stream where the case writer starts. Statuses of scanZlibAppend, and
// RC_READ_FAILED when the stream cannot be positioned, RC_OUT_OF_MEMORY.
std::int16_t beginZlibAppend(FileContext& ctx, const ZlibLayout& layout) noexcept;

// At the close of an append handle (after the case writer finished, dataOk
// telling whether all its byte code reached the file): writes the new
// blocks, the trailer and the data header as described above. On any
// failure the file is cut back to the old end and is the old file again.
// RC_OK or RC_WRITE_FAILED (also when memory ran out).
std::int16_t finishZlibAppend(FileContext& ctx, bool dataOk) noexcept;

void releaseZlibAppend(ZlibAppend* a) noexcept;

}  // namespace kova

#endif

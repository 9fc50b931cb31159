#include "cases/zlib_append.h"

#include <algorithm>
#include <new>
#include <vector>

#include "cases/byte_source.h"
#include "cases/case_append.h"
#include "cases/zlib_block_writer.h"
#include "core/file_context.h"
#include "kovaio16.h"
#include "platform/memory.h"

namespace kova {
namespace {

// Room left between the old end and the byte code of the append: the last
// block re-inflated may have to be written whole before any of that byte
// code has been read, and each compressed block may come out a little
// larger than its input.
std::int64_t marginFor(std::int32_t blockSize) noexcept {
  return static_cast<std::int64_t>(blockSize) + (1 << 20);
}

// An upper bound of a compressed block of n bytes.
std::int64_t compressedBound(std::int64_t n) noexcept { return n + n / 1000 + 1024; }

std::int16_t compressAppended(FileContext& ctx, ZlibAppend& a) {
  File& f = ctx.stream;
  const std::int64_t rawEnd = f.tell();
  if (rawEnd < a.rawStart) return RC_WRITE_FAILED;
  ZlibBlockWriter w;
  ZlibResult r = w.resume(f, a.layout, a.oldEnd, a.continueAt);
  if (!r.ok()) return r.status == RC_OUT_OF_MEMORY ? RC_OUT_OF_MEMORY : RC_WRITE_FAILED;
  const std::size_t kept = w.entries().size();
  const std::int64_t block = a.layout.trailer.blockSize;
  std::vector<unsigned char> buf(static_cast<std::size_t>(std::min<std::int64_t>(block, 1 << 20)));
  std::int64_t at = a.rawStart;
  while (at < rawEnd) {
    const std::vector<ZlibEntry>& e = w.entries();
    const std::int64_t blockStart = e.empty() ? a.layout.dataStart : e.back().uncompressedOfs + e.back().uncompressedSize;
    const std::int64_t room = block - (w.position() - blockStart);
    const std::int64_t n = std::min({room, static_cast<std::int64_t>(buf.size()), rawEnd - at});
    if (!f.seek(at, File::Whence::Set) || !f.readExact(buf.data(), static_cast<std::size_t>(n)))
      return RC_WRITE_FAILED;
    at += n;
    if (n == room) {
      // This piece completes a block, which is written now: it must not
      // reach byte code not read yet.
      const std::int64_t writeEnd =
          e.size() > kept ? e.back().compressedOfs + e.back().compressedSize : a.oldEnd;
      if (writeEnd + compressedBound(block) > at) return RC_WRITE_FAILED;
    }
    r = w.write(buf.data(), static_cast<std::size_t>(n));
    if (!r.ok()) return r.status == RC_OUT_OF_MEMORY ? RC_OUT_OF_MEMORY : RC_WRITE_FAILED;
  }
  ZlibHeader header;
  r = w.finish(header);
  if (!r.ok()) return r.status == RC_OUT_OF_MEMORY ? RC_OUT_OF_MEMORY : RC_WRITE_FAILED;
  if (!f.truncate(header.ztrailerOfs + header.ztrailerLen)) return RC_WRITE_FAILED;
  // The switch: from here on the file is the new one.
  if (!writeZlibHeader(f, a.layout.dataStart, header, false).ok() || !f.flush()) {
    // What reached the file is not known: the old header goes back before
    // the file is cut back to the old end.
    writeZlibHeader(f, a.layout.dataStart, a.layout.header, false);
    f.flush();
    return RC_WRITE_FAILED;
  }
  return RC_OK;
}

}  // namespace

std::int16_t beginZlibAppend(FileContext& ctx, const ZlibLayout& layout) noexcept {
  if (ctx.reader.source == nullptr) return RC_CASE_DATA_CORRUPT;
  ZlibAppend* a = create<ZlibAppend>();
  if (a == nullptr) return RC_OUT_OF_MEMORY;
  releaseZlibAppend(ctx.reader.zlibAppend);
  ctx.reader.zlibAppend = a;
  try {
    a->layout = layout;
  } catch (...) {
    return RC_OUT_OF_MEMORY;
  }
  a->oldEnd = layout.header.ztrailerOfs + layout.header.ztrailerLen;
  a->rawStart = a->oldEnd + marginFor(layout.trailer.blockSize);
  std::int16_t rc = scanZlibAppend(ctx, *ctx.reader.source, &a->continueAt);
  if (rc != RC_OK) return rc;
  if (!ctx.stream.seek(a->rawStart, File::Whence::Set)) return RC_READ_FAILED;
  return RC_OK;
}

std::int16_t finishZlibAppend(FileContext& ctx, bool dataOk) noexcept {
  ZlibAppend* a = ctx.reader.zlibAppend;
  if (a == nullptr) return RC_WRITE_FAILED;
  std::int16_t rc = dataOk ? RC_OK : RC_WRITE_FAILED;
  if (rc == RC_OK) {
    try {
      rc = compressAppended(ctx, *a);
    } catch (...) {
      rc = RC_OUT_OF_MEMORY;
    }
  }
  if (rc == RC_OK) return RC_OK;
  ctx.stream.truncate(a->oldEnd);
  return RC_WRITE_FAILED;  // the one failure status of a close
}

void releaseZlibAppend(ZlibAppend* a) noexcept { destroy(a); }

}  // namespace kova

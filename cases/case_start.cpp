#include "cases/case_start.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

#include "cases/block_scan.h"
#include "cases/byte_code.h"
#include "cases/byte_source.h"
#include "cases/case_decoder.h"
#include "cases/case_reader.h"
#include "cases/zlib_block_reader.h"
#include "cases/zlib_layout.h"
#include "core/file_context.h"
#include "kovaio16.h"
#include "platform/file.h"

namespace kova {
namespace {

// Byte code read at once by the scan.
constexpr std::size_t kScanChunk = 1 << 20;

std::int16_t scanUncompressed(FileContext& ctx, std::int64_t every, std::vector<CaseStart>* starts,
                              std::int64_t* caseCount, std::string* message) {
  const std::int64_t caseBytes = static_cast<std::int64_t>(ctx.dict.caseSize) * 8;
  const std::int64_t size = streamSize(ctx.stream);
  if (size < 0 || caseBytes <= 0) return RC_READ_FAILED;
  const std::int64_t data = size > ctx.dataStart ? size - ctx.dataStart : 0;
  // Less than one slot behind the last whole case is the end of the data;
  // more is a case cut short, which a read fails on.
  if (data % caseBytes >= 8) {
    *message = "the data end inside case " + std::to_string(data / caseBytes);
    return RC_READ_FAILED;
  }
  const std::int64_t n = data / caseBytes;
  for (std::int64_t k = 0; k < n; k += every) starts->push_back(CaseStart{ctx.dataStart + k * caseBytes, k});
  *caseCount = n;
  return RC_OK;
}

std::int16_t scanCompressed(FileContext& ctx, std::int64_t every, std::vector<CaseStart>* starts,
                            std::int64_t* caseCount, std::string* message) {
  ByteSource* source = ctx.reader.source;
  CaseDecoder* decoder = ctx.reader.decoder;
  if (source == nullptr || decoder == nullptr) return RC_CASE_DATA_CORRUPT;
  // The decoder finds the source elsewhere from now on and seeks it again.
  decoder->streamPos = -1;
  if (!source->seek(ctx.dataStart)) return source->failed() ? source->status() : RC_READ_FAILED;
  std::vector<unsigned char> buf(kScanChunk);
  std::vector<CaseBoundary> found;
  ScanState state = scanStart(ctx.dataStart, 0);
  std::size_t held = 0;  // bytes at buf[0] not yet scanned (part of a block)
  bool ended = false;
  for (;;) {
    const std::size_t got = source->read(buf.data() + held, buf.size() - held);
    if (got == 0 && source->failed()) return source->status();
    const std::size_t len = held + got;
    const ScanRun r = scanBlocks(buf.data(), len, ctx.dict.caseSize, every, state, &found);
    for (const CaseBoundary& b : found) starts->push_back(CaseStart{b.blockOffset + b.code, b.caseNumber});
    found.clear();
    if (r.stop == kScanEnd) {
      ended = true;
      break;
    }
    held = len - r.consumed;
    if (got == 0) break;  // the end of the stream
    std::memmove(buf.data(), buf.data() + r.consumed, held);
    if (held == buf.size()) buf.resize(buf.size() * 2);  // cannot happen: a block is at most 72 bytes
  }
  // A read stops at the end code, or at the end of the stream when fewer
  // than 8 bytes are left between cases; anywhere else it fails.
  if (state.slotInCase != 0 || (!ended && held >= 8)) {
    *message = "the data end inside case " + std::to_string(state.caseNumber);
    return RC_READ_FAILED;
  }
  *caseCount = state.caseNumber;
  return RC_OK;
}

// The zlib blocks are inflated on up to this many threads at once (each
// holds one inflated block, at most about 4 MB), then scanned in order.
constexpr unsigned kInflateThreads = 8;
constexpr std::int64_t kRoundBytes = std::int64_t{64} << 20;

std::int16_t scanZlib(FileContext& ctx, std::int64_t every, std::vector<CaseStart>* starts,
                      std::int64_t* caseCount, std::string* message) {
  if (ctx.reader.decoder != nullptr) ctx.reader.decoder->streamPos = -1;
  const std::int64_t size = streamSize(ctx.stream);
  if (size < 0) return RC_READ_FAILED;
  // The layout as the open accepted it (its source keeps its entries to
  // itself); the blocks are read here through the file, which the source
  // seeks again before its next read.
  ZlibCheckOptions options;
  options.allowGaps = true;
  options.allowTrailingBytes = true;
  ZlibLayout layout;
  const ZlibResult lr = readZlibLayout(ctx.stream, ctx.dataStart, size, ctx.header.swapBytes != 0, options, layout);
  if (!lr.ok()) {
    *message = lr.message;
    return lr.status;
  }
  const std::vector<ZlibEntry>& entries = layout.trailer.entries;
  unsigned threads = std::thread::hardware_concurrency();
  if (threads == 0) threads = 1;
  if (threads > kInflateThreads) threads = kInflateThreads;
  std::vector<std::vector<unsigned char>> comp(threads), data(threads);
  std::vector<std::string> why(threads);
  std::vector<char> ok(threads, 0);
  std::vector<unsigned char> buf;  // bytes not yet scanned, then the next block
  std::vector<CaseBoundary> found;
  ScanState state = scanStart(ctx.dataStart, 0);
  std::int64_t expected = ctx.dataStart;
  bool ended = false;
  for (std::size_t first = 0, count = 0; first < entries.size() && !ended; first += count) {
    // A round holds up to `threads` blocks and, beyond its first, no more
    // than kRoundBytes inflated: as much memory as the reader's own block
    // would take, or a bounded multiple of it.
    std::int64_t bytes = entries[first].uncompressedSize;
    count = 1;
    while (count < threads && first + count < entries.size() &&
           bytes + entries[first + count].uncompressedSize <= kRoundBytes)
      bytes += entries[first + count++].uncompressedSize;
    for (std::size_t j = 0; j < count; ++j) {
      const ZlibEntry& e = entries[first + j];
      const std::string where = "zlib block " + std::to_string(first + j) + ": ";
      if (e.uncompressedOfs != expected || !zlibSizesPlausible(e.compressedSize, e.uncompressedSize)) {
        *message = where + "its sizes or offsets do not follow the blocks before it";
        return RC_CASE_DATA_CORRUPT;
      }
      expected += e.uncompressedSize;
      comp[j].resize(static_cast<std::size_t>(e.compressedSize));
      data[j].resize(static_cast<std::size_t>(e.uncompressedSize));
      if (!ctx.stream.seek(e.compressedOfs, File::Whence::Set) || !ctx.stream.readExact(comp[j].data(), comp[j].size())) {
        *message = where + "cannot be read";
        return RC_READ_FAILED;
      }
    }
    auto inflateOne = [&](std::size_t j) noexcept {
      ok[j] = inflateZlibBlock(comp[j].data(), comp[j].size(), data[j].data(), data[j].size(), why[j]) ? 1 : 0;
    };
    std::vector<std::thread> running;
    for (std::size_t j = 1; j < count; ++j) {
      try {
        running.emplace_back(inflateOne, j);
      } catch (const std::system_error&) {
        inflateOne(j);  // no thread to be had: here
      }
    }
    inflateOne(0);
    for (std::thread& t : running) t.join();
    for (std::size_t j = 0; j < count && !ended; ++j) {
      if (!ok[j]) {
        *message = "zlib block " + std::to_string(first + j) + ": " + why[j];
        return RC_CASE_DATA_CORRUPT;
      }
      buf.insert(buf.end(), data[j].begin(), data[j].end());
      const ScanRun r = scanBlocks(buf.data(), buf.size(), ctx.dict.caseSize, every, state, &found);
      for (const CaseBoundary& b : found) starts->push_back(CaseStart{b.blockOffset + b.code, b.caseNumber});
      found.clear();
      if (r.stop == kScanEnd) ended = true;
      buf.erase(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(r.consumed));
    }
  }
  if (state.slotInCase != 0 || (!ended && buf.size() >= 8)) {
    *message = "the data end inside case " + std::to_string(state.caseNumber);
    return RC_READ_FAILED;
  }
  *caseCount = state.caseNumber;
  return RC_OK;
}

}  // namespace

std::int16_t scanCaseStarts(FileContext& ctx, std::int64_t every, std::vector<CaseStart>* starts,
                            std::int64_t* caseCount, std::string* message) noexcept {
  try {
    starts->clear();
    message->clear();
    *caseCount = 0;
    if (every < 1) return RC_BAD_FILE;
    const std::int16_t rc = ctx.header.compression == 0   ? scanUncompressed(ctx, every, starts, caseCount, message)
                            : ctx.header.compression == 2 ? scanZlib(ctx, every, starts, caseCount, message)
                                                          : scanCompressed(ctx, every, starts, caseCount, message);
    if (rc != RC_OK) {
      starts->clear();
      *caseCount = 0;
    }
    return rc;
  } catch (const std::bad_alloc&) {
    starts->clear();
    return RC_OUT_OF_MEMORY;
  } catch (const std::exception&) {
    starts->clear();
    return RC_READ_FAILED;
  }
}

std::int16_t startCasesAt(FileContext& ctx, std::int64_t offset, std::int64_t caseNumber) noexcept {
  if (caseNumber < 0 || caseNumber > INT32_MAX || offset < ctx.dataStart) return RC_BAD_FILE;
  if (ctx.header.compression == 0) {
    const std::int64_t caseBytes = static_cast<std::int64_t>(ctx.dict.caseSize) * 8;
    if (caseBytes <= 0 || offset != ctx.dataStart + caseNumber * caseBytes) return RC_BAD_FILE;
    const std::int64_t size = streamSize(ctx.stream);
    if (size < 0 || offset + caseBytes > size) return RC_BAD_FILE;
    if (!ctx.stream.seek(offset, File::Whence::Set)) return RC_BAD_FILE;
  } else {
    CaseDecoder* dp = ctx.reader.decoder;
    if (dp == nullptr) return RC_CASE_DATA_CORRUPT;
    CaseDecoder& d = *dp;
    const std::int64_t end = ctx.reader.source != nullptr ? ctx.reader.source->end() : -1;
    if (end >= 0 && offset >= end) return RC_BAD_FILE;
    const int code = static_cast<int>((offset - ctx.dataStart) % kCodesPerBlock);
    // The decoder is put back as it was when the place proves bad; the
    // source will have moved, so it seeks again.
    const CaseDecoder saved = d;
    d.dataStart = ctx.dataStart;
    // Reads the block and uses its codes up to the case's first one, which
    // checks that block, the items before that code, and no end before it.
    int status = seekDecoder(d, offset);
    if (status == kDecodeOk && d.block[code] == kCodeFiller) status = kDecodeRestore;
    if (status != kDecodeOk) {
      d = saved;
      d.streamPos = -1;
      return status == kDecodeEnd || status == kDecodeRestore ? RC_BAD_FILE : decodeStatusToRc(status);
    }
    if (code > 0) {
      // The state behind the code before the case's first (same block).
      status = seekDecoder(d, offset - 1);
      if (status != kDecodeOk) {
        d = saved;
        d.streamPos = -1;
        return decodeStatusToRc(status);
      }
    } else {
      // A case starting a block: the state before that block has no decoder
      // position of its own (the code before is in a block whose offset is
      // not known), so the decoder's data start moves there and it is
      // rewound; leaveCasesStart undoes that.
      d.dataStart = offset;
      rewindDecoder(d);
    }
    releaseSeekState(ctx.reader.seekState);
    ctx.reader.seekState = nullptr;
  }
  ctx.currentCase = static_cast<std::int32_t>(caseNumber);
  ctx.reader.caseMisplaced = 0;
  ctx.reader.caseLoaded = 0;
  return RC_OK;
}

void leaveCasesStart(FileContext& ctx) noexcept {
  CaseDecoder* d = ctx.reader.decoder;
  if (ctx.header.compression == 0 || d == nullptr || d->dataStart == ctx.dataStart) return;
  d->dataStart = ctx.dataStart;
  rewindDecoder(*d);
  releaseSeekState(ctx.reader.seekState);
  ctx.reader.seekState = nullptr;
  ctx.reader.caseMisplaced = 1;
}

}  // namespace kova

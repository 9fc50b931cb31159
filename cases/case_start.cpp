#include "cases/case_start.h"

#include <cstring>
#include <new>

#include "cases/block_scan.h"
#include "cases/byte_code.h"
#include "cases/byte_source.h"
#include "cases/case_decoder.h"
#include "cases/case_reader.h"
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

}  // namespace

std::int16_t scanCaseStarts(FileContext& ctx, std::int64_t every, std::vector<CaseStart>* starts,
                            std::int64_t* caseCount, std::string* message) noexcept {
  try {
    starts->clear();
    message->clear();
    *caseCount = 0;
    if (every < 1) return RC_BAD_FILE;
    const std::int16_t rc = ctx.header.compression == 0 ? scanUncompressed(ctx, every, starts, caseCount, message)
                                                        : scanCompressed(ctx, every, starts, caseCount, message);
    if (rc != RC_OK) {
      starts->clear();
      *caseCount = 0;
    }
    return rc;
  } catch (const std::bad_alloc&) {
    starts->clear();
    return RC_OUT_OF_MEMORY;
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

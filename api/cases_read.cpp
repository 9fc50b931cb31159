// Reading cases: KOVAREADCASERECORD, KOVAWHOLECASEIN, KOVASEEKNEXTCASE,
// KOVAGETNUMBEROFCASES, KOVAGETESTIMATEDNOFCASES.
#include <cstring>

#include "cases/case_decoder.h"
#include "cases/case_reader.h"
#include "core/constants.h"
#include "core/byte_order.h"
#include "core/api_guard.h"

namespace kova {
namespace {

std::int16_t mapDecodeStatus(int status) noexcept {
  switch (status) {
    case kDecodeOk: return RC_OK;
    case kDecodeEnd: return RC_W_END_OF_DATA;
    case kDecodeFailed: return RC_READ_FAILED;
    default: return RC_CASE_DATA_CORRUPT;
  }
}

// Brings a case read from the file into machine form: numbers in machine
// byte order, the file's system-missing value replaced by ours. The slot
// kinds come from the first byte of each slot of the slot-kind map (a blank
// for a string slot).
void translateCase(FileContext& ctx) noexcept {
  const std::uint64_t machine = kSysmisBits;
  unsigned char fileSysmis[8];
  std::memcpy(fileSysmis, &ctx.header.sysmisValue, 8);
  const bool swap = ctx.header.swapBytes != 0;
  const bool foreign = std::memcmp(fileSysmis, &machine, 8) != 0;
  if (!swap && !foreign) return;
  const bool compressed = ctx.header.compression != 0;
  for (std::size_t s = 0; s < ctx.dict.caseSize; ++s) {
    unsigned char* slot = ctx.caseBuffer + s * 8;
    const bool numeric = ctx.reader.slotKinds[s * 8] != 0x20;
    if (numeric) {
      if (swap && !compressed) swap64InPlace(slot);
      if (std::memcmp(slot, fileSysmis, 8) == 0) std::memcpy(slot, &machine, 8);
    } else if (swap && compressed) {
      swap64InPlace(slot);  // undoes the reversal the decoder gave a data item
    }
  }
}

// Whether s stands at (or behind) the end of its file; false when that
// cannot be found out.
bool atEndOfData(File& s) noexcept {
  std::int64_t pos = s.tell();
  if (pos < 0 || !s.seek(0, File::Whence::End)) return false;
  std::int64_t size = s.tell();
  bool back = s.seek(pos, File::Whence::Set);
  return back && size >= 0 && pos >= size;
}

// Offset of uncompressed case k.
std::int64_t caseOffset(const FileContext& ctx, std::int32_t k) noexcept {
  return ctx.dataStart + static_cast<std::int64_t>(k) * ctx.dict.caseSize * 8;
}

// Builds the case index of a compressed file for a jump, the number of cases
// taken from the header, an earlier estimate or a count. RC_OK,
// RC_READ_FAILED (counting failed) or RC_OUT_OF_MEMORY.
std::int16_t buildIndexForJump(FileContext& ctx) noexcept {
  std::int32_t n = ctx.header.caseCount;
  if (n < 0) n = ctx.reader.estimatedCases;
  if (n < 0) {
    if (ctx.reader.decoder == nullptr || countOrEstimateCases(*ctx.reader.decoder, ctx.dict.caseSize, &n) != kDecodeOk)
      return RC_READ_FAILED;
    ctx.reader.estimatedCases = n;
  }
  return buildCaseIndex(ctx, n) == RC_OK ? RC_OK : RC_OUT_OF_MEMORY;
}

// After a failed seek, or an uncompressed read that failed or met the end:
// puts the stream (uncompressed) at case currentCase, or builds the case
// index that will find it (compressed). A negative case number has no place
// in the data.
std::int16_t placeMisplacedCase(FileContext& ctx) noexcept {
  if (ctx.header.compression != 0) {
    if (ctx.reader.seekState == nullptr) {
      std::int16_t rc = buildIndexForJump(ctx);
      if (rc != RC_OK) return rc;
    }
  } else {
    if (ctx.currentCase < 0) return RC_CASE_DATA_CORRUPT;
    if (!ctx.stream.seek(caseOffset(ctx, ctx.currentCase), File::Whence::Set)) return RC_READ_FAILED;
  }
  ctx.reader.caseMisplaced = 0;
  return RC_OK;
}

std::int16_t readCase(FileContext& ctx) noexcept {
  ctx.reader.caseLoaded = 0;
  std::int16_t rc;
  if (ctx.reader.caseMisplaced != 0 && (rc = placeMisplacedCase(ctx)) != RC_OK) return rc;
  if (ctx.header.compression != 0) {
    if (ctx.reader.decoder == nullptr) return RC_CASE_DATA_CORRUPT;
    if (ctx.reader.seekState != nullptr)
      rc = readIndexedCase(*ctx.reader.seekState, ctx.currentCase, ctx.caseBuffer);
    else
      rc = mapDecodeStatus(decodeCase(*ctx.reader.decoder, ctx.caseBuffer, ctx.dict.caseSize));
  } else {
    const std::size_t bytes = static_cast<std::size_t>(ctx.dict.caseSize) * 8;
    const std::size_t got = ctx.stream.read(ctx.caseBuffer, bytes);
    // The case is read in 8-byte slots: no whole slot read is the end of the
    // data only at the end of the file (a read that failed before it is a
    // failure, not the end); some slots but not all are a case cut short.
    rc = got == bytes ? RC_OK : got < 8 && atEndOfData(ctx.stream) ? RC_W_END_OF_DATA : RC_READ_FAILED;
    // Whatever part of the case was read, the next read starts at its
    // first slot again.
    if (rc != RC_OK) ctx.reader.caseMisplaced = 1;
  }
  if (rc != RC_OK) return rc;
  translateCase(ctx);
  ctx.reader.caseLoaded = 1;
  ++ctx.currentCase;
  return RC_OK;
}

// Size of the file behind s, keeping the position; -1 on failure.
std::int64_t streamSize(File& s) noexcept {
  std::int64_t pos = s.tell();
  if (pos < 0 || !s.seek(0, File::Whence::End)) return -1;
  std::int64_t size = s.tell();
  if (!s.seek(pos, File::Whence::Set)) return -1;
  return size;
}

std::int16_t estimateCases(FileContext& ctx, std::int32_t* out) noexcept {
  if (ctx.header.caseCount >= 0) {
    *out = ctx.header.caseCount;
  } else if (ctx.reader.estimatedCases >= 0) {
    *out = ctx.reader.estimatedCases;
  } else if (ctx.header.compression == 0) {
    std::int64_t size = streamSize(ctx.stream);
    if (size < 0) return RC_READ_FAILED;
    std::int64_t n = size > ctx.dataStart
                         ? (size - ctx.dataStart) / (static_cast<std::int64_t>(ctx.dict.caseSize) * 8)
                         : 0;
    *out = n > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(n);
  } else {
    if (ctx.reader.decoder == nullptr) return RC_READ_FAILED;
    if (countOrEstimateCases(*ctx.reader.decoder, ctx.dict.caseSize, out) != kDecodeOk) return RC_READ_FAILED;
  }
  ctx.reader.estimatedCases = *out;
  return RC_OK;
}

// A seek that fails leaves caseMisplaced set: the next read then finds the
// case itself or fails, and never hands out the case the stream or the
// decoder happens to stand at. A seek to currentCase changes nothing, so it
// leaves a misplaced case misplaced.
std::int16_t seekCase(FileContext& ctx, std::int32_t k) noexcept {
  if (k == ctx.currentCase) return RC_OK;
  std::int16_t rc = RC_OK;
  if (ctx.header.compression == 0) {
    // A negative case number would land inside the dictionary and read it
    // as a case: it is a failed seek.
    if (k < 0 || !ctx.stream.seek(caseOffset(ctx, k), File::Whence::Set)) rc = RC_BAD_FILE;
  } else if (ctx.reader.seekState == nullptr) {
    rc = buildIndexForJump(ctx);
  }
  ctx.currentCase = k;
  ctx.reader.caseMisplaced = rc != RC_OK ? 1 : 0;
  return rc;
}

}  // namespace
}  // namespace kova

using namespace kova;

extern "C" {

int16_t KOVAREADCASERECORD(int16_t handle) {
  return withContext(handle, Group::C, [](FileContext& ctx) { return readCase(ctx); });
}

int16_t KOVAWHOLECASEIN(int16_t handle, void* caseImage) {
  return withContext(handle, Group::C, [&](FileContext& ctx) -> std::int16_t {
    std::int16_t rc = readCase(ctx);
    if (rc != RC_OK) return rc;
    std::memcpy(caseImage, ctx.caseBuffer, static_cast<std::size_t>(ctx.dict.caseSize) * 8);
    return RC_OK;
  });
}

int16_t KOVASEEKNEXTCASE(int16_t handle, int32_t caseNumber) {
  return withContext(handle, Group::C, [&](FileContext& ctx) { return seekCase(ctx, caseNumber); });
}

int16_t KOVAGETNUMBEROFCASES(int16_t handle, int32_t* caseCount) {
  *caseCount = 0;
  return withContext(handle, Group::E, [&](FileContext& ctx) -> std::int16_t {
    if (ctx.mode == kModeRead || ctx.mode == kModeAppend) *caseCount = ctx.header.caseCount;
    return RC_OK;
  });
}

int16_t KOVAGETESTIMATEDNOFCASES(int16_t handle, int32_t* caseCount) {
  return withContext(handle, Group::C, [&](FileContext& ctx) -> std::int16_t {
    std::int32_t n = 0;
    std::int16_t rc = estimateCases(ctx, &n);
    *caseCount = rc == RC_OK ? n : 0;
    return rc;
  });
}

}  // extern "C"

#include "cases/case_reader.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#include "cases/block_scan.h"
#include "cases/byte_source.h"
#include "cases/case_count.h"
#include "cases/case_decoder.h"
#include "cases/tail_scan.h"
#include "cases/zlib_append.h"
#include "core/byte_order.h"
#include "core/constants.h"
#include "core/file_context.h"
#include "kovaio16.h"
#include "platform/memory.h"

namespace kova {

void fillSlotKindMap(const Dictionary& dict, unsigned char* image) noexcept {
  std::size_t at = 0;
  for (const VarEntry* v = dict.vars.firstVar; v != nullptr; v = v->next) {
    const std::size_t n = static_cast<std::size_t>(slotCount(v->varType)) * 8;
    std::memset(image + at, v->varType == 0 ? 0xFF : ' ', n);
    at += n;
  }
}

CaseReaderState::~CaseReaderState() {
  freeBlock(slotKinds);
  releaseSeekState(seekState);
  releaseDecoder(decoder);
  destroy(source);
  releaseZlibAppend(zlibAppend);
}

namespace {

CaseIndexPage* newPage(std::int16_t step, std::int64_t firstCase, std::int64_t span) noexcept {
  std::size_t bytes = sizeof(CaseIndexPage) + (static_cast<std::size_t>(step) - 1) * sizeof(std::int64_t);
  void* block = allocBlock(bytes);
  if (block == nullptr) return nullptr;
  CaseIndexPage* page = new (block) CaseIndexPage;
  page->firstCase = firstCase;
  page->lastCase = firstCase + span - 1;
  for (int j = 0; j < step; ++j) page->entries[j] = kNoPosition;
  return page;
}

void freePage(CaseIndexPage* page) noexcept {
  if (page == nullptr) return;
  page->~CaseIndexPage();
  freeBlock(page);
}

bool covers(const CaseIndexPage* page, std::int64_t a) noexcept {
  return a >= page->firstCase && a <= page->lastCase;
}

// The coarse entry for case a (a multiple of step), kNoPosition when its
// page does not exist yet.
std::int64_t coarseEntry(const SeekState& ix, std::int64_t a) noexcept {
  const CaseIndexPage* page = ix.currentPage;
  while (page != nullptr && a > page->lastCase) page = page->nextPage;
  while (page != nullptr && a < page->firstCase) page = page->prevPage;
  if (page == nullptr) return kNoPosition;
  return page->entries[(a - page->firstCase) / ix.step];
}

// Notes that case a begins at decoder position p.
std::int16_t recordCasePosition(SeekState& ix, std::int64_t a, std::int64_t p, bool fine) noexcept {
  if (a < 0) return RC_CASE_DATA_CORRUPT;
  const std::int64_t d = ix.step;
  if (a > ix.highestCase && a < ix.tailFirst) {
    ix.highestCase = a;
    ix.highestPos = p;
  }
  if (a % d == 0) {
    CaseIndexPage* page = ix.currentPage;
    while (a > page->lastCase) {
      if (page->nextPage == nullptr) {
        CaseIndexPage* added = newPage(ix.step, page->lastCase + 1, d * d);
        if (added == nullptr) return RC_OUT_OF_MEMORY;
        added->prevPage = page;
        page->nextPage = added;
      }
      page = page->nextPage;
    }
    while (a < page->firstCase) {
      if (page->prevPage == nullptr) return RC_CASE_DATA_CORRUPT;
      page = page->prevPage;
    }
    ix.currentPage = page;
    page->entries[(a - page->firstCase) / d] = p;
  }
  if (fine) {
    CaseIndexPage* fp = ix.finePage;
    if (!covers(fp, a)) {
      fp->firstCase = (a / d) * d;
      fp->lastCase = fp->firstCase + d - 1;
      for (int j = 0; j < ix.step; ++j) fp->entries[j] = kNoPosition;
      fp->entries[0] = coarseEntry(ix, fp->firstCase);
    }
    fp->entries[a - fp->firstCase] = p;
  }
  return RC_OK;
}

std::int16_t recordScanned(void* context, const CaseBoundary* b, std::size_t n) noexcept {
  SeekState& ix = *static_cast<SeekState*>(context);
  for (std::size_t k = 0; k < n; ++k) {
    const std::int16_t rc = recordCasePosition(ix, b[k].caseNumber, b[k].position, false);
    if (rc != RC_OK) return rc;
  }
  return RC_OK;
}

// Records the coarse entries from the highest case known on up to case
// target by counting slot codes a control block at a time, without
// decoding. The count stops early at the end of the data, at a block that
// is not whole, at a failed read and when the buffer cannot be had; the
// replay from the last entry recorded then meets the same and reports it
// as it always did. RC_OK, or RC_OUT_OF_MEMORY when a page could not be
// added.
std::int16_t scanAhead(SeekState& ix, std::int64_t target) noexcept {
  CaseDecoder& dec = *ix.decoder;
  ByteSource& source = *dec.stream;
  const std::int64_t p = ix.highestPos;
  ScanState state = scanStart(dec.dataStart, ix.highestCase);
  BlockCounter counter(source, ix.slots, ix.step, recordScanned, &ix, &ix.checkpoints);
  if (p >= dec.dataStart) {
    // The case begins inside the control block holding position p, behind
    // its code p: the codes up to it become fillers (their items dropped)
    // in a copy that is scanned first.
    const std::int64_t blockAt = p - (p - dec.dataStart) % 8;
    const int used = static_cast<int>(p - blockAt) + 1;
    unsigned char block[72];
    dec.streamPos = -1;  // the source moves
    if (!source.seek(blockAt)) return RC_OK;
    const std::size_t got = source.read(block, sizeof block);
    if (got < 8) return RC_OK;
    int items = 0, kept = 0;
    unsigned char copy[72] = {};
    for (int k = 0; k < 8; ++k) {
      const unsigned char c = block[k];
      if (c == kCodeData) ++items;
      if (k < used) {
        if (c == kCodeEnd) return RC_OK;
        copy[k] = kCodeFiller;
      } else {
        copy[k] = c;
        if (c == kCodeData) ++kept;
      }
    }
    const std::size_t whole = 8 + 8 * static_cast<std::size_t>(items);
    if (got < whole) return RC_OK;
    state.base = blockAt;
    std::vector<CaseBoundary> found;
    std::vector<CaseBoundary>* into = nullptr;
    try {
      found.reserve(3);  // a block holds at most 8 case starts, one of them a multiple of d >= 16
      into = &found;
    } catch (...) {
      return RC_OK;
    }
    const ScanRun r = scanBlocks(copy, 8 + 8 * static_cast<std::size_t>(kept), ix.slots, ix.step, state, into);
    const std::int16_t rc = recordScanned(&ix, found.data(), found.size());
    if (rc != RC_OK || r.stop == kScanEnd) return rc;
    state.base = blockAt + static_cast<std::int64_t>(whole);
    state.lastBlock = blockAt;
  }
  if (state.caseNumber > target) return RC_OK;
  dec.streamPos = -1;
  const CountResult res = counter.run(state, target);
  if (res.stop == kCountNoMemory && res.status != RC_OK) return res.status;
  return RC_OK;
}

// Cases of a source kept in pieces may be found from the end of the data:
// the last piece (then up to kTailPieces back) is scanned from its end
// (scanTail), once, when case a is likely to lie that near the end. What
// is found becomes tailFirst and the coarse entries behind it. Nothing is
// recorded when the scan is not certain. RC_OK, or RC_OUT_OF_MEMORY when a
// page could not be added.
constexpr int kTailPieces = 3;

std::int16_t scanFromEnd(SeekState& ix, std::int64_t a) noexcept {
  if (ix.tailTried || ix.tailCases < 0) return RC_OK;
  CaseDecoder& dec = *ix.decoder;
  ByteSource& source = *dec.stream;
  const std::int64_t end = source.end();
  const std::int64_t last = end > dec.dataStart ? source.pieceStart(end - 1) : -1;
  if (last < dec.dataStart) {
    ix.tailTried = true;
    return RC_OK;
  }
  // Too far from the end for the last pieces, going by the mean size of a
  // case: not now.
  std::int64_t reach = last;
  for (int n = 1; n < kTailPieces && reach > dec.dataStart; ++n) {
    const std::int64_t before = source.pieceStart(reach - 1);
    if (before < dec.dataStart || before >= reach) break;
    reach = before;
  }
  const double perCase = static_cast<double>(end - dec.dataStart) / static_cast<double>(ix.tailCases > 0 ? ix.tailCases : 1);
  if (static_cast<double>(ix.tailCases - a) * perCase > static_cast<double>(end - reach)) return RC_OK;
  ix.tailTried = true;
  dec.streamPos = -1;  // the source moves
  TailScan found;
  bool have = false;
  try {
    std::vector<unsigned char> bytes;  // the stream from `from` on, once pieces are joined
    std::int64_t from = end;
    for (int n = 0; n < kTailPieces && from > dec.dataStart; ++n) {
      const std::int64_t start = source.pieceStart(from - 1);
      if (start < dec.dataStart || start >= from || (start - dec.dataStart) % 8 != 0) break;
      const std::size_t size = static_cast<std::size_t>(from - start);
      const unsigned char* p = nullptr;
      if (!source.seek(start) || source.view(&p) < size) break;
      if (n == 0) {
        have = scanTail(p, size, start, ix.slots, ix.tailCases, ix.step, found);
        if (have && found.first.caseNumber <= a) break;
        bytes.assign(p, p + size);  // held no longer once the piece before is loaded
      } else {
        bytes.insert(bytes.begin(), p, p + size);
        TailScan wider;
        if (scanTail(bytes.data(), bytes.size(), start, ix.slots, ix.tailCases, ix.step, wider)) {
          found = std::move(wider);
          have = true;
        }
      }
      from = start;
      if (have && found.first.caseNumber <= a) break;
    }
  } catch (...) {
    // No memory for a copy or the entries: what was found stands.
  }
  if (!have) return RC_OK;
  ix.tailFirst = found.first.caseNumber;
  ix.tailFirstPos = found.first.position;
  for (const CaseBoundary& b : found.every) {
    const std::int16_t rc = recordCasePosition(ix, b.caseNumber, b.position, false);
    if (rc != RC_OK) return rc;
  }
  return RC_OK;
}

// Finds the coarse entry of case c (a multiple of the step, not behind the
// highest case known) inside a piece that an earlier jump only counted: a
// scan from the checkpoint of that piece. RC_OK (also when there is no
// checkpoint before c: the replay then goes from the entry before), or
// RC_OUT_OF_MEMORY when a page could not be added.
std::int16_t fillGap(SeekState& ix, std::int64_t c) noexcept {
  const std::vector<ScanState>& cps = ix.checkpoints;
  // The last checkpoint before the start of case c.
  std::size_t lo = 0, hi = cps.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    const ScanState& m = cps[mid];
    if (m.caseNumber < c || (m.caseNumber == c && m.slotInCase == 0))
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == 0) return RC_OK;
  ScanState state = cps[lo - 1];
  CaseDecoder& dec = *ix.decoder;
  BlockCounter counter(*dec.stream, ix.slots, ix.step, recordScanned, &ix);
  dec.streamPos = -1;  // the source moves
  const CountResult res = counter.run(state, c);
  if (res.stop == kCountNoMemory && res.status != RC_OK) return res.status;
  return RC_OK;
}

// Decoder position where case a begins, replaying from the nearest known
// case before it; the coarse entries up to a are counted first when they
// are not known yet.
std::int16_t findCasePosition(SeekState& ix, std::int64_t a, std::int64_t* out) noexcept {
  ix.lastReplay = 0;
  if (a < 0) return RC_CASE_DATA_CORRUPT;
  const std::int64_t d = ix.step;
  std::int64_t i = -1;
  std::int64_t pos = kNoPosition;

  CaseIndexPage* fp = ix.finePage;
  if (covers(fp, a)) {
    std::int64_t j = a - fp->firstCase;
    if (fp->entries[j] != kNoPosition) {
      *out = fp->entries[j];
      return RC_OK;
    }
    for (--j; j >= 0; --j)
      if (fp->entries[j] != kNoPosition) {
        i = fp->firstCase + j;
        pos = fp->entries[j];
        break;
      }
  }

  if (i < 0) {
    // Not within d cases behind a known one of the fine page: the coarse
    // entry at or before a is counted first when it is not known yet.
    const std::int64_t c = (a / d) * d;
    std::int16_t rc = RC_OK;
    if (a - ix.highestCase >= d && a < ix.tailFirst) rc = scanFromEnd(ix, a);
    if (rc != RC_OK) return rc;
    if (a >= ix.tailFirst) {
      // Known from the end: from the coarse entry at or before a, or the
      // first case found there.
      i = ix.tailFirst;
      pos = ix.tailFirstPos;
      const std::int64_t e = c > i ? coarseEntry(ix, c) : kNoPosition;
      if (e != kNoPosition) {
        i = c;
        pos = e;
      }
    } else if (a - ix.highestCase >= d)
      rc = scanAhead(ix, c);
    else if (!ix.checkpoints.empty() && c > 0 && c <= ix.highestCase && coarseEntry(ix, c) == kNoPosition)
      rc = fillGap(ix, c);
    if (rc != RC_OK) return rc;
    CaseIndexPage* page = ix.currentPage;
    while (i < 0) {  // not known from the end
      if (covers(page, a)) {
        for (std::int64_t j = (a - page->firstCase) / d; j >= 0 && i < 0; --j)
          if (page->entries[j] != kNoPosition) {
            i = page->firstCase + j * d;
            pos = page->entries[j];
          }
        while (i < 0) {
          page = page->prevPage;
          if (page == nullptr) return RC_CASE_DATA_CORRUPT;
          for (std::int64_t j = d - 1; j >= 0 && i < 0; --j)
            if (page->entries[j] != kNoPosition) {
              i = page->firstCase + j * d;
              pos = page->entries[j];
            }
        }
        break;
      }
      if (a > page->lastCase) {
        if (page->nextPage != nullptr) {
          page = page->nextPage;
          continue;
        }
        i = ix.highestCase;
        pos = ix.highestPos;
        break;
      }
      if (page->prevPage == nullptr) return RC_CASE_DATA_CORRUPT;
      page = page->prevPage;
    }
    ix.currentPage = page;
  }

  if (i > a) return RC_CASE_DATA_CORRUPT;
  CaseDecoder& dec = *ix.decoder;
  int status = seekDecoder(dec, pos);
  if (status != kDecodeOk) return decodeStatusToRc(status);
  while (i < a) {
    status = skipValues(dec, ix.slots);
    if (status != kDecodeOk) return decodeStatusToRc(status);
    ++i;
    ++ix.lastReplay;
    pos = decoderPosition(dec);
    std::int16_t rc = recordCasePosition(ix, i, pos, a - i < d);
    if (rc != RC_OK) return rc;
  }
  *out = pos;
  return RC_OK;
}

}  // namespace

std::int16_t indexGranularity(std::int32_t n) noexcept {
  if (n <= 262144) return 16;
  if (n <= 524288) return 32;
  if (n <= 1048576) return 64;
  if (n <= 2097152) return 128;
  if (n <= 4194304) return 256;
  return 512;
}

int countOrEstimateCases(CaseDecoder& d, std::int32_t slots, std::int32_t* n) noexcept {
  constexpr int kSample = 100;
  *n = 0;
  // Counting only reads, so the state is put back by copying it; the stream
  // position it relied on is re-established by the next read.
  const CaseDecoder saved = d;
  rewindDecoder(d);
  int status = kDecodeOk;
  int counted = 0;
  while (counted < kSample) {
    status = skipValues(d, slots);
    if (status != kDecodeOk) break;
    ++counted;
  }
  std::int64_t result = 0;
  if (status == kDecodeOk) {
    std::int64_t perCase = (decoderConsumed(d) - d.dataStart) / kSample;
    std::int64_t size = d.stream->end();
    if (size < 0 || perCase <= 0) {
      status = kDecodeFailed;
    } else {
      result = (size - d.dataStart) / perCase;
      if (result < 0) result = 0;
      if (result > INT32_MAX) result = INT32_MAX;
    }
  } else if (status == kDecodeEnd) {
    result = counted;
    status = kDecodeOk;
  }
  const std::int64_t streamNow = d.streamPos;
  d = saved;
  d.streamPos = streamNow;
  if (status == kDecodeOk) *n = static_cast<std::int32_t>(result);
  return status;
}

namespace {

// The number of cases a seek may count back from the end of the data: the
// header's, when it is known and the data have at least a byte per slot of
// its cases; else -1. Beyond that it cannot be checked against the data
// without counting them all, which is what the count from the end saves.
std::int64_t casesToTrust(const FileContext& ctx) noexcept {
  const std::int64_t n = ctx.header.caseCount;
  if (n < 0 || ctx.reader.decoder == nullptr || ctx.dict.caseSize <= 0) return -1;
  const std::int64_t end = ctx.reader.decoder->stream->end();
  if (end < 0 || n > (end - ctx.reader.decoder->dataStart) / ctx.dict.caseSize) return -1;
  return n;
}

}  // namespace

std::int16_t buildCaseIndex(FileContext& ctx, std::int32_t n) noexcept {
  if (ctx.reader.decoder == nullptr) return RC_CASE_DATA_CORRUPT;
  if (n == -1) {
    int status = countOrEstimateCases(*ctx.reader.decoder, ctx.dict.caseSize, &n);
    if (status != kDecodeOk) return RC_READ_FAILED;
  }
  SeekState* ix = create<SeekState>();
  if (ix == nullptr) return RC_OUT_OF_MEMORY;
  ix->decoder = ctx.reader.decoder;
  ix->slots = ctx.dict.caseSize;
  ix->step = indexGranularity(n);
  const std::int64_t d = ix->step;
  ix->firstPage = newPage(ix->step, 0, d * d);
  ix->finePage = newPage(ix->step, 0, d);
  if (ix->firstPage == nullptr || ix->finePage == nullptr) {
    releaseSeekState(ix);
    return RC_OUT_OF_MEMORY;
  }
  ix->currentPage = ix->firstPage;
  ix->tailCases = casesToTrust(ctx);
  // Case 0 starts at the rewound position; rewinding does no I/O, so the
  // decoder is put back by copying its state.
  CaseDecoder& dec = *ctx.reader.decoder;
  const CaseDecoder saved = dec;
  rewindDecoder(dec);
  std::int16_t rc = recordCasePosition(*ix, 0, decoderPosition(dec), true);
  dec = saved;
  if (rc != RC_OK) {
    releaseSeekState(ix);
    return rc;
  }
  releaseSeekState(ctx.reader.seekState);
  ctx.reader.seekState = ix;
  return RC_OK;
}

std::int16_t readIndexedCase(SeekState& ix, std::int32_t b, unsigned char* dst) noexcept {
  std::int64_t p = 0;
  std::int16_t rc = findCasePosition(ix, b, &p);
  if (rc != RC_OK) return rc;
  CaseDecoder& dec = *ix.decoder;
  int status = seekDecoder(dec, p);
  if (status == kDecodeOk) status = decodeCase(dec, dst, ix.slots);
  if (status != kDecodeOk) return decodeStatusToRc(status);
  return recordCasePosition(ix, static_cast<std::int64_t>(b) + 1, decoderPosition(dec), true);
}

void releaseSeekState(SeekState* state) noexcept {
  if (state == nullptr) return;
  CaseIndexPage* page = state->firstPage;
  while (page != nullptr) {
    CaseIndexPage* next = page->nextPage;
    freePage(page);
    page = next;
  }
  freePage(state->finePage);
  destroy(state);
}

namespace {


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

}  // namespace

std::int16_t readCase(FileContext& ctx) noexcept {
  ctx.reader.caseLoaded = 0;
  std::int16_t rc;
  if (ctx.reader.caseMisplaced != 0 && (rc = placeMisplacedCase(ctx)) != RC_OK) return rc;
  if (ctx.header.compression != 0) {
    if (ctx.reader.decoder == nullptr) return RC_CASE_DATA_CORRUPT;
    if (ctx.reader.seekState != nullptr)
      rc = readIndexedCase(*ctx.reader.seekState, ctx.currentCase, ctx.caseBuffer);
    else
      rc = decodeStatusToRc(decodeCase(*ctx.reader.decoder, ctx.caseBuffer, ctx.dict.caseSize));
  } else {
    const std::size_t bytes = static_cast<std::size_t>(ctx.dict.caseSize) * 8;
    const std::size_t got = ctx.stream.read(ctx.caseBuffer, bytes);
    // The case is read in 8-byte slots: no whole slot read is the end of the
    // data only at the end of the file (a read that failed before it is a
    // failure, not the end); some slots but not all are a case cut short.
    rc = got == bytes ? RC_OK : got < 8 && atEndOfFile(ctx.stream) ? RC_W_END_OF_DATA : RC_READ_FAILED;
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


}  // namespace kova

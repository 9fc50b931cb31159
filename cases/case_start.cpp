#include "cases/case_start.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>
#include <condition_variable>
#include <deque>
#include <mutex>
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
// Byte code counted at once by scanFast.
constexpr std::size_t kScanPiece = 1 << 20;

// scanBlocks(in, len, caseSlots, every, state, found), the same run, state
// and boundaries, faster: the input is taken in pieces of kScanPiece bytes,
// and a piece in which no recorded case starts is only counted
// (countBlocks); a piece in which one starts is counted, then scanned again
// from the state before it for its boundaries.
ScanRun scanFast(const unsigned char* in, std::size_t len, std::int64_t caseSlots, std::int64_t every,
                 ScanState& state, std::vector<CaseBoundary>* found) {
  ScanRun total;
  std::size_t at = 0;
  for (;;) {
    const std::size_t step = std::min(len - at, kScanPiece);
    // The next case to be recorded: the first multiple of every from the
    // next case that starts.
    const std::int64_t next = state.slotInCase == 0 ? state.caseNumber : state.caseNumber + 1;
    const std::int64_t rest = every > 0 ? next % every : 0;
    const bool none = every <= 0 || (rest != 0 && every - rest > INT64_MAX - next);
    const std::int64_t record = none ? INT64_MAX : (rest == 0 ? next : next + (every - rest));
    ScanState trial = state;
    ScanRun r = countBlocks(in + at, step, caseSlots, trial);
    // Case record has started in the piece once a slot of it was counted.
    if (!none && (trial.caseNumber > record || (trial.caseNumber == record && trial.slotInCase > 0)))
      r = scanBlocks(in + at, step, caseSlots, every, state, found);
    else
      state = trial;
    at += r.consumed;
    if (r.stop == kScanEnd) {
      total.stop = kScanEnd;
      total.endCode = r.endCode;
      break;
    }
    // A piece short of the end holds a whole block (at most 72 bytes).
    if (step == len - (at - r.consumed) || r.consumed == 0) break;
  }
  total.consumed = at;
  return total;
}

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
    const ScanRun r = scanFast(buf.data(), len, ctx.dict.caseSize, every, state, &found);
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

// The zlib blocks are inflated by kInflateThreads threads that stay for the
// whole scan, up to kAhead blocks (holding at most kAheadBytes inflated,
// beyond the block scanned next) read ahead of the block being scanned, so
// that the blocks behind it inflate while it is scanned.
constexpr unsigned kInflateThreads = 4;
constexpr std::size_t kAhead = 2 * kInflateThreads;
constexpr std::int64_t kAheadBytes = std::int64_t{128} << 20;

// The blocks read ahead (slot i % kAhead holds block i) and the threads
// inflating them in the order they were read.
class Inflater {
 public:
  struct Slot {
    std::vector<unsigned char> comp, data;
    std::string why;
    bool ok = false;
    bool done = false;
  };

  Inflater() {
    for (unsigned t = 0; t < kInflateThreads; ++t) {
      try {
        threads_.emplace_back([this]() noexcept { work(); });
      } catch (const std::system_error&) {
        break;  // fewer threads, or none: wait() inflates then
      }
    }
  }
  ~Inflater() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // The slot of block i, for the caller to fill before post(i).
  Slot& slot(std::size_t i) noexcept { return slots_[i % kAhead]; }

  // Block i (its comp and data sized) is to be inflated.
  void post(std::size_t i) {
    Slot& s = slot(i);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      s.done = false;
      queue_.push_back(i);
    }
    wake_.notify_one();
  }

  // Waits until block i (posted) is inflated.
  Slot& wait(std::size_t i) {
    Slot& s = slot(i);
    std::unique_lock<std::mutex> lock(mutex_);
    if (threads_.empty()) {
      // No thread: the posted blocks are inflated here, in order.
      while (!s.done) {
        const std::size_t j = queue_.front();
        queue_.pop_front();
        lock.unlock();
        inflate(slot(j));
        lock.lock();
        slot(j).done = true;
      }
      return s;
    }
    done_.wait(lock, [&s] { return s.done; });
    return s;
  }

 private:
  static void inflate(Slot& s) noexcept {
    s.ok = inflateZlibBlock(s.comp.data(), s.comp.size(), s.data.data(), s.data.size(), s.why);
  }

  void work() noexcept {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      const std::size_t i = queue_.front();
      queue_.pop_front();
      lock.unlock();
      inflate(slot(i));
      lock.lock();
      slot(i).done = true;
      done_.notify_all();
    }
  }

  Slot slots_[kAhead];
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::deque<std::size_t> queue_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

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
  std::int64_t expected = ctx.dataStart;
  // Reads block i into its slot and sets it inflating.
  auto readBlock = [&](Inflater& inf, std::size_t i) -> std::int16_t {
    const ZlibEntry& e = entries[i];
    const std::string where = "zlib block " + std::to_string(i) + ": ";
    if (e.uncompressedOfs != expected || !zlibSizesPlausible(e.compressedSize, e.uncompressedSize)) {
      *message = where + "its sizes or offsets do not follow the blocks before it";
      return RC_CASE_DATA_CORRUPT;
    }
    expected += e.uncompressedSize;
    Inflater::Slot& slot = inf.slot(i);
    slot.comp.resize(static_cast<std::size_t>(e.compressedSize));
    slot.data.resize(static_cast<std::size_t>(e.uncompressedSize));
    slot.why.clear();
    if (!ctx.stream.seek(e.compressedOfs, File::Whence::Set) ||
        !ctx.stream.readExact(slot.comp.data(), slot.comp.size())) {
      *message = where + "cannot be read";
      return RC_READ_FAILED;
    }
    inf.post(i);
    return RC_OK;
  };
  std::vector<CaseBoundary> found;
  ScanState state = scanStart(ctx.dataStart, 0);
  // Bytes of a control block cut by the end of a zlib block, and room to
  // join them to the start of the next one.
  std::vector<unsigned char> carry, stitch;
  bool ended = false;
  // Scans in[0 .. len) behind what carry holds.
  auto scan = [&](const unsigned char* in, std::size_t len) {
    std::size_t at = 0;
    if (!carry.empty()) {
      // A block is at most 72 bytes: carry and the next 72 hold it whole.
      const std::size_t take = std::min<std::size_t>(len, 72);
      stitch.assign(carry.begin(), carry.end());
      stitch.insert(stitch.end(), in, in + take);
      const ScanRun r = scanBlocks(stitch.data(), stitch.size(), ctx.dict.caseSize, every, state, &found);
      if (r.stop == kScanEnd) {
        ended = true;
        return;
      }
      if (r.consumed < carry.size()) {  // still cut: the next block goes on with it
        carry.assign(stitch.begin() + static_cast<std::ptrdiff_t>(r.consumed), stitch.end());
        return;
      }
      at = r.consumed - carry.size();
      carry.clear();
    }
    const ScanRun r = scanFast(in + at, len - at, ctx.dict.caseSize, every, state, &found);
    if (r.stop == kScanEnd) {
      ended = true;
      return;
    }
    carry.assign(in + at + r.consumed, in + len);
  };
  Inflater inflater;
  std::size_t read = 0;          // blocks read (and posted)
  std::int64_t aheadBytes = 0;   // inflated bytes of blocks read behind the one scanned
  for (std::size_t i = 0; i < entries.size() && !ended; ++i) {
    if (read == i) {
      const std::int16_t rc = readBlock(inflater, read++);
      if (rc != RC_OK) return rc;
    } else {
      aheadBytes -= entries[i].uncompressedSize;
    }
    while (read < entries.size() && read < i + kAhead &&
           aheadBytes + entries[read].uncompressedSize <= kAheadBytes) {
      aheadBytes += entries[read].uncompressedSize;
      const std::int16_t rc = readBlock(inflater, read++);
      if (rc != RC_OK) return rc;
    }
    const Inflater::Slot& block = inflater.wait(i);
    if (!block.ok) {
      *message = "zlib block " + std::to_string(i) + ": " + block.why;
      return RC_CASE_DATA_CORRUPT;
    }
    scan(block.data.data(), block.data.size());
    for (const CaseBoundary& b : found) starts->push_back(CaseStart{b.blockOffset + b.code, b.caseNumber});
    found.clear();
  }
  if (state.slotInCase != 0 || (!ended && carry.size() >= 8)) {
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

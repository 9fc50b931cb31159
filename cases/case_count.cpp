#include "cases/case_count.h"

#include <cstring>

#include "cases/byte_source.h"
#include "kovaio16.h"
#include "platform/memory.h"

namespace kova {
namespace {

// Boundaries one scan call may find at most, reserved once: a call over len
// bytes passes at most len slots, so at most len / every + 2 boundaries.
constexpr std::size_t kMaxFound = 1024;
constexpr std::size_t kMaxChunk = 16384;
constexpr std::size_t kJoin = 72;  // a control block and 8 items

void keepTail(CountResult& r, std::int64_t offset, const unsigned char* p, std::size_t n) noexcept {
  r.tailOffset = offset;
  r.tailLen = n < sizeof r.tail ? n : sizeof r.tail;
  if (r.tailLen > 0) std::memcpy(r.tail, p, r.tailLen);
}

bool reached(const ScanState& s, std::int64_t untilCase) noexcept {
  return s.caseNumber > untilCase || (s.caseNumber == untilCase && s.slotInCase > 0);
}

}  // namespace

BlockCounter::BlockCounter(ByteSource& source, std::int64_t caseSlots, std::int64_t every,
                           BoundarySink sink, void* context, std::vector<ScanState>* checkpoints) noexcept
    : source_(source), caseSlots_(caseSlots), every_(every > 0 ? every : 1), sink_(sink),
      context_(context), checkpoints_(checkpoints) {}

void BlockCounter::checkpoint(const ScanState& state) noexcept {
  if (checkpoints_ == nullptr) return;
  if (!checkpoints_->empty() && checkpoints_->back().base >= state.base) return;
  try {
    checkpoints_->push_back(state);
  } catch (...) {
    // Without it the boundaries of this piece are found by a longer scan.
  }
}

BlockCounter::~BlockCounter() { freeBlock(buffer_); }

std::size_t BlockCounter::scan(const unsigned char* in, std::size_t n, ScanState& state,
                               std::int64_t untilCase, int* stop, std::int16_t* rc) noexcept {
  // A piece of n bytes holds at most n slot codes: when more lie before the
  // start of case untilCase, no boundary that matters is in it.
  if (sink_ == nullptr || untilCase - state.caseNumber > static_cast<std::int64_t>(n) / caseSlots_ + 1) {
    if (sink_ != nullptr) checkpoint(state);
    const ScanRun r = countBlocks(in, n, caseSlots_, state);
    if (r.stop == kScanEnd) *stop = kScanEnd;
    return r.consumed;
  }
  std::size_t chunk = kMaxChunk;
  if (static_cast<std::uint64_t>(every_) < kMaxChunk && (kMaxFound - 3) * static_cast<std::size_t>(every_) < chunk)
    chunk = (kMaxFound - 3) * static_cast<std::size_t>(every_);
  std::size_t off = 0;
  while (off < n) {
    const std::size_t len = n - off < chunk ? n - off : chunk;
    found_.clear();
    const ScanRun r = scanBlocks(in + off, len, caseSlots_, every_, state, &found_);
    off += r.consumed;
    if (!found_.empty()) {
      *rc = sink_(context_, found_.data(), found_.size());
      if (*rc != RC_OK) return off;
    }
    if (r.stop == kScanEnd) {
      *stop = kScanEnd;
      return off;
    }
    if (r.consumed == 0) break;  // the block at off is not whole in in[0 .. n)
  }
  return off;
}

CountResult BlockCounter::run(ScanState& state, std::int64_t untilCase) noexcept {
  CountResult res;
  res.tailOffset = state.base;
  if (sink_ != nullptr) {
    try {
      found_.reserve(kMaxFound);
    } catch (...) {
      res.stop = kCountNoMemory;
      return res;
    }
  }
  const bool viewing = source_.hasView();
  if (!viewing && buffer_ == nullptr) {
    buffer_ = static_cast<unsigned char*>(allocBlock(kCountBufferSize));
    if (buffer_ == nullptr) {
      res.stop = kCountNoMemory;
      return res;
    }
  }
  auto failed = [&]() {
    res.stop = kCountFailed;
    res.status = source_.status();
    res.tailOffset = state.base;
    return res;
  };
  if (!source_.seek(state.base)) return failed();
  std::int16_t rc = RC_OK;
  int stop = kScanInput;
  if (viewing) {
    // In place in the inflated blocks; a control block that straddles two
    // of them is scanned from a copy of its bytes.
    unsigned char join[kJoin];
    for (;;) {
      const unsigned char* p = nullptr;
      std::size_t n = source_.view(&p);
      if (n == 0) {
        if (source_.failed()) return failed();
        keepTail(res, state.base, nullptr, 0);
        res.stop = kCountData;
        return res;
      }
      if (n > kCountViewPiece) n = kCountViewPiece;
      const std::int64_t at = state.base;
      std::size_t used = scan(p, n, state, untilCase, &stop, &rc);
      const unsigned char* from = p;
      std::size_t have = n;
      if (rc == RC_OK && stop != kScanEnd && used == 0) {
        // The block at state.base runs on into the next inflated block (or
        // the data end inside it).
        const std::size_t got = source_.read(join, kJoin);
        if (got == 0 && source_.failed()) return failed();
        from = join;
        have = got;
        used = scan(join, got, state, untilCase, &stop, &rc);
        if (rc == RC_OK && stop != kScanEnd && used == 0) {
          if (source_.failed()) return failed();
          keepTail(res, at, join, got);
          res.stop = kCountData;
          return res;
        }
      }
      if (rc != RC_OK) {
        res.stop = kCountNoMemory;
        res.status = rc;
        return res;
      }
      if (stop == kScanEnd) {
        keepTail(res, at + static_cast<std::int64_t>(used), from + used, have - used);
        res.stop = kCountEnd;
        return res;
      }
      if (reached(state, untilCase)) {
        res.stop = kCountReached;
        res.tailOffset = state.base;
        return res;
      }
      if (!source_.seek(state.base)) return failed();
    }
  }
  // Through the buffer: what a scan leaves (part of a block) moves to its
  // front and the next read fills in behind it.
  std::size_t keep = 0;
  for (;;) {
    const std::size_t got = source_.read(buffer_ + keep, kCountBufferSize - keep);
    if (got == 0) {
      if (source_.failed()) return failed();
      keepTail(res, state.base, buffer_, keep);
      res.stop = kCountData;
      return res;
    }
    const std::size_t n = keep + got;
    const std::int64_t at = state.base;
    const std::size_t used = scan(buffer_, n, state, untilCase, &stop, &rc);
    if (rc != RC_OK) {
      res.stop = kCountNoMemory;
      res.status = rc;
      return res;
    }
    if (stop == kScanEnd) {
      keepTail(res, at + static_cast<std::int64_t>(used), buffer_ + used, n - used);
      res.stop = kCountEnd;
      return res;
    }
    if (reached(state, untilCase)) {
      res.stop = kCountReached;
      res.tailOffset = state.base;
      return res;
    }
    keep = n - used;
    if (keep > 0) std::memmove(buffer_, buffer_ + used, keep);
  }
}

}  // namespace kova

// Counting cases in byte code a whole control block at a time
// (scanBlocks, cases/block_scan.h), over large pieces of a ByteSource: the
// blocks a zlib source holds inflated are scanned in place, a file is read
// 64 KiB at a time. Nothing is decoded. The case index of a seek
// (case_reader.cpp) and the append open (case_append.cpp) count with it.
#ifndef KOVA_CASES_CASE_COUNT_H
#define KOVA_CASES_CASE_COUNT_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cases/block_scan.h"

namespace kova {

class ByteSource;

// Why a count stopped.
enum CountStop : int {
  kCountReached = 0,  // the case asked for has begun
  kCountEnd = 1,      // an end code: tail holds its block (with the items present)
  kCountData = 2,     // the data ran out: tail holds the bytes left, fewer than a
                      // control block with its items
  kCountFailed = 3,   // a read or seek of the source failed (status)
  kCountNoMemory = 4, // no memory for the buffers, or the sink had none
};

struct CountResult {
  int stop = kCountData;
  std::int16_t status = 0;          // the source's status after kCountFailed
  std::int64_t tailOffset = 0;      // offset of tail[0]: where the whole blocks end
  unsigned char tail[72] = {};      // kCountEnd / kCountData: the bytes from tailOffset on
  std::size_t tailLen = 0;
};

// Receives the boundaries found (cases whose number is a multiple of every,
// in order); RC_OK to go on, any other status stops the count with it.
using BoundarySink = std::int16_t (*)(void* context, const CaseBoundary* b, std::size_t n) noexcept;

class BlockCounter {
 public:
  // Cases of caseSlots slots; boundaries every `every` cases go to sink
  // (null: none are looked for). Pieces in which the case asked for cannot
  // begin are counted without boundaries (countBlocks, several times
  // faster); the state at the start of each such piece is appended to
  // checkpoints (when given) if it lies behind the last one there, so that
  // the boundaries of the piece can be found later by a scan from it.
  BlockCounter(ByteSource& source, std::int64_t caseSlots, std::int64_t every, BoundarySink sink,
               void* context, std::vector<ScanState>* checkpoints = nullptr) noexcept;
  ~BlockCounter();
  BlockCounter(const BlockCounter&) = delete;
  BlockCounter& operator=(const BlockCounter&) = delete;

  // Counts from state (state.base: a control block, where the source is
  // sought first) on until case untilCase has begun, the data end or a read
  // fails. state is advanced over every whole block passed (and over the
  // slot codes of an end block). The source stands anywhere afterwards.
  CountResult run(ScanState& state, std::int64_t untilCase) noexcept;

 private:
  // Scans in[0 .. n) in pieces that the reserved boundaries can hold;
  // returns the bytes consumed, sets *stop (kScanEnd) or *rc (the sink's).
  std::size_t scan(const unsigned char* in, std::size_t n, ScanState& state, std::int64_t untilCase,
                   int* stop, std::int16_t* rc) noexcept;
  void checkpoint(const ScanState& state) noexcept;

  ByteSource& source_;
  std::int64_t caseSlots_;
  std::int64_t every_;
  BoundarySink sink_;
  void* context_;
  std::vector<ScanState>* checkpoints_;
  std::vector<CaseBoundary> found_;
  unsigned char* buffer_ = nullptr;  // read mode only
};

// Size of the buffer a file source is read through, and the most of an
// inflated block scanned as one piece.
constexpr std::size_t kCountBufferSize = 65504;
constexpr std::size_t kCountViewPiece = std::size_t{1} << 16;

}  // namespace kova

#endif

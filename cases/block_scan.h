// Counting slots and finding case boundaries in byte code (byte_code.h)
// without decoding it: each control block's slot codes are counted and its
// data items stepped over. The case index of a seek and the append open
// count cases with it (cases/case_count.h).
#ifndef KOVA_CASES_BLOCK_SCAN_H
#define KOVA_CASES_BLOCK_SCAN_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cases/byte_code.h"

namespace kova {

// Where a case starts: the offset of the control block holding its first
// slot code, and the index of that code in the block; position is the
// decoder position (case_decoder.h) of a decoder standing before the case:
// blockOffset + code - 1, except for a case starting at code 0, where it is
// the last code of the control block before (that block's offset + 7), since
// the 8 bytes before blockOffset may be a data item.
struct CaseBoundary {
  std::int64_t blockOffset = 0;
  int code = 0;
  std::int64_t caseNumber = 0;
  std::int64_t position = 0;
};

// The scan's state between buffers. A fresh state stands at a case
// boundary with case number startCase at the first block of the buffer.
struct ScanState {
  std::int64_t base = 0;       // offset of the buffer's first byte (added to blockOffset)
  std::int64_t caseNumber = 0; // the case the next slot code belongs to
  std::int64_t slotInCase = 0; // slots of that case already seen
  std::int64_t slots = 0;      // slot codes counted so far
  std::int64_t lastBlock = -8; // offset of the control block before base (base - 8
                               // at the start of the data: the position base - 1)
};

enum ScanStop : int {
  kScanInput = 0,  // the input holds no further whole block with its items
  kScanEnd = 1,    // an end code, in the block at consumed, at code endCode
};

struct ScanRun {
  std::size_t consumed = 0;  // bytes of whole blocks and items passed
  int stop = kScanInput;
  int endCode = -1;
};

// Scans whole blocks of in[0 .. len). Cases have caseSlots slots (> 0 and
// below 2^40; other settings, or a state with slotInCase outside
// [0, caseSlots), scan nothing);
// the start of every case whose number is a multiple of every (> 0) is
// appended to boundaries. The slot codes of a block cut by the end code
// before it are counted; the block is not counted in consumed. Advances
// state, so that a scan of the next buffer (base moved by consumed) goes on
// where this one stopped. Never reads outside in[0 .. len).
ScanRun scanBlocks(const unsigned char* in, std::size_t len, std::int64_t caseSlots,
                   std::int64_t every, ScanState& state,
                   std::vector<CaseBoundary>* boundaries) noexcept;

// The same count without boundaries (scanBlocks with every 1 and no
// boundaries: the same run and the same state afterwards), faster on long
// input: the input is cut into eight parts, each counted from its start as
// if a control block stood there, the eight chains of blocks side by side.
// A chain started inside data items falls onto the true chain within a few
// blocks; the true chain, arriving from the part before, is looked up among
// the first blocks of the next chain and goes on from where that chain
// ended. Where it is not found there, that part is counted again from the
// true position. Never reads outside in[0 .. len).
ScanRun countBlocks(const unsigned char* in, std::size_t len, std::int64_t caseSlots,
                    ScanState& state) noexcept;

// A fresh state for a buffer at offset base whose first slot code starts
// case startCase.
inline ScanState scanStart(std::int64_t base, std::int64_t startCase) noexcept {
  ScanState s;
  s.base = base;
  s.caseNumber = startCase;
  s.lastBlock = base - 8;
  return s;
}

}  // namespace kova

#endif

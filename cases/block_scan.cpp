#include "cases/block_scan.h"

#include "cases/block_kernel_impl.h"

namespace kova {

ScanRun scanBlocks(const unsigned char* in, std::size_t len, std::int64_t caseSlots,
                   std::int64_t every, ScanState& state,
                   std::vector<CaseBoundary>* boundaries) noexcept {
  ScanRun r;
  // Settings out of range scan nothing (a case of 2^40 slots or more
  // cannot occur; the bound keeps the sums below from overflowing).
  if (caseSlots <= 0 || caseSlots >= (std::int64_t{1} << 40) || every <= 0 ||
      state.slotInCase < 0 || state.slotInCase >= caseSlots)
    return r;
  // Without a division per block: untilStart counts the slots before the
  // next case start (0: the next slot starts case nextCase), untilRecord
  // the case starts before the next one to be recorded.
  std::int64_t untilStart = state.slotInCase == 0 ? 0 : caseSlots - state.slotInCase;
  std::int64_t nextCase = state.slotInCase == 0 ? state.caseNumber : state.caseNumber + 1;
  std::int64_t untilRecord = (every - nextCase % every) % every;
  std::int64_t slots = state.slots;
  std::int64_t lastBlock = state.lastBlock;
  std::size_t pos = 0;
  while (len - pos >= 8) {
    const unsigned char* p = in + pos;
    const std::uint64_t codes = load64(p);
    const std::size_t need =
        8 + 8 * static_cast<std::size_t>(countMarks(zeroBytesOf(codes ^ kEach(kCodeData))));
    if (len - pos < need) break;
    const std::uint64_t endMarks = zeroBytesOf(codes ^ kEach(kCodeEnd));
    const bool special = (zeroBytesOf(codes) | endMarks) != 0;
    const int limit = endMarks != 0 ? firstMark(endMarks) : 8;
    std::int64_t inBlock = 8;
    if (special) {
      inBlock = 0;
      for (int k = 0; k < limit; ++k) inBlock += p[k] != kCodeFiller;
    }
    slots += inBlock;
    if (untilStart >= inBlock) {
      untilStart -= inBlock;
    } else {
      std::int64_t at = untilStart;
      for (; at < inBlock; at += caseSlots, ++nextCase) {
        if (untilRecord-- != 0) continue;
        untilRecord = every - 1;
        if (boundaries == nullptr) continue;
        int code = static_cast<int>(at);
        if (special) {  // the at-th slot code, fillers passed over
          std::int64_t seen = -1;
          for (code = 0; code < limit; ++code) {
            if (p[code] != kCodeFiller && ++seen == at) break;
          }
        }
        CaseBoundary b;
        b.blockOffset = state.base + static_cast<std::int64_t>(pos);
        b.code = code;
        b.caseNumber = nextCase;
        b.position = code == 0 ? lastBlock + 7 : b.blockOffset + code - 1;
        boundaries->push_back(b);
      }
      untilStart = at - inBlock;
    }
    if (endMarks != 0) {
      r.stop = kScanEnd;
      r.endCode = limit;
      break;
    }
    lastBlock = state.base + static_cast<std::int64_t>(pos);
    pos += need;
  }
  state.caseNumber = untilStart == 0 ? nextCase : nextCase - 1;
  state.slotInCase = untilStart == 0 ? 0 : caseSlots - untilStart;
  state.slots = slots;
  state.lastBlock = lastBlock;
  state.base += static_cast<std::int64_t>(pos);
  r.consumed = pos;
  return r;
}

}  // namespace kova

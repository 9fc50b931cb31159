#include "cases/block_scan.h"

#include "cases/block_kernel_impl.h"

namespace kova {

ScanRun scanBlocks(const unsigned char* in, std::size_t len, std::int64_t caseSlots,
                   std::int64_t every, ScanState& state,
                   std::vector<CaseBoundary>* boundaries) noexcept {
  ScanRun r;
  if (caseSlots <= 0 || every <= 0) return r;
  std::size_t pos = 0;
  std::int64_t caseNumber = state.caseNumber;
  std::int64_t slotInCase = state.slotInCase;
  std::int64_t slots = state.slots;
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
    // Whether a case starts in this block that is to be recorded: the
    // next case starts after caseSlots - slotInCase more slots.
    std::int64_t toNext = slotInCase == 0 ? 0 : caseSlots - slotInCase;
    if (toNext < inBlock && boundaries != nullptr) {
      std::int64_t c = caseNumber + (slotInCase == 0 ? 0 : 1);
      for (std::int64_t at = toNext; at < inBlock; at += caseSlots, ++c) {
        if (c % every != 0) continue;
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
        b.caseNumber = c;
        boundaries->push_back(b);
      }
    }
    slots += inBlock;
    slotInCase += inBlock;
    caseNumber += slotInCase / caseSlots;
    slotInCase %= caseSlots;
    if (endMarks != 0) {
      r.stop = kScanEnd;
      r.endCode = limit;
      break;
    }
    pos += need;
  }
  state.caseNumber = caseNumber;
  state.slotInCase = slotInCase;
  state.slots = slots;
  state.base += static_cast<std::int64_t>(pos);
  r.consumed = pos;
  return r;
}

}  // namespace kova

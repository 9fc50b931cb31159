#include "cases/block_scan.h"

#include "cases/block_kernel_impl.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace {

constexpr int kLanes = 8;
constexpr int kLaneHistory = 64;        // first blocks of a chain kept for the look-up
constexpr std::size_t kLanesFrom = 4096; // shorter input: one chain

enum LaneStop : int { kLaneRunning = 0, kLaneLimit, kLaneInput, kLaneEnd };

struct Lane {
  std::size_t pos = 0;
  std::size_t limit = 0;       // the chain stops at the first block at or behind it
  std::int64_t slots = 0;
  std::size_t lastBlock = SIZE_MAX;  // last block passed, SIZE_MAX: none
  int stop = kLaneRunning;
  int endCode = -1;
  int history = 0;
  std::size_t histPos[kLaneHistory];
  std::int64_t histSlots[kLaneHistory];
};

// One block of a chain; false once it has stopped.
template <bool Record>
inline bool laneStep(const unsigned char* in, std::size_t len, Lane& l) noexcept {
  const std::size_t pos = l.pos;
  if (pos >= l.limit) {
    l.stop = kLaneLimit;
    return false;
  }
  if (len - pos < 8) {
    l.stop = kLaneInput;
    return false;
  }
  const unsigned char* p = in + pos;
  const std::uint64_t codes = load64(p);
  const std::size_t need =
      8 + 8 * static_cast<std::size_t>(countMarks(zeroBytesOf(codes ^ kEach(kCodeData))));
  if (len - pos < need) {
    l.stop = kLaneInput;
    return false;
  }
  if (Record && l.history < kLaneHistory) {
    l.histPos[l.history] = pos;
    l.histSlots[l.history] = l.slots;
    ++l.history;
  }
  const std::uint64_t endMarks = zeroBytesOf(codes ^ kEach(kCodeEnd));
  if (((zeroBytesOf(codes) | endMarks)) == 0) {
    l.slots += 8;
  } else {
    const int limit = endMarks != 0 ? firstMark(endMarks) : 8;
    std::int64_t inBlock = 0;
    for (int k = 0; k < limit; ++k) inBlock += p[k] != kCodeFiller;
    l.slots += inBlock;
    if (endMarks != 0) {
      l.stop = kLaneEnd;
      l.endCode = limit;
      return false;
    }
  }
  l.lastBlock = pos;
  l.pos = pos + need;
  if (l.pos >= l.limit) {
    l.stop = kLaneLimit;
    return false;
  }
  return true;
}

#if !defined(__SSE2__)
inline std::uint64_t specialMarks(std::uint64_t codes) noexcept {
  return zeroBytesOf(codes) | zeroBytesOf(codes ^ kEach(kCodeEnd));
}

inline std::size_t blockBytes(std::uint64_t codes) noexcept {
  return 8 + 8 * static_cast<std::size_t>(countMarks(zeroBytesOf(codes ^ kEach(kCodeData))));
}
#endif

#if defined(__SSE2__)
// Bytes of a control block and its items by the mask of its 253 codes.
struct NeedTable {
  std::uint8_t v[256];
  constexpr NeedTable() : v() {
    for (int i = 0; i < 256; ++i) {
      int c = 0;
      for (int b = 0; b < 8; ++b) c += (i >> b) & 1;
      v[i] = static_cast<std::uint8_t>(8 + 8 * c);
    }
  }
};
constexpr NeedTable kNeed{};
#endif

// The common case: the next block of every chain holds slot codes only, lies
// before the chain's limit and has its items in the input. All chains go on
// a block each per round, until one of them meets anything else (laneStep
// takes that block). Rounds are run in runs that cannot pass a limit (a
// block and its items are at most 72 bytes), so a round checks nothing but
// the codes.
inline void plainRounds(const unsigned char* in, std::size_t len, Lane* lanes) noexcept {
  if (len < 72) return;
  std::size_t p[kLanes];
  std::size_t lim[kLanes];
  for (int k = 0; k < kLanes; ++k) {
    p[k] = lanes[k].pos;
    lim[k] = lanes[k].limit < len - 71 ? lanes[k].limit : len - 71;
  }
  std::int64_t rounds = 0;
  bool record = true;
#if defined(__SSE2__)
  const __m128i data = _mm_set1_epi8(static_cast<char>(kCodeData));
  const __m128i end = _mm_set1_epi8(static_cast<char>(kCodeEnd));
  const __m128i zero = _mm_setzero_si128();
#endif
  for (;;) {
    std::size_t run = SIZE_MAX;
    for (int k = 0; k < kLanes; ++k) {
      const std::size_t r = p[k] < lim[k] ? (lim[k] - p[k] + 71) / 72 : 0;
      if (r < run) run = r;
    }
    if (run == 0) break;
    for (; run > 0; --run) {
      std::size_t need[kLanes];
#if defined(__SSE2__)
      __m128i special = zero;
      for (int k = 0; k < kLanes; k += 2) {
        const __m128i v = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + p[k])),
                                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + p[k + 1])));
        special = _mm_or_si128(special, _mm_or_si128(_mm_cmpeq_epi8(v, zero), _mm_cmpeq_epi8(v, end)));
        const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, data)));
        need[k] = kNeed.v[m & 0xFF];
        need[k + 1] = kNeed.v[m >> 8];
      }
      if (_mm_movemask_epi8(special) != 0) goto done;
#else
      std::uint64_t special = 0;
      for (int k = 0; k < kLanes; ++k) {
        const std::uint64_t c = load64(in + p[k]);
        special |= specialMarks(c);
        need[k] = blockBytes(c);
      }
      if (special != 0) goto done;
#endif
      if (record) {
        record = false;
        for (int k = 1; k < kLanes; ++k) {
          Lane& l = lanes[k];
          if (l.history < kLaneHistory) {
            l.histPos[l.history] = p[k];
            l.histSlots[l.history] = l.slots + 8 * rounds;
            ++l.history;
            record = true;
          }
        }
      }
      for (int k = 0; k < kLanes; ++k) {
        lanes[k].lastBlock = p[k];
        p[k] += need[k];
      }
      ++rounds;
    }
  }
done:
  for (int k = 0; k < kLanes; ++k) {
    lanes[k].pos = p[k];
    lanes[k].slots += 8 * rounds;
  }
}

// Runs one chain to its stop.
inline void laneRun(const unsigned char* in, std::size_t len, Lane& l) noexcept {
  if (l.pos >= l.limit) {
    l.stop = kLaneLimit;
    return;
  }
  while (laneStep<false>(in, len, l)) {
  }
}

}  // namespace

ScanRun countBlocks(const unsigned char* in, std::size_t len, std::int64_t caseSlots,
                    ScanState& state) noexcept {
  if (len < kLanesFrom || caseSlots <= 0 || caseSlots >= (std::int64_t{1} << 40) ||
      state.slotInCase < 0 || state.slotInCase >= caseSlots)
    return scanBlocks(in, len, caseSlots, 1, state, nullptr);
  Lane lanes[kLanes];
  for (int k = 0; k < kLanes; ++k) {
    lanes[k].pos = (len / kLanes * static_cast<std::size_t>(k)) & ~static_cast<std::size_t>(7);
    lanes[k].limit = k + 1 < kLanes ? (len / kLanes * static_cast<std::size_t>(k + 1)) & ~static_cast<std::size_t>(7)
                                    : SIZE_MAX;
  }
  // The chains side by side, each a block at a time, until one stops;
  // the others then run on alone.
  for (;;) {
    plainRounds(in, len, lanes);
    bool all = laneStep<false>(in, len, lanes[0]);
    for (int k = 1; k < kLanes; ++k) all = laneStep<true>(in, len, lanes[k]) && all;
    if (!all) break;
  }
  for (int k = 0; k < kLanes; ++k) {
    Lane& l = lanes[k];
    if (l.stop != kLaneRunning) continue;
    while (k == 0 ? laneStep<false>(in, len, l) : laneStep<true>(in, len, l)) {
    }
  }
  // The true chain through the parts.
  Lane truth = lanes[0];
  for (int k = 1; k < kLanes && truth.stop == kLaneLimit; ++k) {
    // The truth goes on block by block into part k until it stands on a
    // block of chain k's first ones (from there on the two are the same)
    // or has passed them all (then it counts the part itself).
    const Lane& l = lanes[k];
    truth.stop = kLaneRunning;
    truth.limit = l.limit;
    int h = 0;
    for (;;) {
      while (h < l.history && l.histPos[h] < truth.pos) ++h;
      if (h == l.history) {
        laneRun(in, len, truth);
        break;
      }
      if (l.histPos[h] == truth.pos) {
        truth.slots += l.slots - l.histSlots[h];
        // The chain's last block is the truth's when it lies on the common part.
        if (l.lastBlock != SIZE_MAX && l.lastBlock >= truth.pos) truth.lastBlock = l.lastBlock;
        truth.pos = l.pos;
        truth.stop = l.stop;
        truth.endCode = l.endCode;
        break;
      }
      if (!laneStep<false>(in, len, truth)) break;
    }
  }
  ScanRun r;
  r.consumed = truth.pos;
  if (truth.stop == kLaneEnd) {
    r.stop = kScanEnd;
    r.endCode = truth.endCode;
  }
  const std::int64_t total = state.slotInCase + truth.slots;
  state.caseNumber += total / caseSlots;
  state.slotInCase = total % caseSlots;
  state.slots += truth.slots;
  if (truth.lastBlock != SIZE_MAX) state.lastBlock = state.base + static_cast<std::int64_t>(truth.lastBlock);
  state.base += static_cast<std::int64_t>(truth.pos);
  return r;
}

}  // namespace kova

#include "cases/tail_scan.h"

#include <cstring>

#include "cases/byte_code.h"

namespace kova {
namespace {

constexpr std::size_t kStopped = SIZE_MAX;
constexpr int kTries = 16;
constexpr std::size_t kTryStep = 33 * 8;

// The control block behind the one at q (with its items), kStopped when the
// block at q has an end code, or is not whole in in[0 .. len).
std::size_t nextBlock(const unsigned char* in, std::size_t len, std::size_t q) noexcept {
  if (len - q < 8) return kStopped;
  std::size_t need = 8;
  for (int k = 0; k < 8; ++k) {
    if (in[q + k] == kCodeEnd) return kStopped;
    if (in[q + k] == kCodeData) need += 8;
  }
  return len - q < need ? kStopped : q + need;
}

// The control block where the chains from the 9 units from `from` on all
// meet; kStopped when one of them stops first (at an end code, which may
// lie in the items of the true chain or be the true end).
std::size_t meetingBlock(const unsigned char* in, std::size_t len, std::size_t from) noexcept {
  std::size_t q[9];
  int n = 0;
  for (int p = 0; p < 9; ++p) q[n++] = from + static_cast<std::size_t>(p) * 8;
  // The chain furthest behind moves on; one that lands on another's block
  // is the same chain from there on.
  while (n > 1) {
    int k = 0;
    for (int j = 1; j < n; ++j)
      if (q[j] < q[k]) k = j;
    const std::size_t to = nextBlock(in, len, q[k]);
    if (to == kStopped) return kStopped;
    bool met = false;
    for (int j = 0; j < n && !met; ++j) met = j != k && q[j] == to;
    if (met)
      q[k] = q[--n];
    else
      q[k] = to;
  }
  return q[0];
}

}  // namespace

bool scanTail(const unsigned char* in, std::size_t len, std::int64_t base, std::int64_t caseSlots,
              std::int64_t cases, std::int64_t step, TailScan& out) {
  out.every.clear();
  if (caseSlots <= 0 || caseSlots >= (std::int64_t{1} << 40) || cases < 0 || step <= 0 || len < 72)
    return false;
  // A chain that stops before meeting the others leaves it open which one
  // is the stream's: the 9 chains from a unit further on are tried then.
  std::size_t x = kStopped;
  for (int tries = 0; tries < kTries && x == kStopped; ++tries) {
    const std::size_t from = static_cast<std::size_t>(tries) * kTryStep;
    if (from > len || len - from < 72) break;
    x = meetingBlock(in, len, from);
  }
  if (x == kStopped) return false;
  const std::int64_t at = base + static_cast<std::int64_t>(x);
  // The slot codes from the meeting block to the end.
  ScanState count = scanStart(at, 0);
  const ScanRun all = countBlocks(in + x, len - x, caseSlots, count);
  if (all.stop != kScanEnd && len - x - all.consumed >= 8) return false;  // items missing at the end
  const std::int64_t slots = count.slots;
  const std::int64_t whole = slots / caseSlots;
  const std::int64_t part = slots % caseSlots;
  // The case the first slot code of the meeting block belongs to.
  ScanState state = scanStart(at, cases - whole - (part != 0 ? 1 : 0));
  state.slotInCase = part != 0 ? caseSlots - part : 0;
  if (state.caseNumber < 0) return false;  // more cases in the piece than in the file
  // The block before the meeting block is not known, so a case starting at
  // its code 0 has no position; the first case is the next one found.
  std::vector<CaseBoundary> found;
  found.reserve(9);
  bool haveFirst = false;
  std::size_t pos = x;
  ScanRun r;
  while (!haveFirst) {
    // One block at a time until the first case behind the meeting block.
    const std::size_t to = nextBlock(in, len, pos);
    const std::size_t piece = to == kStopped ? len - pos : to - pos;
    found.clear();
    r = scanBlocks(in + pos, piece, caseSlots, 1, state, &found);
    for (const CaseBoundary& b : found) {
      if (b.blockOffset == at && b.code == 0) continue;
      if (!haveFirst) {
        out.first = b;
        haveFirst = true;
      }
      if (b.caseNumber % step == 0 && b.caseNumber != out.first.caseNumber) out.every.push_back(b);
    }
    pos += r.consumed;
    if (r.stop == kScanEnd || r.consumed == 0) break;
  }
  if (!haveFirst) return false;
  if (r.stop != kScanEnd && r.consumed != 0) {
    r = scanBlocks(in + pos, len - pos, caseSlots, step, state, &out.every);
    pos += r.consumed;
  }
  // The second pass must end where the count did, behind the last case.
  const bool ended = r.stop == kScanEnd || len - pos < 8;
  if (!ended || state.slots != slots || state.caseNumber != cases || state.slotInCase != 0) return false;
  if (out.first.caseNumber >= cases) return false;  // the end itself, not a case
  return true;
}

}  // namespace kova

// Fuzz target: the input is byte code behind two bytes of settings. The
// case decoder's code-by-code path (over the bytes written to a temporary
// file), the portable, the vector and the wide block decoder decode it, in
// one run and in pieces; the case decoder decodes it as cases with each kernel and code
// by code; the block scan counts it. Any difference aborts.
//
//   byte 0: bit 0 swap, bits 1..3 the system-missing value used, bits 4..7
//           (with byte 1) the piece size
//   byte 1: slots per case for the scan and the case decoder (1..256)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cases/block_decoder.h"
#include "cases/block_scan.h"
#include "cases/block_test_support.h"
#include "core/constants.h"

namespace {

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz_decode: %s\n", what);
  std::abort();
}

using kova_blocks::Slots;

bool stoppedByData(const kova::BlockRun& r) { return r.stop != kova::kBlocksRoom; }

// Decodes in[0 .. len) in pieces of at most piece bytes and room slots.
using Kernel = kova_blocks::Kernel;

// The three paths: portable, vector (AVX2), wide (AVX-512); the last two
// fall back on the narrower ones where the processor lacks them.
constexpr Kernel kKernels[3] = {kova::decodeBlocksPortable, kova::decodeBlocksVector, kova::decodeBlocksWide};
const char* const kDiffers[3] = {"portable path differs from today's decoder",
                                 "vector path differs from today's decoder",
                                 "wide path differs from today's decoder"};
const char* const kCasesDiffer[3] = {"case decoder with the portable path differs from code by code",
                                     "case decoder with the vector path differs from code by code",
                                     "case decoder with the wide path differs from code by code"};

Slots inPieces(Kernel kernel, const unsigned char* in, std::size_t len, const kova::BlockTable& t,
               bool swap, std::size_t piece, std::size_t room, kova::BlockRun* last) {
  Slots got;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t remaining = len - pos;
    const std::size_t avail = remaining < piece ? remaining : piece;
    std::vector<unsigned char> part(in + pos, in + pos + avail);  // exact size for the sanitizers
    Slots out(room);
    auto* dst = reinterpret_cast<unsigned char*>(out.data());
    const kova::BlockRun r = kernel(part.data(), avail, t, swap, dst, room);
    check(r.slots <= room, "more slots than room");
    got.insert(got.end(), out.begin(), out.begin() + static_cast<long>(r.slots));
    pos += r.consumed;
    *last = r;
    if (r.stop == kova::kBlocksEnd || (r.stop == kova::kBlocksInput && avail == remaining)) break;
    // A piece too small for the next block: take all the rest at once.
    if (r.consumed == 0 && r.slots == 0) piece = len;
  }
  return got;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const bool swap = (data[0] & 1) != 0;
  const double sysmisChoices[8] = {kova::sysmisValue(), -1.0, 0.0, 1e300, -0.0, 2.5, -1e-300, 7.0};
  const double sysmis = sysmisChoices[(data[0] >> 1) & 7];
  const std::size_t piece = 8 + 8 * static_cast<std::size_t>(((data[0] >> 4) << 4) | (data[1] & 15));
  const std::int64_t caseSlots = 1 + data[1];
  const unsigned char* in = data + 2;
  const std::size_t len = size - 2;

  int status = 0;
  const Slots ref = kova_blocks::referenceSlots(in, len, sysmis, swap, &status);
  const kova::BlockTable t = kova::makeBlockTable(sysmis);

  std::vector<unsigned char> exact(in, in + len);
  kova::BlockRun runs[3];
  for (int v = 0; v < 3; ++v) {
    Slots out(len + 8);  // room for a slot per byte: more than any input gives
    auto* dst = reinterpret_cast<unsigned char*>(out.data());
    runs[v] = kKernels[v](exact.data(), len, t, swap, dst, out.size());
    check(stoppedByData(runs[v]), "room ran out with room for every code");
    check(kova_blocks::compareRun(runs[v], out, ref, in, len).empty(), kDiffers[v]);
    // In pieces, with little room (never less than a block holds): the
    // same slots.
    kova::BlockRun last;
    const Slots pieces = inPieces(kKernels[v], in, len, t, swap, piece, 8 + caseSlots % 17, &last);
    check(pieces.size() == runs[v].slots, "pieces: slot count differs");
    check(std::equal(pieces.begin(), pieces.end(), out.begin()), "pieces: slots differ");
    check(last.stop == runs[v].stop, "pieces: stop differs");
  }
  for (int v = 1; v < 3; ++v)
    check(runs[0].consumed == runs[v].consumed && runs[0].slots == runs[v].slots &&
              runs[0].stop == runs[v].stop && runs[0].endCode == runs[v].endCode &&
              runs[0].lastBlock == runs[v].lastBlock && runs[0].lastCode == runs[v].lastCode,
          "the paths stop differently");

  // The case decoder, cases of caseSlots slots, with each kernel and code
  // by code: the same cases, statuses and positions.
  const std::int32_t slotsPerCase = static_cast<std::int32_t>(caseSlots);
  const auto byCode = kova_blocks::decodeCases(in, len, slotsPerCase, sysmis, swap, nullptr);
  for (int v = 0; v < 3; ++v)
    check(kova_blocks::compareCases(kova_blocks::decodeCases(in, len, slotsPerCase, sysmis, swap, kKernels[v]),
                                    byCode)
              .empty(),
          kCasesDiffer[v]);

  // The scan: the decode's slots and stop, a boundary at every case start
  // that is a multiple of 3, each on a slot code.
  kova::ScanState st = kova::scanStart(0, 0);
  std::vector<kova::CaseBoundary> b;
  const kova::ScanRun sr = kova::scanBlocks(exact.data(), len, caseSlots, 3, st, &b);
  check(st.slots == static_cast<std::int64_t>(runs[0].slots), "scan: slot count differs");
  check(sr.consumed == runs[0].consumed, "scan: consumed differs");
  check((sr.stop == kova::kScanEnd) == (runs[0].stop == kova::kBlocksEnd), "scan: stop differs");
  const std::int64_t cases = (st.slots + caseSlots - 1) / caseSlots;
  check(static_cast<std::int64_t>(b.size()) == (cases + 2) / 3, "scan: boundary count differs");
  for (std::size_t i = 0; i < b.size(); ++i) {
    check(b[i].caseNumber == static_cast<std::int64_t>(3 * i), "scan: case number");
    check(b[i].blockOffset >= 0 && static_cast<std::size_t>(b[i].blockOffset) + 8 <= len &&
              b[i].code >= 0 && b[i].code < 8,
          "scan: boundary out of range");
    const unsigned char c = in[static_cast<std::size_t>(b[i].blockOffset) + static_cast<std::size_t>(b[i].code)];
    check(c != kova::kCodeFiller && c != kova::kCodeEnd, "scan: boundary not on a slot code");
  }

  // The count of chains side by side: the scan's run and state.
  kova::ScanState cs = kova::scanStart(0, 0);
  const kova::ScanRun cr = kova::countBlocks(exact.data(), len, caseSlots, cs);
  check(cr.consumed == sr.consumed && cr.stop == sr.stop && cr.endCode == sr.endCode, "count: run differs");
  check(cs.slots == st.slots && cs.caseNumber == st.caseNumber && cs.slotInCase == st.slotInCase &&
            cs.base == st.base && cs.lastBlock == st.lastBlock,
        "count: state differs");
  return 0;
}

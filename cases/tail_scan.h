// Finding case boundaries near the end of the byte-code stream from its end,
// without counting the cases before them.
//
// The stream ends behind its last case, and the number of cases is known
// (the header's). A piece of the stream that reaches its end is parsed from
// each of the 9 units its first control block can start at (within any 9
// units of the stream there is a control block, since a block has at most 8
// items). Where the chains of blocks from all 9 meet at one control block,
// the chain from there on is the stream's own; its slot codes up to the end
// give the case boundaries behind that block and their case numbers. A
// chain that stops at an end code before it meets the others could be the
// stream's, ending there (a read ignores what follows an end code): the 9
// chains from a later unit are tried instead, a few times.
#ifndef KOVA_CASES_TAIL_SCAN_H
#define KOVA_CASES_TAIL_SCAN_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cases/block_scan.h"

namespace kova {

struct TailScan {
  CaseBoundary first;                 // the first case found (its start is certain)
  std::vector<CaseBoundary> every;    // the cases behind it whose number is a multiple of step
};

// in[0 .. len) is the stream from offset base (a unit boundary) to its end;
// cases have caseSlots slots and there are `cases` of them in the stream.
// False (nothing found; out unchanged but for its vectors) when the chains
// do not meet before they stop, the chain met ends otherwise than at an end
// code or exactly at the end (fewer than 8 stray bytes allowed, as a read
// takes them), or the counts do not fit the case count. Never reads outside
// in[0 .. len). Throws std::bad_alloc only from out.every.
bool scanTail(const unsigned char* in, std::size_t len, std::int64_t base, std::int64_t caseSlots,
              std::int64_t cases, std::int64_t step, TailScan& out);

}  // namespace kova

#endif

// Preparing an existing file for further cases: the append scan.
#ifndef KOVA_CASES_CASE_APPEND_H
#define KOVA_CASES_CASE_APPEND_H

#include <cstdint>

namespace kova {

struct FileContext;

// For an append open, with the stream at the first byte of the case data:
// counts the cases into caseCount, restores a partly filled compression
// block into the encoder state and positions the stream where the next case
// is to be written. RC_OK; RC_READ_FAILED when a read fails or the data ends
// inside a case; RC_APPEND_INCOMPATIBLE when the header's case size is not
// positive.
std::int16_t resumeAppend(FileContext& ctx) noexcept;

}  // namespace kova

#endif

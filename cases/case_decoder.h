// Reading compressed case data, and preparing a file for appending.
#ifndef KOVA_CASES_CASE_DECODER_H
#define KOVA_CASES_CASE_DECODER_H

#include <cstdint>

namespace kova {

struct FileContext;
struct CaseDecoder;

void releaseDecoder(CaseDecoder* decoder) noexcept;

// Allocates and sets up ctx.decoder from the stream, dataStart, sysmisValue
// and swapBytes. RC_OK or RC_OUT_OF_MEMORY.
std::int16_t initDecoder(FileContext& ctx) noexcept;

// For an append open: counts the cases into caseCount, restores a partly
// filled compression block and positions the stream for the next case.
// RC_OK or RC_READ_FAILED (data ends inside a case), RC_OUT_OF_MEMORY.
std::int16_t resumeAppend(FileContext& ctx) noexcept;

}  // namespace kova

#endif

// Preparing an existing file for further cases: the append scan.
#ifndef KOVA_CASES_CASE_APPEND_H
#define KOVA_CASES_CASE_APPEND_H

#include <cstdint>

namespace kova {

struct FileContext;
class ByteSource;

// For an append open, with the stream at the first byte of the case data:
// counts the cases into caseCount, restores a partly filled compression
// block into the encoder state and positions the stream where the next case
// is to be written. RC_OK; RC_READ_FAILED when a read fails or the data ends
// inside a case; RC_APPEND_INCOMPATIBLE when the header's case size is not
// positive.
std::int16_t resumeAppend(FileContext& ctx) noexcept;

// The same scan for a file with compression 2, over the byte code its zlib
// blocks hold (source): counts the cases and restores a partly filled
// block; *continueAt receives the offset in the byte-code stream where the
// next byte code goes. The stream is not positioned. RC_OK; RC_READ_FAILED,
// or the source's status (RC_BAD_FILE for a damaged block), when a read
// fails or the data end inside a case; RC_APPEND_INCOMPATIBLE as above.
std::int16_t scanZlibAppend(FileContext& ctx, ByteSource& source, std::int64_t* continueAt) noexcept;

}  // namespace kova

#endif

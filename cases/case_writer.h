// Writing cases: the compression encoder and the case commit.
#ifndef KOVA_CASES_CASE_WRITER_H
#define KOVA_CASES_CASE_WRITER_H

#include <cstdint>

namespace kova {

struct Dictionary;
struct FileContext;

// Fills image (the case size of dict, times 8 bytes) with the case a commit
// starts over from: the system-missing value sysmis in every numeric slot,
// blanks in every string's slots.
void fillResetImage(const Dictionary& dict, double sysmis, unsigned char* image) noexcept;

// Writes the case buffer as the next case (compressed or not), counts it and
// resets the buffer from the reset image. RC_OK or RC_WRITE_FAILED.
//
// After a failed write the case data of the handle is not to be trusted: a
// part of the case, and of cases before it still in the stream's buffer, may
// be missing from the file. From then on no case data is written; every
// later commit returns RC_WRITE_FAILED (still counting the case and resetting
// the buffer), and so does the close (finishCaseData).
std::int16_t commitCaseRecord(FileContext& ctx) noexcept;

// The same for a whole case image of caseSize * 8 bytes given by the caller
// (KOVAWHOLECASEOUT): the image is written as the next case and the buffer
// is reset, as if the image had been copied into the buffer and committed.
std::int16_t commitCaseImage(FileContext& ctx, const unsigned char* image) noexcept;

// At the close of a compressed file: writes out the last control block
// (with the end code 252 when it has room) and its data; nothing when the
// block is empty. RC_OK or RC_WRITE_FAILED.
std::int16_t finishCompressedData(FileContext& ctx) noexcept;

// At the close of a write or append handle: finishes compressed data and
// hands everything buffered to the file. RC_OK with *headerCount = caseCount
// when all case data reached the file; RC_WRITE_FAILED after any failed write
// of case data, with *headerCount the number of cases known to be wholly in
// the file (never more than are there).
std::int16_t finishCaseData(FileContext& ctx, std::int32_t* headerCount) noexcept;

}  // namespace kova

#endif

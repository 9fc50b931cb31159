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
std::int16_t commitCaseRecord(FileContext& ctx) noexcept;

// The same for a whole case image of caseSize * 8 bytes given by the caller
// (KOVAWHOLECASEOUT): the image is written as the next case and the buffer
// is reset, as if the image had been copied into the buffer and committed.
std::int16_t commitCaseImage(FileContext& ctx, const unsigned char* image) noexcept;

// At the close of a compressed file: writes out the last control block
// (with the end code 252 when it has room) and its data; nothing when the
// block is empty. RC_OK or RC_WRITE_FAILED.
std::int16_t finishCompressedData(FileContext& ctx) noexcept;

}  // namespace kova

#endif

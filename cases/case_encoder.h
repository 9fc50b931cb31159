// The encoder of compressed case data.
//
// Compressed case data is a sequence of 8-byte units: a control block of 8
// one-byte codes, then one 8-byte data item for each code 253 in it (in the
// order of those codes), then the next control block. Each code stands for
// one 8-byte slot of a case; cases follow one another without a separator,
// so a case may start in the middle of a block.
//
//   code      meaning
//   0         filler, only behind the end code
//   1..251    the numeric value code - 100 (the integers -99..151)
//   252       end of the data; the rest of its block is filler
//   253       the slot is stored unchanged as the next data item
//   254       the slot is eight blanks
//   255       the slot is the system-missing value
//
// The encoder state lives in the FileContext (controlBlock, controlCount,
// pendingData, pendingCount) and carries over from case to case. A full
// block is written only when the next code needs room, so after the last
// case up to 8 codes may still be pending; finishCompressedData
// (case_writer.h) writes them at close.
#ifndef KOVA_CASES_CASE_ENCODER_H
#define KOVA_CASES_CASE_ENCODER_H

#include <cstdint>

namespace kova {

struct FileContext;

constexpr unsigned char kCodeFiller = 0;
constexpr int kCodeBias = 100;
constexpr unsigned char kCodeEnd = 252;
constexpr unsigned char kCodeData = 253;
constexpr unsigned char kCodeBlank = 254;
constexpr unsigned char kCodeSysmis = 255;
constexpr int kCodesPerBlock = 8;

// The code of one 8-byte slot, whatever the variable type of the slot:
// 255 when it equals sysmis bit for bit, 254 when it is eight blanks,
// k + 100 when it is exactly the double of an integer k in -99..151 (eight
// zero bytes count as 0), else 253.
unsigned char encodeValue(const unsigned char* slot, const unsigned char* sysmis) noexcept;

// Writes the pending control block (unused codes set to 0) and its data
// items, then empties the state; nothing when no code is pending. The state
// is emptied also when the write fails. RC_OK or RC_WRITE_FAILED.
std::int16_t flushControlBlock(FileContext& ctx) noexcept;

// Appends the codes of slots 1..dict.caseSize of src to the encoder state,
// writing each block that is full when the next code needs room. Stops at
// the first failed write (the rest of the case is not encoded).
// RC_OK or RC_WRITE_FAILED.
std::int16_t encodeCase(FileContext& ctx, const unsigned char* src) noexcept;

}  // namespace kova

#endif

// The byte code of compressed case data.
//
// Compressed case data is a sequence of 8-byte units: a control block of 8
// one-byte codes, then one 8-byte data item for each code 253 in it (in the
// order of those codes), then the next control block. Each code stands for
// one 8-byte slot of a case; cases follow one another without a separator,
// so a case may start in the middle of a block.
//
//   code      meaning
//   0         filler, no slot (only behind the end code)
//   1..251    the numeric value code - 100 (the integers -99..151)
//   252       end of the data; the rest of its block is filler
//   253       the slot is stored unchanged as the next data item
//   254       the slot is eight blanks
//   255       the slot is the system-missing value
#ifndef KOVA_CASES_BYTE_CODE_H
#define KOVA_CASES_BYTE_CODE_H

namespace kova {

constexpr unsigned char kCodeFiller = 0;
constexpr int kCodeBias = 100;
constexpr unsigned char kCodeEnd = 252;
constexpr unsigned char kCodeData = 253;
constexpr unsigned char kCodeBlank = 254;
constexpr unsigned char kCodeSysmis = 255;
constexpr int kCodesPerBlock = 8;

}  // namespace kova

#endif

// The header record, the machine-information records (7/3, 7/4) and the
// dictionary terminator (999), as written at the dictionary commit.
//
// A system file is: the 176-byte header, the variable records (type 2), the
// value-label records (types 3 and 4), records 7/3 and 7/4, the present ones
// of 7/5 to 7/8, the terminator, then the case data. Every integer is 32-bit
// and every double 8 bytes, in this machine's byte order (least significant
// byte first); text is blank-padded and never NUL-terminated in the file.
#ifndef KOVA_RECORDS_HEADER_RECORDS_H
#define KOVA_RECORDS_HEADER_RECORDS_H

#include <cstdint>

#include "records/header_layout.h"

namespace kova {

class File;
struct HeaderInfo;
struct Dictionary;
struct AuxRecords;

// Extension records (type 7, framed as record_io.h says) written here:
// record 7/3 has 8 elements of 4 bytes (the machine integer information),
// record 7/4 has 3 elements of 8 bytes (system-missing, highest, lowest).
constexpr std::int32_t kSubtypeIntInfo = 3;
constexpr std::int32_t kSubtypeFloatInfo = 4;
constexpr int kIntInfoCount = 8;
constexpr int kFloatInfoCount = 3;

// Computes header.nominalCaseSize from the dictionary and header.layoutCode
// from the dictionary and the auxiliary records (multiple-response
// definitions or ZEB data make it extended), and writes the header at the
// position of out. RC_NO_VARIABLES_DEFINED when the dictionary is empty
// (nothing written), RC_WRITE_FAILED on a failed write, else RC_OK.
std::int16_t writeHeader(File& out, HeaderInfo& header, const Dictionary& dict, const AuxRecords& aux) noexcept;

// Writes record 7/3 from the 8 values of header.intInfo. RC_OK, RC_WRITE_FAILED.
std::int16_t writeIntInfo(File& out, const HeaderInfo& header) noexcept;

// Writes record 7/4 from the 3 doubles of header.floatInfo. RC_OK,
// RC_WRITE_FAILED.
std::int16_t writeFloatInfo(File& out, const HeaderInfo& header) noexcept;

// Writes the terminator 999 and its filler 0. RC_OK, RC_WRITE_FAILED.
std::int16_t writeTerminator(File& out) noexcept;

}  // namespace kova

#endif

// Reading the header record (176 bytes at offset 0), the machine-information
// records 7/3 and 7/4, unknown extension records, and the terminator filler.
//
// Header record, as read:
//   offset  size  field
//        0     4  magic                  not examined
//        4    20  product text, part 1   not examined
//       24    40  product text, part 2   -> systemString (as stored)
//       64     4  layout code            1..3 in one of the byte orders -> layoutCode, swapBytes
//       68     4  nominal case size      -> nominalCaseSize
//       72     4  compression            -> compression (non-zero: compressed)
//       76     4  weight index           -> weightIndex
//       80     4  case count             -> caseCount (-1: unknown)
//       84     8  compression bias       skipped (the codec always uses 100)
//       92    17  date and time          -> timeStamp
//      109    64  file label             -> idString (as stored)
//      173     3  filler                 read, not examined
//
// Extension records (type 7) are framed as: type, subtype, element size,
// element count (all 32-bit), then size x count bytes. The readers below are
// called once the type and the subtype have been read. Every 32-bit field
// passes through swap32 with swap (the header's swapBytes); doubles are
// reversed likewise.
#ifndef KOVA_RECORDS_HEADER_READER_H
#define KOVA_RECORDS_HEADER_READER_H

#include <cstdint>

namespace kova {

class File;
struct HeaderInfo;

// Reads the header record from offset 0 of in and fills the fields of
// header, swapBytes included, and the weight index (a value of the
// dictionary). RC_OK, or RC_BAD_FILE for any failed or short read or a layout
// code outside 1..3 in both byte orders.
std::int16_t readHeader(File& in, HeaderInfo& header, std::int32_t& weightIndex) noexcept;

// Body of record 7/3 into header.intInfo (8 values, allocated by the caller):
// element size must be 4 and the count at least 8; values beyond the eighth
// are read and dropped. RC_OK or RC_BAD_FILE.
std::int16_t readIntInfo(File& in, bool swap, HeaderInfo& header) noexcept;

// Body of record 7/4 into header.floatInfo (3 doubles, allocated by the
// caller): element size 8, count at least 3; further values are dropped.
// RC_OK or RC_BAD_FILE.
std::int16_t readFloatInfo(File& in, bool swap, HeaderInfo& header) noexcept;

// Skips the body of an extension record of a subtype nobody reads. The skip
// (size x count) is computed in 64 bits, so no count can turn it into a
// backward or short move. RC_OK, RC_BAD_FILE when the size or the count is
// not positive, RC_READ_FAILED when the stream cannot be moved.
std::int16_t skipExtension(File& in, bool swap) noexcept;

// The body of record 7/16 (the 64-bit number of cases), after its subtype:
// skipped as skipExtension does, remembering in header.caseCount64Offset
// where its number of cases lies when the record has the two 8-byte values
// it should have, so that an append can bring the number up to date.
std::int16_t readCaseCount64Place(File& in, bool swap, HeaderInfo& header) noexcept;

// The 4-byte filler behind the terminator type 999. RC_OK or RC_BAD_FILE.
std::int16_t readTerminatorFiller(File& in) noexcept;

}  // namespace kova

#endif

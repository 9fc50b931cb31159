// The header record: its layout, the constants that encode it, and the
// product text this library writes. Used by the header's reader and writer.
#ifndef KOVA_RECORDS_HEADER_LAYOUT_H
#define KOVA_RECORDS_HEADER_LAYOUT_H

#include <cstdint>

namespace kova {

// Header record, at file offset 0, 176 bytes:
//
//   offset size  field
//        0    4  magic "$FL2"
//        4   60  product text, "@(#) KOVA DATA FILE " + system text, blank-padded
//       64    4  layout code: 3 with multiple-response definitions or ZEB data, else 2
//       68    4  nominal case size: 8-byte slots per case
//       72    4  compression: 0 or 1
//       76    4  weight index: 1-based slot of the weight variable, 0 none
//       80    4  case count: 0 at the commit, the real count written at close
//       84    8  compression bias, the double 100.0
//       92    9  creation date "dd Mmm yy"
//      101    8  creation time "hh:mm:ss"
//      109   64  file label (the ID text), blank-padded
//      173    3  filler, zero bytes
constexpr int kHeaderSize = 176;
constexpr char kHeaderMagic[] = "$FL2";
constexpr char kProductPrefix[] = "@(#) KOVA DATA FILE ";
constexpr int kProductTextSize = 60;
constexpr int kSystemTextOffset = 24;  // product text characters 20..59
constexpr int kSystemTextSize = 40;
constexpr int kLayoutCodeOffset = 64;
constexpr int kNominalCaseSizeOffset = 68;
constexpr int kCompressionOffset = 72;
constexpr int kWeightIndexOffset = 76;
constexpr int kCaseCountOffset = 80;
constexpr int kBiasOffset = 84;
constexpr double kCompressionBias = 100.0;
constexpr int kTimeStampOffset = 92;
constexpr int kTimeStampSize = 17;  // 9 date characters, then 8 time characters
constexpr int kFileLabelOffset = 109;
constexpr int kFileLabelSize = 64;
constexpr int kHeaderFillerOffset = 173;
constexpr int kHeaderFillerSize = 3;
constexpr std::int32_t kLayoutPlain = 2;
constexpr std::int32_t kLayoutExtended = 3;

// The system text of every file this library writes: the product text
// behind kProductPrefix.
constexpr char kSystemText[] = "MS WINDOWS Release 7.5 KOVAIO16.DLL";

}  // namespace kova

#endif

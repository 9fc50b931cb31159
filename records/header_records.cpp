/*
 * The header, the two machine-information records and the terminator are each assembled in a local
 * buffer and handed to the file in one write. Integers and doubles go out in this machine's byte
 * order; a reader can tell it from the layout code. writeHeader also updates the nominal case size
 * and layout code in the caller's HeaderInfo, while the other fields it writes must be filled
 * beforehand.
 */
#include "records/header_records.h"

#include <cstring>

#include "core/variables.h"
#include "extensions/aux_records.h"
#include "extensions/zeb_data.h"
#include "core/byte_order.h"
#include "core/record_io.h"
#include "core/file_context.h"
#include "kovaio16.h"

namespace kova {
namespace {

// The product text of every file this library writes (padded to 60).
constexpr char kProductText[] = "@(#) KOVA DATA FILE MS WINDOWS Release 7.5 KOVAIO16.DLL";
// Both sizeof terms on the right count a terminating NUL, hence the minus one: 21 + 36 - 1 = 56,
// which is 55 characters and one NUL.
static_assert(sizeof kProductText == sizeof kProductPrefix + sizeof kSystemText - 1,
              "the product text is the prefix and the system text");

inline void put32(unsigned char* p, std::int32_t v) noexcept { std::memcpy(p, &v, 4); }

inline std::int16_t writeBytes(File& out, const void* p, std::size_t n) noexcept {
  return out.write(p, n) ? RC_OK : RC_WRITE_FAILED;
}

// Writes an extension record's framing followed by count elements of size
// bytes from data, as one write.
std::int16_t writeExtension(File& out, std::int32_t subtype, std::int32_t size,
                            std::int32_t count, const void* data) noexcept {
  // Room for the 16-byte head and 64 payload bytes; size times count must stay within that. Eight
  // 4-byte values take 32, three doubles 24.
  unsigned char rec[16 + 64];
  const std::size_t n = static_cast<std::size_t>(size) * static_cast<std::size_t>(count);
  put32(rec + 0, kRecordExtension);
  put32(rec + 4, subtype);
  put32(rec + 8, size);
  put32(rec + 12, count);
  std::memcpy(rec + 16, data, n);
  return writeBytes(out, rec, 16 + n);
}

}  // namespace

std::int16_t writeHeader(File& out, HeaderInfo& header, const Dictionary& dict, const AuxRecords& aux) noexcept {
  // Tested before anything is changed, so a dictionary without variables leaves header and file as
  // they were.
  if (dict.vars.lastVar == nullptr) return RC_NO_VARIABLES_DEFINED;
  header.nominalCaseSize = slotsInUse(dict.vars);
  header.layoutCode = (hasMultRespDefs(aux) || hasZebData(aux)) ? kLayoutExtended : kLayoutPlain;

  unsigned char h[kHeaderSize];
  char field[kFileLabelSize + 1];
  // Four bytes, without the NUL that ends the constant.
  std::memcpy(h, kHeaderMagic, 4);
  copyPadded(field, kProductText, kProductTextSize);
  std::memcpy(h + 4, field, kProductTextSize);
  put32(h + kLayoutCodeOffset, header.layoutCode);
  put32(h + kNominalCaseSizeOffset, header.nominalCaseSize);
  put32(h + kCompressionOffset, header.compression);
  put32(h + kWeightIndexOffset, dict.weightIndex);
  put32(h + kCaseCountOffset, header.caseCount);
  std::memcpy(h + kBiasOffset, &kCompressionBias, 8);
  std::memcpy(h + kTimeStampOffset, header.timeStamp, kTimeStampSize);
  // The ID text is held NUL-terminated within 64 characters; blanks behind it.
  std::size_t idLength = 0;
  while (idLength < static_cast<std::size_t>(kFileLabelSize) && header.idString[idLength] != '\0') ++idLength;
  // Copies only the characters in use; a 10-character label is followed by 54 blanks, a full one
  // by none.
  std::memcpy(h + kFileLabelOffset, header.idString, idLength);
  std::memset(h + kFileLabelOffset + idLength, ' ', kFileLabelSize - idLength);
  // Fills the last 3 of the 176 bytes. h starts uninitialized, so the fields together have to
  // cover it without a gap.
  std::memset(h + kHeaderFillerOffset, 0, kHeaderFillerSize);
  return writeBytes(out, h, sizeof h);
}

std::int16_t writeIntInfo(File& out, const HeaderInfo& header) noexcept {
  return writeExtension(out, kSubtypeIntInfo, 4, kIntInfoCount, header.intInfo);
}

std::int16_t writeFloatInfo(File& out, const HeaderInfo& header) noexcept {
  return writeExtension(out, kSubtypeFloatInfo, 8, kFloatInfoCount, header.floatInfo);
}

std::int16_t writeTerminator(File& out) noexcept {
  unsigned char rec[8];
  put32(rec + 0, kRecordTerminator);
  // The filler that readTerminatorFiller consumes after the type.
  put32(rec + 4, 0);
  return writeBytes(out, rec, sizeof rec);
}

}  // namespace kova

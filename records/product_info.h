// Extra product information (record 7/10): free text about the program that
// wrote the file and where the data came from. Kept as it is; nothing
// depends on it.
#ifndef KOVA_RECORDS_PRODUCT_INFO_H
#define KOVA_RECORDS_PRODUCT_INFO_H

#include <string>
#include <string_view>
#include <vector>

#include "records/extension_framing.h"

namespace kova {

constexpr std::int32_t kSubtypeProductInfo = 10;

// The text as stored (raw bytes of the file's encoding). Never fails: an
// element size other than 1 or a short payload only warns, and the bytes
// present are kept.
std::string parseProductInfo(const ExtensionPayload& p, RecordWarnings& warnings);

// The record holding text; empty for an empty text (the record is optional).
std::string encodeProductInfo(std::string_view text, bool swap);

// The text's lines, ended by LF, CR LF or CR alone; a last line without an
// end is kept, a final line end opens no empty line.
std::vector<std::string> productInfoLines(std::string_view text);

}  // namespace kova

#endif

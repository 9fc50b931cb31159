/*
 * Moves free text between its stored record form and strings, leaving framing and payload checks
 * to the shared extension helpers, and splits such text into lines.
 */
#include "records/product_info.h"

namespace kova {

std::string parseProductInfo(const ExtensionPayload& p, RecordWarnings& warnings) {
  return std::string(textPayload(p, "product information", warnings));
}

std::string encodeProductInfo(std::string_view text, bool swap) {
  if (text.empty()) return std::string();
  return encodeTextRecord(kSubtypeProductInfo, text, swap);
}

std::vector<std::string> productInfoLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '\n' || c == '\r') {
      lines.emplace_back(text.substr(start, i - start));
      // CR LF is one line end, so both bytes are skipped together: "b\r\nc" gives b and c with no
      // empty line between.
      i += c == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

}  // namespace kova

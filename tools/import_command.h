// "kova import": a new system file from a CSV file with a header row.
#ifndef KOVA_TOOLS_IMPORT_COMMAND_H
#define KOVA_TOOLS_IMPORT_COMMAND_H

#include <optional>
#include <string>
#include <string_view>

#include "kova.h"

namespace kova_tool {

struct ImportOptions {
  std::string csvPath;
  std::string outPath;
  int compression = KOVA_COMPRESSION_NONE;  // KOVA_COMPRESSION_...
  std::optional<std::string> label;           // the file label
  bool truncate = false;                      // cut fields longer than the string width
  std::optional<std::string> dictionaryPath;  // JSON dictionary file
};

// Runs the command; returns the exit status. The output appears only when
// the whole file was written.
int runImport(const ImportOptions& options);

// The length of field cut to at most width bytes, not inside a UTF-8
// character.
std::size_t cutLength(std::string_view field, std::size_t width);

}  // namespace kova_tool

#endif

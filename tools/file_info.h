// Everything "kova info" shows about a system file, gathered through the
// library's query functions into plain values.
#ifndef KOVA_TOOLS_FILE_INFO_H
#define KOVA_TOOLS_FILE_INFO_H

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dictionary_file.h"
#include "read_handle.h"

namespace kova_tool {

struct VariableInfo {
  int position = 0;  // 1-based dictionary position
  std::string name;
  int type = 0;      // 0 numeric, else the string width
  FormatSpec print, write;
  std::optional<std::string> label;
  MissingSpec missing;  // values empty and no range: none
  int valueLabelCount = 0;
  // Filled only when asked for: numeric values as doubles, string values at
  // the variable's full width (trailing blanks included).
  std::vector<std::pair<double, std::string>> numericLabels;
  std::vector<std::pair<std::string, std::string>> stringLabels;
};

struct FileInfo {
  std::string path;
  std::string label;       // without trailing blanks
  std::string date, time;  // the creation time stamp as stored ("05 Jan 96", "14:03:09")
  std::string systemText;  // without trailing blanks
  bool compressed = false;
  // Cases in zlib blocks (compression 2): the blocks, the bytes of byte code
  // they hold and their compressed bytes.
  struct ZlibBlocks {
    std::int64_t blocks = 0;
    std::int32_t blockSize = 0;
    std::int64_t byteCodeBytes = 0;
    std::int64_t compressedBytes = 0;
  };
  std::optional<ZlibBlocks> zlib;
  std::int32_t cases = -1;          // -1: the file does not say
  std::int32_t estimatedCases = -1; // when cases is -1
  // When cases is 0 but case data follow (a writer that never closed the
  // file): the whole cases read, and what ended the count: RC_W_END_OF_DATA
  // at the end of the data, else the status of the case that failed.
  std::int32_t countedCases = -1;
  std::int16_t countEnd = 0;
  std::int32_t caseSizeBytes = 0;
  std::optional<std::string> weight;
  bool weightInvalid = false;  // the header names a slot that is no numeric variable
  // Auxiliary records: absent, or their size.
  std::optional<std::int32_t> variableSetsLength;
  std::optional<std::int32_t> dateVariableCount;
  std::optional<std::int32_t> multipleResponseLength;
  std::optional<std::int32_t> zebLength;
  std::vector<VariableInfo> variables;
};

// The variables of an open file in dictionary order; with labels, their
// value labels too (the count is always filled). Throws a Failure naming
// the file when a query fails.
std::vector<VariableInfo> readVariables(const ReadHandle& file, bool withValueLabels);

// The whole description of an open file.
FileInfo readFileInfo(const ReadHandle& file, bool withValueLabels);

}  // namespace kova_tool

#endif

// Everything "kova info" shows about a system file, gathered through the
// second interface (kova.h) into plain values.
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

// An attribute with its values in order (name[1], name[2], ...).
struct AttributeInfo {
  std::string name;
  std::vector<std::string> values;
};

struct VariableInfo {
  int position = 0;  // 1-based dictionary position
  std::string name;       // the long name
  std::string shortName;  // the 8-byte name of its variable record
  int width = 0;          // 0 numeric, else the string width (up to 32767)
  std::string print, write;  // format names ("F8.2", "A300")
  std::optional<std::string> label;
  MissingSpec missing;  // values empty and no range: none
  int valueLabelCount = 0;
  // Filled only when asked for: numeric values as doubles, string values
  // without trailing blanks.
  std::vector<std::pair<double, std::string>> numericLabels;
  std::vector<std::pair<std::string, std::string>> stringLabels;
  int measure = KOVA_MEASURE_UNKNOWN;
  int displayWidth = 0;
  int alignment = KOVA_ALIGN_RIGHT;
  int role = KOVA_ROLE_INPUT;
  std::vector<AttributeInfo> attributes;
};

struct FileInfo {
  std::string path;
  std::optional<std::string> label;
  std::string date, time;  // the creation time stamp as stored ("05 Jan 96", "14:03:09")
  std::string product;     // the header's text of the program that wrote it
  std::string encoding;    // the encoding the texts were decoded from
  int compression = KOVA_COMPRESSION_NONE;
  // Cases in zlib blocks: the blocks, the bytes of byte code they hold and
  // their compressed bytes.
  struct ZlibBlocks {
    std::int64_t blocks = 0;
    std::int32_t blockSize = 0;
    std::int64_t byteCodeBytes = 0;
    std::int64_t compressedBytes = 0;
  };
  std::optional<ZlibBlocks> zlib;
  std::int64_t cases = -1;  // -1: the file does not say
  // When the file records 0 cases or none, but case data follow (a writer
  // that never closed the file): the whole cases read, and what ended the
  // count: KOVA_OK at the end of the data, else the status of the case that
  // failed.
  std::int64_t countedCases = -1;
  kova_status countEnd = KOVA_OK;
  std::int32_t caseSlots = 0;
  std::optional<std::string> weight;
  std::vector<std::string> documents;
  std::vector<AttributeInfo> attributes;  // of the file
  std::optional<std::size_t> variableSetsLength;
  std::size_t mrSetCount = 0;
  std::optional<std::int32_t> dateVariableCount;  // values of the date variables record
  std::optional<std::int32_t> zebLength;          // bytes of ZEB data
  std::vector<std::string> warnings;  // of the open
  std::vector<VariableInfo> variables;
};

// The variables of an open file in dictionary order; with labels, their
// value labels too (the count is always filled). Throws a Failure naming
// the file when a query fails.
std::vector<VariableInfo> readVariables(const ReadHandle& file, bool withValueLabels);

// The whole description of an open file.
FileInfo readFileInfo(const ReadHandle& file, bool withValueLabels);

// Plain words for a status of kova.h ("reading failed").
const char* kovaStatusText(kova_status status);

}  // namespace kova_tool

#endif

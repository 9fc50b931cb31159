// FileContext: everything the library holds for one open file.
//
// A context is owned by its slot of the handle table. It owns the open stream
// and every block it references; releaseContext() (handle_table.h) releases
// them in a fixed order. Fields are grouped as: file and header values, the
// dictionary, state and case data. Blocks owned by other subsystems are held
// through pointers to their types and released by their own release
// functions, so this header needs only their names.
#ifndef KOVA_FRAME_FILE_CONTEXT_H
#define KOVA_FRAME_FILE_CONTEXT_H

#include <cstdint>

#include "dictionary/var_entry.h"
#include "platform/file.h"

namespace kova {

struct ValueLabelSet;       // dictionary/value_labels.h
struct PendingValueLabels;  // dictionary/value_labels.h
struct TextRecord;          // extensions/aux_records.h (records 7/5, 7/7)
struct DateVars;            // extensions/aux_records.h (record 7/6)
struct ZebData;             // extensions/zeb_data.h (record 7/8)
struct CaseDecoder;         // cases/case_decoder.h
struct SeekState;           // cases/case_reader.h

// Open modes, as in the public header.
enum Mode : std::uint8_t { kModeWrite = 0, kModeRead = 1, kModeAppend = 2, kModeNone = 255 };

// Content of a type-5 record read from a file: a count, one further value
// and count values. Never written, never handed out.
struct IndexList {
  std::int32_t count = 0;
  std::int32_t extra = 0;
  std::int32_t* values = nullptr;  // block of count values
};

// What the case writer knows of the cases that reached the file
// (cases/case_writer.h), so that after a failed write the header counts only
// cases that are wholly in the file. A mark says: once the stream has handed
// everything before `end` to the file, the first `count` cases are there.
struct CaseLedger {
  static constexpr int kMarks = 64;
  std::int64_t end[kMarks] = {};
  std::int32_t count[kMarks] = {};
  std::int16_t marks = 0;
  std::int32_t inFile = 0;  // cases known to be wholly in the file
  bool failed = false;      // a write of case data failed: no later case data is written
};

struct FileContext {
  FileContext() noexcept;
  ~FileContext();
  FileContext(const FileContext&) = delete;
  FileContext& operator=(const FileContext&) = delete;

  int slot = -1;  // index in the handle table

  // ---- file and header values
  VarTable vars;            // nameBuckets, firstVar, lastVar
  File stream;              // the open file
  double sysmisValue;       // system-missing value in effect for this file
  std::int32_t layoutCode = 2;
  std::int32_t nominalCaseSize = 0;
  std::int32_t compression = 0;  // 0 uncompressed, else compressed
  std::int32_t weightIndex = 0;  // 1-based slot index of the weight, 0 none
  std::int32_t caseCount = 0;
  char systemString[41] = {};
  char idString[65] = {};
  char timeStamp[18] = {};  // "dd Mmm yy" then "hh:mm:ss", NUL-terminated

  // ---- dictionary
  ValueLabelSet* labelSets = nullptr;  // committed sets, file order
  IndexList* indexList = nullptr;
  std::int32_t* intInfo = nullptr;     // 8 values, record 7/3
  double* floatInfo = nullptr;         // sysmis, highest, lowest, record 7/4
  TextRecord* varSets = nullptr;
  DateVars* dateVars = nullptr;
  TextRecord* multRespDefs = nullptr;
  ZebData* zebData = nullptr;
  std::int16_t swapBytes = 0;   // the file's byte order is the opposite of ours
  std::int16_t caseLoaded = 0;  // a case has been read into caseBuffer
  unsigned char* caseBuffer = nullptr;   // caseSize * 8 bytes, the current case
  unsigned char* initialCase = nullptr;  // caseSize * 8 bytes, reset image / slot-kind map
  PendingValueLabels* pendingLabels = nullptr;
  CaseDecoder* decoder = nullptr;
  SeekState* seekState = nullptr;

  // ---- state and case data
  std::uint8_t committed = 0;
  std::uint8_t mode = kModeNone;
  std::uint16_t caseSize = 0;       // slots per case, at most 8188
  std::int64_t dataStart = -1;      // file offset of the first case
  std::int32_t currentCase = 0;
  // A KOVASEEKNEXTCASE failed, or an uncompressed read failed or met the
  // end: the stream (uncompressed) or the decoder without a case index
  // (compressed) may not stand at currentCase, and the next read has to
  // find that case itself.
  std::uint8_t caseMisplaced = 0;
  std::int32_t estimatedCases = -1;
  unsigned char controlBlock[8] = {};     // compression codes being filled
  unsigned char pendingData[8][8] = {};   // data items behind controlBlock
  std::int16_t controlCount = 0;
  std::int16_t pendingCount = 0;
  CaseLedger written;
  char** varNameArray = nullptr;          // cached for KOVAGETVARINFO
  std::int16_t* varTypeArray = nullptr;
  std::int16_t varNameArrayCount = 0;
};

}  // namespace kova

#endif

// FileContext: everything the library holds for one open file, in owned
// parts.
//
// A context is owned by its slot of the handle table. It owns the open stream
// and its parts; each part owns the blocks it references and releases them in
// its destructor. The parts are declared here, with the data they hold; the
// subsystem that works on a part defines its destructor (dictionary/,
// extensions/, cases/), so this header needs only the names of the types the
// parts point to. Members are destroyed in reverse order of declaration:
// the case reader's state, the case images, the auxiliary records (with the
// ZEB spool file), the dictionary, the header values, then the stream.
#ifndef KOVA_CORE_FILE_CONTEXT_H
#define KOVA_CORE_FILE_CONTEXT_H

#include <cstdint>

#include "core/variables.h"
#include "platform/file.h"

namespace kova {

struct ValueLabelSet;       // dictionary/value_labels.h
struct PendingValueLabels;  // dictionary/value_labels.h
struct TextRecord;          // extensions/aux_records.h (records 7/5, 7/7)
struct DateVars;            // extensions/aux_records.h (record 7/6)
struct ZebData;             // extensions/zeb_data.h (record 7/8)
struct CaseDecoder;         // cases/case_decoder.h
struct SeekState;           // cases/case_reader.h
struct ExtensionCollector;  // records/extension_collector.h
class ByteSource;           // cases/byte_source.h
struct ZlibAppend;          // cases/zlib_append.h

// Open modes, as in the public header.
enum Mode : std::uint8_t { kModeWrite = 0, kModeRead = 1, kModeAppend = 2, kModeNone = 255 };

// The values of the header record and of the machine-information records
// 7/3 and 7/4.
struct HeaderInfo {
  HeaderInfo() noexcept;
  ~HeaderInfo();
  HeaderInfo(const HeaderInfo&) = delete;
  HeaderInfo& operator=(const HeaderInfo&) = delete;

  double sysmisValue;             // system-missing value in effect for this file
  std::int32_t layoutCode = 2;
  std::int32_t nominalCaseSize = 0;
  std::int32_t compression = 0;   // 0 uncompressed, else compressed
  std::int32_t caseCount = 0;
  std::int16_t swapBytes = 0;     // the file's byte order is the opposite of ours
  char systemString[41] = {};
  char idString[65] = {};
  char timeStamp[18] = {};        // "dd Mmm yy" then "hh:mm:ss", NUL-terminated
  std::int32_t* intInfo = nullptr;  // 8 values, record 7/3
  double* floatInfo = nullptr;      // sysmis, highest, lowest, record 7/4
  // File offset of the number of cases in record 7/16, 0 when the file has
  // no such record (an append writes the count there too).
  std::int64_t caseCount64Offset = 0;
};

// The arrays KOVAGETVARINFO hands out from, cached until the next change.
struct NameArrays {
  char** names = nullptr;
  std::int16_t* types = nullptr;
  std::int16_t count = 0;
};

// The dictionary: the variables, their value labels, the weight and the
// case size. Released by dictionary/dictionary.cpp.
struct Dictionary {
  Dictionary() noexcept = default;
  ~Dictionary();
  Dictionary(const Dictionary&) = delete;
  Dictionary& operator=(const Dictionary&) = delete;

  VarTable vars;
  ValueLabelSet* labelSets = nullptr;          // committed sets, file order
  PendingValueLabels* pendingLabels = nullptr;  // edited by the single-pair setters
  std::int32_t weightIndex = 0;                // 1-based slot index of the weight, 0 none
  std::uint16_t caseSize = 0;                  // slots per case, at most 8188
  NameArrays nameArrays;
};

// Content of a type-5 record read from a file: a count, one further value
// and count values. Never written, never handed out.
struct IndexList {
  std::int32_t count = 0;
  std::int32_t extra = 0;
  std::int32_t* values = nullptr;  // block of count values
};

// The auxiliary records: type 5, 7/5, 7/6, 7/7 and the ZEB data of 7/8.
// Released by extensions/aux_records.cpp.
struct AuxRecords {
  AuxRecords() noexcept = default;
  ~AuxRecords();
  AuxRecords(const AuxRecords&) = delete;
  AuxRecords& operator=(const AuxRecords&) = delete;

  IndexList* indexList = nullptr;
  TextRecord* varSets = nullptr;
  DateVars* dateVars = nullptr;
  TextRecord* multRespDefs = nullptr;
  ZebData* zebData = nullptr;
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

// The case writer's state (write and append mode): the image a new case
// starts from, and the control block being filled with the data items
// behind it.
struct CaseWriterState {
  CaseWriterState() noexcept = default;
  ~CaseWriterState();
  CaseWriterState(const CaseWriterState&) = delete;
  CaseWriterState& operator=(const CaseWriterState&) = delete;

  unsigned char* resetImage = nullptr;    // caseSize * 8 bytes: every value missing or blank
  unsigned char controlBlock[8] = {};     // compression codes being filled
  unsigned char pendingData[8][8] = {};   // data items behind controlBlock
  std::int16_t controlCount = 0;
  std::int16_t pendingCount = 0;
  // caseBuffer is known to equal resetImage: set by a commit's reset,
  // cleared by every value setter, so that a whole-case commit need not
  // reset a buffer nobody touched.
  bool bufferIsReset = false;
  CaseLedger ledger;
};

// The case reader's state (read mode; the source and the zlib append also
// in append mode). Released by cases/case_reader.cpp.
struct CaseReaderState {
  CaseReaderState() noexcept = default;
  ~CaseReaderState();
  CaseReaderState(const CaseReaderState&) = delete;
  CaseReaderState& operator=(const CaseReaderState&) = delete;

  // caseSize * 8 bytes: 0xFF over each numeric slot, blanks over a
  // string's slots; tells the slot kinds apart when a case is translated
  // to this machine's byte order.
  unsigned char* slotKinds = nullptr;
  // Compressed data: where the decoder reads the byte code from, the file
  // or its zlib blocks (compression 2).
  ByteSource* source = nullptr;
  CaseDecoder* decoder = nullptr;
  // An append to zlib blocks: what its close needs (the case writer writes
  // plain byte code meanwhile).
  ZlibAppend* zlibAppend = nullptr;
  SeekState* seekState = nullptr;
  std::int16_t caseLoaded = 0;       // a case has been read into the case buffer
  // A KOVASEEKNEXTCASE failed, or an uncompressed read failed or met the
  // end: the stream (uncompressed) or the decoder without a case index
  // (compressed) may not stand at currentCase, and the next read has to
  // find that case itself.
  std::uint8_t caseMisplaced = 0;
  std::int32_t estimatedCases = -1;
};

struct FileContext {
  FileContext() noexcept = default;
  ~FileContext();
  FileContext(const FileContext&) = delete;
  FileContext& operator=(const FileContext&) = delete;

  int slot = -1;  // index in the handle table
  std::uint8_t mode = kModeNone;
  std::uint8_t committed = 0;
  // The slots of the case buffer a value setter may store into after the
  // checks of "write or append mode, after the commit" have passed:
  // dict.caseSize from the commit of a write handle, or the open of an append
  // handle, on (the case buffer exists then); 0 before that and in read mode.
  // KOVASETVALUENUMERIC tests a variable handle against it alone and leaves
  // every call it refuses to the checks in their order.
  std::uint16_t setterSlots = 0;
  File stream;                      // the open file
  std::int64_t dataStart = -1;      // file offset of the first case
  std::int32_t currentCase = 0;     // cases read or written so far (the next case's number)

  HeaderInfo header;
  Dictionary dict;
  AuxRecords aux;
  unsigned char* caseBuffer = nullptr;  // caseSize * 8 bytes, the current case
  CaseWriterState writer;
  CaseReaderState reader;
  // Set only by a reader of today's files (not owned): the dictionary reader
  // then also keeps what the classic open passes over.
  ExtensionCollector* collector = nullptr;
};

}  // namespace kova

#endif

// The CSV reader the tool had before CsvReader parsed by itself, on top of
// libcsv: kept for the tests as the reference CsvReader must agree with,
// record for record and error for error.
#ifndef KOVA_TOOLS_LIBCSV_READER_H
#define KOVA_TOOLS_LIBCSV_READER_H

#include <csv.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "csv_reader.h"

namespace kova_tool_test {

using kova_tool::CsvRow;

// Delivers the records of one file in order. Fields keep their blanks (no
// trimming); quotes are removed and doubled quotes undone. Blank lines are
// skipped, except in a file whose first record has a single field, where a
// blank line is a record with one empty field. CRLF and LF line ends are
// both accepted; a UTF-8 byte-order mark at the start of the file is skipped.
class LibcsvReader {
 public:
  explicit LibcsvReader(char separator = ',');
  ~LibcsvReader();
  LibcsvReader(const LibcsvReader&) = delete;
  LibcsvReader& operator=(const LibcsvReader&) = delete;

  // Opens path; false with error() set when it cannot be opened.
  bool open(const std::string& path);

  // The next record into row; false at the end of the file or on a failure
  // (then error() is not empty).
  bool next(CsvRow& row);

  // 1-based number of the record last returned (the first record is 1).
  long recordNumber() const { return recordNumber_; }

  // Why the last open or next failed, in words; empty when nothing failed.
  // Faulty quoting is named by the row it is in ("row 3: ...", the first
  // record being row 1).
  const std::string& error() const { return error_; }

 private:
  static void onField(void* data, std::size_t len, void* self);
  static void onRecordEnd(int terminator, void* self);
  bool fill();
  std::string rowText() const;

  csv_parser parser_;
  std::FILE* file_ = nullptr;
  bool atStart_ = true;
  bool eof_ = false;
  bool failed_ = false;
  bool singleColumn_ = false;
  bool firstRecordSeen_ = false;
  int lastTerminator_ = -1;
  CsvRow current_;
  std::deque<CsvRow> ready_;
  long recordNumber_ = 0;
  std::string error_;
};

}  // namespace kova_tool_test

#endif

// Reading CSV files record by record (RFC 4180: quoted fields may hold
// separators, quotes and line breaks).
#ifndef KOVA_TOOLS_CSV_READER_H
#define KOVA_TOOLS_CSV_READER_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace kova_tool {

using CsvRow = std::vector<std::string>;

// The fields of the record a CsvReader returned last, as views into the
// reader's buffer: valid until the reader's next call of next() or its end.
class CsvFields {
 public:
  std::size_t size() const { return count_; }
  std::string_view operator[](std::size_t i) const { return {base_ + spans_[i].offset, spans_[i].length}; }

 private:
  friend class CsvReader;
  struct Span {
    std::size_t offset;
    std::size_t length;
  };
  const char* base_ = nullptr;
  const Span* spans_ = nullptr;
  std::size_t count_ = 0;
};

// Delivers the records of one file in order. Fields keep their blanks (no
// trimming); quotes are removed and doubled quotes undone. Blank lines are
// skipped, except in a file whose first record has a single field, where a
// blank line is a record with one empty field. CRLF and LF line ends are
// both accepted (a lone CR ends a line too); a UTF-8 byte-order mark at the
// start of the file is skipped.
//
// The file is read in large blocks and parsed in pieces of 64 KiB of the
// file; the records that end in a piece are delivered only once the whole
// piece has been parsed, so a quoting error is reported before any record
// that ends in the same piece (and an unterminated quote at the end of the
// file before the records of the last piece). No memory is taken per field:
// the buffer holds a piece and the record that runs on past it.
class CsvReader {
 public:
  // separator: any character but a quote, CR or LF.
  explicit CsvReader(char separator = ',');
  ~CsvReader();
  CsvReader(const CsvReader&) = delete;
  CsvReader& operator=(const CsvReader&) = delete;

  // Opens path; false with error() set when it cannot be opened.
  bool open(const std::string& path);

  // The next record; false at the end of the file or on a failure (then
  // error() is not empty).
  bool next(CsvFields& fields);
  // The same, copied into row.
  bool next(CsvRow& row);

  // 1-based number of the record last returned (the first record is 1).
  long recordNumber() const { return recordNumber_; }

  // Why the last open or next failed, in words; empty when nothing failed.
  // Faulty quoting is named by the row it is in ("row 3: ...", the first
  // record being row 1).
  const std::string& error() const { return error_; }

 private:
  using Span = CsvFields::Span;
  struct Record {
    std::size_t firstSpan;
    std::size_t count;
  };
  enum class State { RowNotBegun, FieldNotBegun, FieldBegun, QuoteInQuotedField };

  bool parsePiece();
  bool readThrough(unsigned long long fileOffset);
  void endField(std::size_t end);
  void endRecord(int terminator);
  void failParse(const char* what);

  unsigned char kind_[256];
  std::FILE* file_ = nullptr;
  std::vector<char> buffer_;
  std::size_t dataEnd_ = 0;           // bytes of buffer_ read from the file
  unsigned long long bufferFileOffset_ = 0;  // file offset of buffer_[0]
  unsigned long long pieceIndex_ = 0;        // the next piece to parse
  std::size_t scan_ = 0;              // next byte of buffer_ to parse
  std::size_t recordStart_ = 0;       // where the record being parsed began
  std::size_t fieldStart_ = 0;        // where the field being parsed began
  std::size_t write_ = 0;             // end of a quoted field's text so far
  State state_ = State::RowNotBegun;
  bool quoted_ = false;
  bool eof_ = false;
  bool done_ = false;
  bool failed_ = false;
  bool singleColumn_ = false;
  bool firstRecordSeen_ = false;
  int lastTerminator_ = -1;
  std::vector<Span> spans_;      // the fields of the records of the piece, then of the record being parsed
  std::size_t pendingFirst_ = 0; // the first span of the record being parsed
  std::vector<Record> records_;  // the records that ended in the piece
  std::size_t nextRecord_ = 0;   // the next of them to deliver
  long recordNumber_ = 0;
  std::string error_;
};

}  // namespace kova_tool

#endif

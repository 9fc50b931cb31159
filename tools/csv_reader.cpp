#include "csv_reader.h"

#include <cerrno>
#include <cstring>

namespace kova_tool {
namespace {

// The unit of parsing: records that end in one piece of the file are
// delivered together, after the whole piece has been parsed.
constexpr std::size_t kPiece = 64 * 1024;
// What one read asks for: a whole number of pieces.
constexpr std::size_t kBlock = 16 * kPiece;

enum : unsigned char { kPlain = 0, kSeparator = 1, kQuote = 2, kLineEnd = 3 };

}  // namespace

CsvReader::CsvReader(char separator) {
  std::memset(kind_, kPlain, sizeof kind_);
  kind_[static_cast<unsigned char>(separator)] = kSeparator;
  kind_['"'] = kQuote;
  kind_['\r'] = kLineEnd;
  kind_['\n'] = kLineEnd;
}

CsvReader::~CsvReader() {
  if (file_) std::fclose(file_);
}

bool CsvReader::open(const std::string& path) {
  file_ = std::fopen(path.c_str(), "rb");
  if (!file_) {
    error_ = std::strerror(errno);
    failed_ = true;
    return false;
  }
  // Reads are whole blocks into buffer_; stdio's own buffer would only be
  // copied through.
  std::setvbuf(file_, nullptr, _IONBF, 0);
  return true;
}

void CsvReader::failParse(const char* what) {
  // The records delivered, those of this piece not yet delivered, then the
  // one being parsed.
  error_ = "row " + std::to_string(recordNumber_ + static_cast<long>(records_.size()) + 1) + ": " + what;
  failed_ = true;
}

inline void CsvReader::endField(std::size_t end) {
  spans_.push_back(Span{fieldStart_, end - fieldStart_});
  state_ = State::FieldNotBegun;
  quoted_ = false;
}

inline void CsvReader::endRecord(int terminator) {
  int previous = lastTerminator_;
  lastTerminator_ = terminator;
  state_ = State::RowNotBegun;
  quoted_ = false;
  std::size_t count = spans_.size() - pendingFirst_;
  if (count == 0) {
    // A line end outside any record: the second half of a CRLF, or a blank
    // line, which only a one-column file can mean as an empty field.
    if (terminator == '\n' && previous == '\r') return;
    if (!singleColumn_) return;
    spans_.push_back(Span{0, 0});
    count = 1;
  }
  if (!firstRecordSeen_) {
    firstRecordSeen_ = true;
    singleColumn_ = count == 1;
  }
  records_.push_back(Record{pendingFirst_, count});
  pendingFirst_ = spans_.size();
}

// Makes buffer_ hold the file up to fileOffset (or to its end): drops what
// lies before the record being parsed, then reads whole blocks.
bool CsvReader::readThrough(unsigned long long fileOffset) {
  while (!eof_ && bufferFileOffset_ + dataEnd_ < fileOffset) {
    if (recordStart_ > 0) {
      std::size_t shift = recordStart_;
      std::memmove(buffer_.data(), buffer_.data() + shift, dataEnd_ - shift);
      dataEnd_ -= shift;
      bufferFileOffset_ += shift;
      scan_ -= shift;
      fieldStart_ -= shift;
      write_ -= write_ >= shift ? shift : write_;
      for (std::size_t i = pendingFirst_; i < spans_.size(); ++i) spans_[i].offset -= shift;
      recordStart_ = 0;
    }
    if (buffer_.size() < dataEnd_ + kBlock) buffer_.resize(dataEnd_ + kBlock);
    std::size_t n = std::fread(buffer_.data() + dataEnd_, 1, kBlock, file_);
    dataEnd_ += n;
    if (n < kBlock) {
      if (std::ferror(file_)) {
        error_ = std::strerror(errno);
        failed_ = true;
        return false;
      }
      eof_ = true;
    }
  }
  return true;
}

// Parses the next piece of the file into records_, and at the end of the
// file finishes the last record. The rules are those of strict RFC 4180:
// a quote may stand only at the start of a field, and a closing quote only
// before a separator, a line end or the end of the file.
bool CsvReader::parsePiece() {
  // Every record of the piece before has been delivered: drop their fields.
  spans_.erase(spans_.begin(), spans_.begin() + static_cast<std::ptrdiff_t>(pendingFirst_));
  pendingFirst_ = 0;
  records_.clear();
  nextRecord_ = 0;

  unsigned long long pieceBegin = pieceIndex_ * kPiece, pieceEnd = pieceBegin + kPiece;
  if (!readThrough(pieceEnd)) return false;
  unsigned long long available = bufferFileOffset_ + dataEnd_;
  bool last = eof_ && available < pieceEnd;
  if (last) pieceEnd = available;
  std::size_t end = static_cast<std::size_t>(pieceEnd - bufferFileOffset_);
  if (pieceIndex_ == 0 && end >= 3 && std::memcmp(buffer_.data(), "\xEF\xBB\xBF", 3) == 0) {
    scan_ = 3;
    recordStart_ = 3;
  }
  ++pieceIndex_;

  const unsigned char* data = reinterpret_cast<const unsigned char*>(buffer_.data());
  char* out = buffer_.data();
  std::size_t p = scan_;
  while (p < end) {
    switch (state_) {
      case State::RowNotBegun:
      case State::FieldNotBegun: {
        unsigned char c = data[p];
        unsigned char k = kind_[c];
        if (k == kLineEnd) {
          if (state_ == State::FieldNotBegun) {
            fieldStart_ = p;
            endField(p);
          }
          ++p;
          endRecord(c);
          recordStart_ = p;
        } else if (k == kSeparator) {
          fieldStart_ = p;
          endField(p);
          ++p;
        } else if (k == kQuote) {
          state_ = State::FieldBegun;
          quoted_ = true;
          fieldStart_ = write_ = ++p;
        } else {
          state_ = State::FieldBegun;
          quoted_ = false;
          fieldStart_ = p++;
          goto unquoted;  // the common case, without another round of the loop
        }
        break;
      }
      case State::FieldBegun:
        if (!quoted_) {
        unquoted:
          while (p < end && kind_[data[p]] == kPlain) ++p;
          if (p == end) break;
          unsigned char c = data[p];
          unsigned char k = kind_[c];
          if (k == kQuote) {
            scan_ = p;
            failParse("malformed quoting (a quote inside an unquoted field, or text after a closing quote)");
            return false;
          }
          endField(p);
          ++p;
          if (k == kLineEnd) {
            endRecord(c);
            recordStart_ = p;
          }
          if (p < end && kind_[data[p]] == kPlain) {
            state_ = State::FieldBegun;
            fieldStart_ = p++;
            goto unquoted;
          }
        } else {
          const void* q = std::memchr(data + p, '"', end - p);
          std::size_t stop = q ? static_cast<std::size_t>(static_cast<const unsigned char*>(q) - data) : end;
          if (write_ != p) std::memmove(out + write_, out + p, stop - p);
          write_ += stop - p;
          p = stop;
          if (p < end) {
            state_ = State::QuoteInQuotedField;
            ++p;
          }
        }
        break;
      case State::QuoteInQuotedField: {
        unsigned char c = data[p];
        unsigned char k = kind_[c];
        if (k == kQuote) {
          // A doubled quote is one quote of the text.
          out[write_++] = '"';
          state_ = State::FieldBegun;
          ++p;
        } else if (k == kSeparator || k == kLineEnd) {
          endField(write_);
          ++p;
          if (k == kLineEnd) {
            endRecord(c);
            recordStart_ = p;
          }
        } else {
          scan_ = p;
          failParse("malformed quoting (a quote inside an unquoted field, or text after a closing quote)");
          return false;
        }
        break;
      }
    }
  }
  scan_ = p;
  if (!last) return true;

  done_ = true;
  switch (state_) {
    case State::FieldBegun:
      if (quoted_) {
        failParse("unterminated quoted field at the end of the file");
        return false;
      }
      endField(p);
      endRecord(-1);
      break;
    case State::QuoteInQuotedField:
      endField(write_);
      endRecord(-1);
      break;
    case State::FieldNotBegun:
      fieldStart_ = p;
      endField(p);
      endRecord(-1);
      break;
    case State::RowNotBegun:
      break;
  }
  return true;
}

bool CsvReader::next(CsvFields& fields) {
  while (nextRecord_ == records_.size()) {
    if (failed_ || done_ || !file_) return false;
    if (!parsePiece()) return false;
  }
  const Record& r = records_[nextRecord_++];
  fields.base_ = buffer_.data();
  fields.spans_ = spans_.data() + r.firstSpan;
  fields.count_ = r.count;
  ++recordNumber_;
  return true;
}

bool CsvReader::next(CsvRow& row) {
  CsvFields fields;
  if (!next(fields)) return false;
  row.resize(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) row[i].assign(fields[i].data(), fields[i].size());
  return true;
}

}  // namespace kova_tool

#include "libcsv_reader.h"

#include <cerrno>
#include <cstring>

namespace kova_tool_test {
namespace {

// libcsv trims blanks and tabs around unquoted fields unless told that no
// character counts as a space; RFC 4180 keeps them as part of the field.
int noSpace(unsigned char) { return 0; }

constexpr std::size_t kChunk = 64 * 1024;

}  // namespace

LibcsvReader::LibcsvReader(char separator) {
  csv_init(&parser_, CSV_STRICT | CSV_STRICT_FINI | CSV_REPALL_NL);
  csv_set_space_func(&parser_, noSpace);
  csv_set_delim(&parser_, static_cast<unsigned char>(separator));
}

LibcsvReader::~LibcsvReader() {
  csv_free(&parser_);
  if (file_) std::fclose(file_);
}

bool LibcsvReader::open(const std::string& path) {
  file_ = std::fopen(path.c_str(), "rb");
  if (!file_) {
    error_ = std::strerror(errno);
    failed_ = true;
    return false;
  }
  return true;
}

void LibcsvReader::onField(void* data, std::size_t len, void* self) {
  LibcsvReader* r = static_cast<LibcsvReader*>(self);
  if (data == nullptr || len == 0)
    r->current_.emplace_back();
  else
    r->current_.emplace_back(static_cast<const char*>(data), len);
}

void LibcsvReader::onRecordEnd(int terminator, void* self) {
  LibcsvReader* r = static_cast<LibcsvReader*>(self);
  int previous = r->lastTerminator_;
  r->lastTerminator_ = terminator;
  if (r->current_.empty()) {
    // A line end outside any record: the second half of a CRLF, or a blank
    // line, which only a one-column file can mean as an empty field.
    if (terminator == '\n' && previous == '\r') return;
    if (!r->singleColumn_) return;
    r->current_.emplace_back();
  }
  if (!r->firstRecordSeen_) {
    r->firstRecordSeen_ = true;
    r->singleColumn_ = r->current_.size() == 1;
  }
  r->ready_.push_back(std::move(r->current_));
  r->current_.clear();
}

// The record being parsed, numbered as recordNumber() numbers them: the
// records delivered and those parsed but not yet delivered come before it.
std::string LibcsvReader::rowText() const {
  return "row " + std::to_string(recordNumber_ + static_cast<long>(ready_.size()) + 1);
}

bool LibcsvReader::fill() {
  if (eof_ || failed_ || !file_) return false;
  char buf[kChunk];
  std::size_t n = std::fread(buf, 1, sizeof buf, file_);
  const char* start = buf;
  std::size_t len = n;
  if (atStart_ && n >= 3 && std::memcmp(buf, "\xEF\xBB\xBF", 3) == 0) {
    start += 3;
    len -= 3;
  }
  atStart_ = false;
  if (len > 0) {
    if (csv_parse(&parser_, start, len, onField, onRecordEnd, this) != len) {
      error_ = csv_error(&parser_) == CSV_EPARSE
                   ? rowText() + ": malformed quoting (a quote inside an unquoted field, or text after a closing quote)"
                   : std::string(csv_strerror(csv_error(&parser_)));
      failed_ = true;
      return false;
    }
  }
  if (n < sizeof buf) {
    if (std::ferror(file_)) {
      error_ = std::strerror(errno);
      failed_ = true;
      return false;
    }
    eof_ = true;
    if (csv_fini(&parser_, onField, onRecordEnd, this) != 0) {
      error_ = rowText() + ": unterminated quoted field at the end of the file";
      failed_ = true;
      return false;
    }
  }
  return true;
}

bool LibcsvReader::next(CsvRow& row) {
  while (ready_.empty()) {
    if (!fill()) return false;
  }
  row = std::move(ready_.front());
  ready_.pop_front();
  ++recordNumber_;
  return true;
}

}  // namespace kova_tool_test

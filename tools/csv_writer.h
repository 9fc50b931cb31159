// Writing records as CSV (RFC 4180) or tab-separated text.
#ifndef KOVA_TOOLS_CSV_WRITER_H
#define KOVA_TOOLS_CSV_WRITER_H

#include <string>
#include <string_view>

namespace kova_tool {

// Builds one record at a time in a caller-owned string. A field is quoted
// only when it holds the separator, a quote, a CR or an LF; quotes inside are
// doubled. CSV records end with CRLF, tab-separated ones with LF. A record
// of a single empty field is written as "" so that it does not read back as a
// blank line.
class RecordWriter {
 public:
  explicit RecordWriter(char separator = ',') : separator_(separator) {}

  // Appends a field of the current record to out.
  void field(std::string& out, std::string_view text);

  // Ends the current record in out.
  void endRecord(std::string& out);

 private:
  char separator_;
  int fieldsInRecord_ = 0;
  bool lastFieldEmpty_ = false;
};

}  // namespace kova_tool

#endif

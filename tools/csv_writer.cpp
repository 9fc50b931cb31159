/*
 * Appends fields and line ends to the caller's string; field() tracks the open record's field
 * count and whether its last field was empty, and endRecord() uses both and then resets them for
 * the next record.
 */
#include "csv_writer.h"

namespace kova_tool {

void RecordWriter::field(std::string& out, std::string_view text) {
  if (fieldsInRecord_ > 0) out.push_back(separator_);
  ++fieldsInRecord_;
  lastFieldEmpty_ = text.empty();
  bool quote = false;
  for (char c : text) {
    if (c == separator_ || c == '"' || c == '\r' || c == '\n') {
      quote = true;
      break;
    }
  }
  if (!quote) {
    out.append(text);
    return;
  }
  out.push_back('"');
  for (char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

void RecordWriter::endRecord(std::string& out) {
  // field() added nothing for the empty text, so these quotes become the whole line.
  if (fieldsInRecord_ == 1 && lastFieldEmpty_) out.append("\"\"");
  if (separator_ == '\t')
    out.push_back('\n');
  else
    out.append("\r\n");
  fieldsInRecord_ = 0;
  lastFieldEmpty_ = false;
}

}  // namespace kova_tool

/*
 * Compares the exact text the record writer produces, line ends included.
 */
#include "csv_writer.h"

#include <gtest/gtest.h>

namespace kova_tool {
namespace {

TEST(RecordWriter, QuotesOnlyWhatNeedsIt) {
  RecordWriter w(',');
  std::string out;
  for (const char* f : {"plain", "", "a,b", "say \"hi\"", "two\nlines", "cr\r", " blanks ", "tab\there"})
    w.field(out, f);
  w.endRecord(out);
  // The blanks and the tab stay unquoted, because the separator here is a comma.
  EXPECT_EQ(out, "plain,,\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\",\"cr\r\", blanks ,tab\there\r\n");
}

TEST(RecordWriter, TabSeparatedQuotesTabsNotCommas) {
  RecordWriter w('\t');
  std::string out;
  w.field(out, "a,b");
  w.field(out, "c\td");
  w.endRecord(out);
  // No separator comes before "x": endRecord() has reset the field count.
  w.field(out, "x");
  w.endRecord(out);
  EXPECT_EQ(out, "a,b\t\"c\td\"\nx\n");
}

TEST(RecordWriter, LoneEmptyFieldIsNotABlankLine) {
  RecordWriter w(',');
  std::string out;
  w.field(out, "");
  w.endRecord(out);
  w.field(out, "");
  w.field(out, "");
  w.endRecord(out);
  // Two empty fields need no quotes, as the separator between them keeps the line from being
  // blank.
  EXPECT_EQ(out, "\"\"\r\n,\r\n");
}

}  // namespace
}  // namespace kova_tool

/*
 * Writes small files to a temporary directory, reads them back and compares the records and error
 * texts. Most tests go through a helper that drains a whole file, so a failure there shows as
 * missing rows plus an error text. The missing-file and tab tests drive a reader directly, because
 * they look at single calls.
 */
#include "csv_reader.h"

#include <gtest/gtest.h>

#include "tool_test_support.h"

namespace kova_tool {
namespace {

using kova_tool_test::TempDir;

// Returns the rows delivered before the end of the file or the first failure, and none if the file
// cannot be opened. A caller that passes no error pointer notices a failure only through the row
// count it asserts.
std::vector<CsvRow> readAll(const std::string& path, std::string* error = nullptr) {
  CsvReader r;
  std::vector<CsvRow> rows;
  if (r.open(path)) {
    CsvRow row;
    while (r.next(row)) {
      // The reader has already counted this row while rows does not hold it yet, hence the + 1.
      EXPECT_EQ(r.recordNumber(), static_cast<long>(rows.size() + 1));
      rows.push_back(row);
    }
  }
  if (error) *error = r.error();
  return rows;
}

TEST(CsvReader, QuotedFieldsKeepSeparatorsQuotesAndLineBreaks) {
  TempDir t;
  std::string err;
  auto rows = readAll(t.write("a.csv", "a,b,c\n\"x,y\",\"say \"\"hi\"\"\",\"two\nlines\"\n1,,3"), &err);
  EXPECT_EQ(err, "");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (CsvRow{"a", "b", "c"}));
  EXPECT_EQ(rows[1], (CsvRow{"x,y", "say \"hi\"", "two\nlines"}));
  EXPECT_EQ(rows[2], (CsvRow{"1", "", "3"}));  // no line break at the end
}

TEST(CsvReader, BlanksArePartOfTheField) {
  TempDir t;
  auto rows = readAll(t.write("a.csv", "h1,h2\n  lead,trail  \n\t,\" q \"\n"));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1], (CsvRow{"  lead", "trail  "}));
  EXPECT_EQ(rows[2], (CsvRow{"\t", " q "}));
}

TEST(CsvReader, CrlfAndBlankLines) {
  TempDir t;
  // The CRLF after "1,2" and the last LF are blank lines; the first record has two fields, so both
  // are dropped.
  auto rows = readAll(t.write("a.csv", "a,b\r\n1,2\r\n\r\n3,4\r\n\n"));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1], (CsvRow{"1", "2"}));
  EXPECT_EQ(rows[2], (CsvRow{"3", "4"}));
}

TEST(CsvReader, BlankLineInOneColumnFileIsAnEmptyField) {
  TempDir t;
  // The header has a single field, so the bare CRLF after "1" is a record, equal to the quoted
  // empty field on the next line. The LF of each CRLF adds no record.
  auto rows = readAll(t.write("a.csv", "only\r\n1\r\n\r\n\"\"\r\n2\r\n"));
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[2], (CsvRow{""}));
  EXPECT_EQ(rows[3], (CsvRow{""}));
  EXPECT_EQ(rows[4], (CsvRow{"2"}));
}

TEST(CsvReader, FieldsLongerThanTheReadChunk) {
  TempDir t;
  // Longer than three 64 KiB pieces, so the parse state has to carry over from piece to piece,
  // once inside a quoted field and once inside an unquoted one.
  std::string big(200000, 'x');
  auto rows = readAll(t.write("a.csv", "a,b\n\"" + big + "\",1\n" + big + ",2\n"));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1][0], big);
  EXPECT_EQ(rows[2][0], big);
  EXPECT_EQ(rows[2][1], "2");
}

TEST(CsvReader, BrokenQuotingIsReported) {
  TempDir t;
  for (const char* text : {"a,b\n\"open,1\n", "a,b\n\"x\"y,1\n"}) {
    std::string err;
    readAll(t.write("a.csv", text), &err);
    EXPECT_NE(err, "") << text;
  }
}

// Quoting errors name the row they are in the way every other message does:
// the header is row 1, and a record spread over several lines is one row.
TEST(CsvReader, QuotingErrorsNameTheRowTheyAreIn) {
  TempDir t;
  std::string many = "a,b\n";
  // About 149,000 bytes: the faulty row lies in the third 64 KiB piece, so its number must add the
  // records already delivered to those still waiting.
  for (int i = 2; i <= 20000; ++i) many += std::to_string(i) + ",x\n";  // beyond the first read chunk
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"a,b\n1,2\n3,x\"y\n", "row 3: malformed quoting"},
      {"a,b\n1,2\n\"3\"y,4\n", "row 3: malformed quoting"},
      {"a,\"b\nc\"\n\"1\n2\",3\n4,x\"y\n", "row 3: malformed quoting"},
      {"a,b\n\n\n1,2\n3,x\"y\n", "row 3: malformed quoting"},  // blank lines are no rows
      {"x\"y,b\n1,2\n", "row 1: malformed quoting"},
      {many + "20001,x\"y\n", "row 20001: malformed quoting"},
      {"a,b\n1,2\n\"3,4\n", "row 3: unterminated quoted field at the end of the file"},
      {"a,b\n1,2\n3,\"4\n\n5,6\n", "row 3: unterminated quoted field at the end of the file"},
      {many + "\"20001,x\n", "row 20001: unterminated quoted field at the end of the file"},
  };
  for (const Case& c : cases) {
    std::string err;
    readAll(t.write("a.csv", c.text), &err);
    // Only the beginning is compared, as the malformed-quoting message goes on with an explanation
    // in parentheses.
    EXPECT_EQ(err.substr(0, c.error.size()), c.error) << c.text.substr(0, 40) << ": " << err;
  }
}

TEST(CsvReader, ByteOrderMarkIsSkipped) {
  TempDir t;
  auto rows = readAll(t.write("a.csv", "\xEF\xBB\xBFid,x\n1,\xEF\xBB\xBF\n"));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0], "id");
  EXPECT_EQ(rows[1][1], "\xEF\xBB\xBF");  // only at the start of the file
}

TEST(CsvReader, MissingFileIsReported) {
  TempDir t;
  CsvReader r;
  EXPECT_FALSE(r.open(t.path("nothing.csv")));
  // The words come from strerror, so they are the C library's own.
  EXPECT_NE(r.error().find("No such file"), std::string::npos);
}

TEST(CsvReader, TabSeparated) {
  TempDir t;
  CsvReader r('\t');
  ASSERT_TRUE(r.open(t.write("a.tsv", "a\tb\n1,5\t\"x\ty\"\n")));
  CsvRow row;
  ASSERT_TRUE(r.next(row));
  ASSERT_TRUE(r.next(row));
  EXPECT_EQ(row, (CsvRow{"1,5", "x\ty"}));
  // False with an empty error is how the end of the file differs from a failure.
  EXPECT_FALSE(r.next(row));
  EXPECT_EQ(r.error(), "");
}

}  // namespace
}  // namespace kova_tool

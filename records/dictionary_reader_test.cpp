// Opening hand-made files: accepted forms, the dictionary they give, and a
// table of malformed files with the status each must produce.
#include "records/dictionary_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "core/constants.h"
#include "dictionary/var_names.h"
#include "tests/read_fixture.h"

namespace kova_test {
namespace {

using kova::FileContext;
using kova::VarEntry;

// Handed to the fixture by address, where a null pointer stands for a variable without a label, so
// the string has to outlive the call that writes the record.
const std::string kLabel = "Age in years";

// Header, one numeric variable, 7/3, 7/4, terminator.
Bytes minimalFile(bool swap = false, const HeaderSpec& h = {}) {
  // The swap flag is given once, to the builder, so the same chain of calls yields the file in
  // either byte order.
  SysFile f(swap);
  // One numeric variable fills one slot, hence the 1 given to the header. The file ends with the
  // terminator and holds no case data.
  f.header(h, 1).var(0, "AGE").intInfo().floatInfo().terminator();
  return f.bytes();
}

// Header and variables AGE and NAME (string of width 20): the start of many
// rows below, which then add their own records.
SysFile startFile(bool swap = false, const HeaderSpec& h = {}) {
  // AGE takes slot 1 and NAME, 20 characters wide, takes three slots of 8 bytes, 2 to 4, which
  // makes the 4 given to the header. Rows that name slots rely on this: a label set for slot 3
  // points into the middle of NAME and is refused. No terminator is written, so a caller has to
  // add one for a complete file.
  SysFile f(swap);
  f.header(h, 4).var(0, "AGE").var(20, "NAME");
  return f;
}

// Follows next from firstVar, so the names come out in the order of the variable records. A
// dictionary without variables gives an empty vector.
std::vector<std::string> names(const FileContext& c) {
  std::vector<std::string> out;
  for (const VarEntry* v = c.dict.vars.firstVar; v != nullptr; v = v->next) out.push_back(v->name);
  return out;
}

// One row of the table below. A row that sets none of the last four fields is a plain open for
// reading with no operation made to fail.
struct BadFile {
  // Goes into SCOPED_TRACE, so a failed check reports which row it belongs to.
  const char* what;
  // A function rather than finished bytes, so a file is built when its row runs and the larger
  // ones are not all held in memory together.
  std::function<Bytes()> make;
  std::int16_t expected;
  // Chooses KOVAOPENAPPEND instead of KOVAOPENREAD. The append rows are files whose dictionary is
  // well formed but which cannot be continued.
  bool append = false;
  // Counted from the start of the open, because the seam is armed just before it; 0 makes no seek
  // fail.
  long failSeek = 0;  // make the n-th seek of the open fail
  long failOpen = 0;  // make the n-th file open of the open fail
  // Counted like the seeks, so 37 lets 36 reads succeed first. A change in how many reads the
  // reader makes earlier moves the failure to another read, and the number in the row then has to
  // be adjusted.
  long failRead = 0;  // make the n-th read of the open fail
};

// The expected status tells where the reader gave up. A file that ends where a record type is due
// gives RC_READ_FAILED, while most damage inside a record gives RC_BAD_FILE. A known record in the
// wrong place gives RC_TERMINATOR_MISSING, because the reader tries the types in a fixed order and
// takes whatever is left for the terminator.
TEST_F(ReadFileTest, MalformedFilesAreRefusedWithTheirStatusAndLeaveNothingOpen) {
  const std::vector<BadFile> rows = {
      // header
      {"header cut short", [] { Bytes b = minimalFile(); b.resize(100); return b; }, RC_BAD_FILE},
      {"empty file", [] { return Bytes(); }, RC_BAD_FILE},
      {"layout code 0", [] { HeaderSpec h; h.layout = 0; return minimalFile(false, h); }, RC_BAD_FILE},
      {"layout code 4", [] { HeaderSpec h; h.layout = 4; return minimalFile(false, h); }, RC_BAD_FILE},
      {"layout code 4, opposite order", [] { HeaderSpec h; h.layout = 4; return minimalFile(true, h); }, RC_BAD_FILE},
      {"header without its filler", [] { Bytes b = minimalFile(); b.resize(174); return b; }, RC_BAD_FILE},
      // record order
      {"type 3 right after the header",
       [] { SysFile f; f.header({}, 1); f.b().i32(3).i32(0); return f.bytes(); }, RC_VAR_RECORD_MISSING},
      {"999 right after the header",
       [] { SysFile f; f.header({}, 1).terminator(); return f.bytes(); }, RC_VAR_RECORD_MISSING},
      {"nothing after the header", [] { SysFile f; f.header({}, 1); return f.bytes(); }, RC_READ_FAILED},
      {"file ends after the last variable record",
       [] { return startFile().bytes(); }, RC_READ_FAILED},
      {"record type cut short",
       [] { SysFile f = startFile(); f.b().byte(7).byte(0); return f.bytes(); }, RC_READ_FAILED},
      {"unknown record type 8", [] { SysFile f = startFile(); f.b().i32(8); return f.bytes(); }, RC_TERMINATOR_MISSING},
      {"type 4 without type 3",
       [] { SysFile f = startFile(); f.b().i32(4).i32(1).i32(1); return f.bytes(); }, RC_TERMINATOR_MISSING},
      {"7/3 before the type 3 records",
       [] { SysFile f = startFile(); f.intInfo(); f.b().i32(3).i32(0); return f.bytes(); }, RC_TERMINATOR_MISSING},
      {"second type 5",
       [] { SysFile f = startFile(); f.b().i32(5).i32(1).i32(0).i32(1).i32(5).i32(1).i32(0).i32(1); f.terminator(); return f.bytes(); },
       RC_TERMINATOR_MISSING},
      {"type 5 after type 6",
       [] { SysFile f = startFile(); f.b().i32(6).i32(0).i32(5).i32(1).i32(0).i32(1); f.terminator(); return f.bytes(); },
       RC_TERMINATOR_MISSING},
      {"no terminator", [] { SysFile f = startFile(); f.intInfo().floatInfo(); f.b().i32(1000); return f.bytes(); },
       RC_TERMINATOR_MISSING},
      {"terminator without filler",
       [] { SysFile f = startFile(); f.intInfo().floatInfo(); f.b().i32(999); return f.bytes(); }, RC_BAD_FILE},
      {"terminator with a short filler",
       [] { SysFile f = startFile(); f.intInfo().floatInfo(); f.b().i32(999).byte(0); return f.bytes(); }, RC_BAD_FILE},
      {"case size of 8189 slots",
       [] {
         // A string of width 255 takes (255 - 1) / 8 + 1 = 32 slots, and 255 of them take 8160.
         // The 29 numeric variables bring the last slot to 8189, one more than
         // CaseSizeLimitIsInclusive below shows to be accepted.
         SysFile f; f.header({}, 8189);
         for (int i = 0; i < 255; ++i) f.var(255, "S" + std::to_string(i));  // 8160 slots
         for (int i = 0; i < 29; ++i) f.var(0, "N" + std::to_string(i));
         f.terminator(); return f.bytes();
       },
       RC_BAD_FILE},
      // value labels
      {"label set whose first variable does not exist",
       [] { SysFile f = startFile(); f.numericLabels({{1, "one"}}, {3}); f.terminator(); return f.bytes(); }, RC_BAD_FILE},
      {"type 3 not followed by type 4",
       [] { SysFile f = startFile(); f.b().i32(3).i32(1).f64(1).byte(3).text("one", 7).i32(999).i32(0); return f.bytes(); },
       RC_BAD_FILE},
      {"file ends behind a type 4 record",
       [] { SysFile f = startFile(); f.numericLabels({{1, "one"}}, {1}); return f.bytes(); }, RC_READ_FAILED},
      // types 5 and 6
      {"type 5 with count 0", [] { SysFile f = startFile(); f.b().i32(5).i32(0).i32(0); f.terminator(); return f.bytes(); }, RC_BAD_FILE},
      {"type 5 with count -1", [] { SysFile f = startFile(); f.b().i32(5).i32(-1).i32(0); f.terminator(); return f.bytes(); }, RC_BAD_FILE},
      {"type 5 cut short", [] { SysFile f = startFile(); f.b().i32(5).i32(3).i32(0).i32(1).i32(2); return f.bytes(); }, RC_BAD_FILE},
      {"type 5 longer than one block",
       [] { SysFile f = startFile(); f.b().i32(5).i32(16377).i32(0); f.b().zeros(16377 * 4); f.terminator(); return f.bytes(); },
       RC_BAD_FILE},
      {"type 6 with line count -1", [] { SysFile f = startFile(); f.b().i32(6).i32(-1); f.terminator(); return f.bytes(); }, RC_BAD_FILE},
      {"type 6 cut short", [] { SysFile f = startFile(); f.b().i32(6).i32(2).text("line", 120); return f.bytes(); }, RC_BAD_FILE},
      {"type 6 cut short before the terminator",
       [] { SysFile f = startFile(); f.b().i32(6).i32(3).text("line", 160); f.terminator(); return f.bytes(); }, RC_BAD_FILE},
      {"type 6 whose lines cannot be read",
       [] { SysFile f = startFile(); f.b().i32(6).i32(1).text("line", 80); f.terminator(); return f.bytes(); }, RC_BAD_FILE,
       false, 0, 0, 37},
      {"type 6 whose line count wraps in 32 bits",
       // 53687092 lines are 2^32 + 64 bytes: a 32-bit product would skip
       // just 64 bytes and land on the records below.
       [] { SysFile f = startFile(); f.b().i32(6).i32(53687092).zeros(64); f.intInfo().floatInfo().terminator(); return f.bytes(); },
       RC_BAD_FILE},
      // extension records
      {"subtype cut short", [] { SysFile f = startFile(); f.b().i32(7).byte(3); return f.bytes(); }, RC_READ_FAILED},
      {"file ends after type 7", [] { SysFile f = startFile(); f.b().i32(7); return f.bytes(); }, RC_READ_FAILED},
      {"7/3 with element size 8", [] { SysFile f = startFile(); f.intInfo(8, 8); f.terminator(); return f.bytes(); }, RC_BAD_FILE},
      {"7/3 with 7 elements", [] { SysFile f = startFile(); f.intInfo(7); f.terminator(); return f.bytes(); }, RC_BAD_FILE},
      {"7/3 cut short", [] { SysFile f = startFile(); f.b().i32(7).i32(3).i32(4).i32(10).i32(1); return f.bytes(); }, RC_BAD_FILE},
      {"7/4 with element size 4", [] { SysFile f = startFile(); f.floatInfo(kMachineSysmis, 3, 4); f.terminator(); return f.bytes(); }, RC_BAD_FILE},
      {"7/4 with 2 elements", [] { SysFile f = startFile(); f.floatInfo(kMachineSysmis, 2); f.terminator(); return f.bytes(); }, RC_BAD_FILE},
      {"7/4 cut short", [] { SysFile f = startFile(); f.b().i32(7).i32(4).i32(8).i32(3).f64(1.0); return f.bytes(); }, RC_BAD_FILE},
      {"7/11 with element size 0", [] { SysFile f = startFile(); f.b().i32(7).i32(11).i32(0).i32(5); f.terminator(); return f.bytes(); }, RC_BAD_FILE},
      {"7/11 with count 0", [] { SysFile f = startFile(); f.b().i32(7).i32(11).i32(1).i32(0); f.terminator(); return f.bytes(); }, RC_BAD_FILE},
      {"7/11 with count -5", [] { SysFile f = startFile(); f.b().i32(7).i32(11).i32(1).i32(-5); f.terminator(); return f.bytes(); }, RC_BAD_FILE},
      {"7/11 framing cut short", [] { SysFile f = startFile(); f.b().i32(7).i32(11).i32(1); return f.bytes(); }, RC_BAD_FILE},
      {"7/11 that cannot be skipped",
       [] { SysFile f = startFile(); f.b().i32(7).i32(11).i32(1).i32(5).text("abcde", 5); f.terminator(); return f.bytes(); },
       RC_READ_FAILED, false, 2},
      {"7/11 whose size times count wraps in 32 bits",
       // 3 x 0x55555556 = 2^32 + 2: a 32-bit product would skip 2 bytes.
       [] { SysFile f = startFile(); f.b().i32(7).i32(11).i32(3).i32(0x55555556).zeros(2); f.terminator(); return f.bytes(); },
       RC_READ_FAILED},
      {"7/-1 with count 0 (subtypes are 32-bit)",
       [] { SysFile f = startFile(); f.b().i32(7).i32(-1).i32(1).i32(0); f.terminator(); return f.bytes(); }, RC_BAD_FILE},
      {"ZEB data whose spool file cannot be created",
       [] { SysFile f = startFile(); f.b().i32(7).i32(8).i32(1).i32(70000).zeros(70000); f.terminator(); return f.bytes(); },
       RC_SPOOL_FILE_FAILED, false, 0, 2},
      // variable records
      {"variable type 256", [] { SysFile f; f.header({}, 1).var(256, "X").terminator(); return f.bytes(); }, RC_BAD_FILE},
      {"variable type -1 where a variable is due",
       [] { SysFile f; f.header({}, 1).var(-1, "X").terminator(); return f.bytes(); }, RC_BAD_FILE},
      {"label flag 2",
       [] { SysFile f; f.header({}, 1); f.b().i32(2).i32(0).i32(2).i32(0).i32(0).i32(0).text("X", 8); f.terminator(); return f.bytes(); },
       RC_BAD_FILE},
      {"missing-value code 4", [] { SysFile f; f.header({}, 1).var(0, "X", nullptr, 4, {1, 2, 3, 4}).terminator(); return f.bytes(); }, RC_BAD_FILE},
      {"missing-value code -1", [] { SysFile f; f.header({}, 1).var(0, "X", nullptr, -1, {1}).terminator(); return f.bytes(); }, RC_BAD_FILE},
      {"missing-value code -4", [] { SysFile f; f.header({}, 1).var(0, "X", nullptr, -4, {1, 2, 3, 4}).terminator(); return f.bytes(); }, RC_BAD_FILE},
      {"range on a string", [] { SysFile f; f.header({}, 1).var(4, "S", nullptr, -2, {}, {"a", "b"}).terminator(); return f.bytes(); }, RC_BAD_FILE},
      {"missing value on a string of width 9",
       [] { SysFile f; f.header({}, 2).var(9, "S", nullptr, 1, {}, {"a"}).terminator(); return f.bytes(); }, RC_BAD_FILE},
      {"variable record cut short", [] { SysFile f; f.header({}, 1); f.b().i32(2).i32(0).i32(0).i32(0).i32(0); return f.bytes(); }, RC_BAD_FILE},
      {"name cut short", [] { SysFile f; f.header({}, 1); f.b().i32(2).i32(0).i32(0).i32(0).i32(0).i32(0).text("AB", 3); return f.bytes(); }, RC_BAD_FILE},
      {"negative label length",
       [] { SysFile f; f.header({}, 1); f.b().i32(2).i32(0).i32(1).i32(0).i32(0).i32(0).text("X", 8).i32(-1); f.terminator(); return f.bytes(); },
       RC_BAD_FILE},
      {"label cut short", [] { SysFile f; f.header({}, 1); f.b().i32(2).i32(0).i32(1).i32(0).i32(0).i32(0).text("X", 8).i32(20).text("abc", 3); return f.bytes(); }, RC_BAD_FILE},
      {"missing values cut short", [] { SysFile f; f.header({}, 1); f.b().i32(2).i32(0).i32(0).i32(2).i32(0).i32(0).text("X", 8).f64(1); return f.bytes(); }, RC_BAD_FILE},
      {"string cut short of its continuation",
       [] { SysFile f; f.header({}, 3); f.b().i32(2).i32(20).i32(0).i32(0).i32(0).i32(0).text("S", 8); f.b().i32(2).i32(-1).i32(0).i32(0).i32(0).i32(0).text("", 8); f.intInfo().terminator(); return f.bytes(); },
       RC_BAD_FILE},
      {"continuation with variable type 0",
       [] { SysFile f; f.header({}, 2); f.b().i32(2).i32(9).i32(0).i32(0).i32(0).i32(0).text("S", 8); f.b().i32(2).i32(0).i32(0).i32(0).i32(0).i32(0).text("", 8); f.terminator(); return f.bytes(); },
       RC_BAD_FILE},
      {"continuation with missing-value code -2",
       [] { SysFile f; f.header({}, 2); f.b().i32(2).i32(9).i32(0).i32(0).i32(0).i32(0).text("S", 8); f.b().i32(2).i32(-1).i32(0).i32(-2).i32(0).i32(0).text("", 8); f.terminator(); return f.bytes(); },
       RC_BAD_FILE},
      {"long label whose rest cannot be read",
       [] { SysFile f; f.header({}, 1); f.b().i32(2).i32(0).i32(1).i32(0).i32(0).i32(0).text("X", 8).i32(300).text("x", 300); f.intInfo().terminator(); return f.bytes(); },
       RC_BAD_FILE, false, 0, 0, 20},
      {"label cut short in its padding",
       [] { SysFile f; f.header({}, 1); f.b().i32(2).i32(0).i32(1).i32(0).i32(0).i32(0).text("X", 8).i32(5).text("Hello", 6); return f.bytes(); },
       RC_BAD_FILE},
      {"long label cut short behind its 256th character",
       [] { SysFile f; f.header({}, 1); f.b().i32(2).i32(0).i32(1).i32(0).i32(0).i32(0).text("X", 8).i32(300).text("x", 280); return f.bytes(); },
       RC_BAD_FILE},
      // append
      {"append to the opposite byte order", [] { return minimalFile(true); }, RC_APPEND_INCOMPATIBLE, true},
      {"append with another system-missing value",
       [] { SysFile f = startFile(); f.intInfo().floatInfo(0xFFEFFFFFFFFFFFFEull).terminator(); return f.bytes(); },
       RC_APPEND_INCOMPATIBLE, true},
      {"append to data ending inside a case",
       [] { SysFile f = startFile(); f.intInfo().floatInfo().terminator(); f.number(1).text8("a").text8("b").text8("c").number(2); return f.bytes(); },
       RC_READ_FAILED, true},
      {"append to compressed data ending inside a case",
       [] {
         // Set before startFile writes the header, since the header is the first thing in the
         // file.
         HeaderSpec h; h.compression = 1;
         SysFile f = startFile(false, h); f.intInfo().floatInfo().terminator();
         // A case has four slots and six items are written, so the data hold one whole case and
         // the first two slots of a second.
         Compressor c; c.number(1); c.text("a"); c.text("b"); c.text("c"); c.number(2); c.number(3.5);
         f.b().append(c.finish()); return f.bytes();
       },
       RC_READ_FAILED, true},
      {"append to compressed data whose items are cut short",
       [] {
         HeaderSpec h; h.compression = 1;
         SysFile f = startFile(false, h); f.intInfo().floatInfo().terminator();
         // Four items make exactly one case here, so the count of items is right and what makes
         // the open fail is the cut below.
         Compressor c; c.number(1.5); c.text("a"); c.text("b"); c.text("c");
         // Drops the last 4 bytes, which ends the file inside the 8 characters of an item rather
         // than between two items.
         Bytes data = c.finish(); data.resize(data.size() - 4);
         f.b().append(data); return f.bytes();
       },
       RC_READ_FAILED, true},
  };
  // The checks are EXPECTs, so one wrong row does not hide the results of those after it.
  for (const BadFile& row : rows) {
    SCOPED_TRACE(row.what);
    std::string path = put(row.make());
    int16_t h = -1;
    // One kind of failure is armed per row: an open comes before a read, and a read before a seek.
    // A row with all three at 0 ends in the last branch, where a count of 0 arms nothing.
    if (row.failOpen != 0)
      kova::seam::failFileOp(row.failOpen, kova::seam::kOpOpen);
    else if (row.failRead != 0)
      kova::seam::failFileOp(row.failRead, kova::seam::kOpRead);
    else
      kova::seam::failFileOp(row.failSeek, kova::seam::kOpSeek);
    int16_t rc = row.append ? KOVAOPENAPPEND(path.c_str(), &h) : KOVAOPENREAD(path.c_str(), &h);
    // Disarmed before the checks, so a failure that was not used up cannot hit the forced closes
    // below or the open of the next row.
    kova::seam::failFileOp(0);
    EXPECT_EQ(rc, row.expected);
    // A refused open must give its handle back.
    EXPECT_EQ(openHandles(), 0);
    // Compared with the count in baseline_ rather than with 0, so blocks that were live before the
    // test are not taken for leaks.
    EXPECT_EQ(kova::seam::liveBlocks(), baseline_);
    // Should a row open by mistake or keep its handle, closing every slot here stops it from
    // spoiling the counts of the following rows.
    for (int16_t i = 0; i < kova::kMaxHandles; ++i) forceClose(i);
  }
}

// The rows that make a seek, a read or an open fail must not pass for another
// reason: without the failing operation the same files open.
TEST_F(ReadFileTest, FilesOfTheFailingOperationRowsOpenWhenNothingFails) {
  // The type 6 record of the row whose 37th read fails: one line, so 80 bytes to read and drop.
  SysFile doc = startFile();
  doc.b().i32(6).i32(1).text("line", 80);
  doc.terminator();
  // The record of the row whose second seek fails: 1 x 5 bytes of a subtype that is skipped.
  SysFile ext = startFile();
  ext.b().i32(7).i32(11).i32(1).i32(5).text("abcde", 5);
  ext.terminator();
  // 70000 bytes of 7/8 data, as in the row whose second file open fails when the spool file is
  // created.
  SysFile zeb = startFile();
  zeb.b().i32(7).i32(8).i32(1).i32(70000).zeros(70000);
  zeb.terminator();
  // A label of 300 characters, as in the row whose 20th read fails while the rest of the label is
  // being read.
  SysFile label;
  label.header({}, 1);
  label.b().i32(2).i32(0).i32(1).i32(0).i32(0).i32(0).text("X", 8).i32(300).text("x", 300);
  label.intInfo().terminator();
  for (const Bytes& b : {doc.bytes(), ext.bytes(), zeb.bytes(), label.bytes()}) {
    // A negative handle ends the test at once, since there would be nothing to close.
    int16_t h = openRead(put(b));
    ASSERT_GE(h, 0);
    EXPECT_EQ(KOVACLOSEREAD(h), RC_OK);
  }
}

TEST_F(ReadFileTest, MinimalFileOpensWithItsHeaderFields) {
  HeaderSpec h;
  // Two control bytes and 22 characters make 24. The escape \x02 ends before the g because g is
  // not a hexadecimal digit; a letter from a to f there would become part of it.
  h.first24 = "\x01\x02garbage not examined!!";
  h.systemText = "Some other program, release 12  ";
  // Weight is by slot number counted from 1, so 1 means the single variable AGE.
  h.weight = 1;
  // The file holds no cases at all, so this also shows that the open takes the count from the
  // header without comparing it with the data.
  h.caseCount = 17;
  h.bias = 250.0;
  h.label = "A file label";
  int16_t handle = openRead(put(minimalFile(false, h)));
  ASSERT_GE(handle, 0);
  FileContext& c = ctx(handle);
  EXPECT_EQ(c.mode, kova::kModeRead);
  EXPECT_EQ(c.committed, 1);
  EXPECT_EQ(c.header.swapBytes, 0);
  EXPECT_EQ(c.header.layoutCode, 2);
  // The reader works this out from the last variable: slot 1, and nothing to add for a numeric
  // one.
  EXPECT_EQ(c.dict.caseSize, 1);
  EXPECT_EQ(c.dict.weightIndex, 1);
  EXPECT_EQ(c.header.caseCount, 17);
  // The 30 visible characters and 10 blanks make 40: trailing blanks are kept, not trimmed.
  EXPECT_EQ(std::string(c.header.systemString), std::string("Some other program, release 12") + std::string(10, ' '));
  // The date of 9 characters and the time of 8 stand side by side with nothing between them, so
  // the 96 runs into the 14.
  EXPECT_EQ(std::string(c.header.timeStamp), "05 Jan 9614:03:09");
  // 12 characters and 52 blanks fill the 64 of the label field.
  EXPECT_EQ(std::string(c.header.idString), "A file label" + std::string(52, ' '));
  // The same file is built again just for its length. Without case data, the first byte behind the
  // terminator's filler is the end of the file.
  EXPECT_EQ(c.dataStart, static_cast<std::int64_t>(minimalFile(false, h).size()));
  // An ASSERT, because the next lines read through the pointer.
  ASSERT_NE(c.header.intInfo, nullptr);
  // Index 0 and index 7 are the ends of the eight values the reader keeps, so a shifted or
  // shortened copy would show.
  EXPECT_EQ(c.header.intInfo[0], 7);
  EXPECT_EQ(c.header.intInfo[7], 2);
  // Compared as bits, so that a value differing in the last place alone would be noticed.
  EXPECT_EQ(kova::bitsOfDouble(c.header.sysmisValue), kMachineSysmis);
  // Room for the 40 characters and the closing zero.
  char text[41];
  EXPECT_EQ(KOVAGETSYSTEMSTRING(handle, text), RC_OK);
  EXPECT_EQ(std::string(text), std::string(c.header.systemString));
  EXPECT_EQ(KOVACLOSEREAD(handle), RC_OK);
  EXPECT_EQ(openHandles(), 0);
}

TEST_F(ReadFileTest, OppositeByteOrderGivesTheSameDictionary) {
  // Builds one dictionary and its cases in the byte order asked for. Whatever differs after
  // opening must then come from the swapping.
  auto make = [](bool swap) {
    HeaderSpec h;
    h.caseCount = 2;
    SysFile f(swap);
    const std::string nameLabel = "Name of the person";
    // The variables below take 1 + 3 + 1 + 1 = 6 slots while the header is given 5. The reader
    // counts from the variable records, which is why a case size of 6 is expected further down.
    f.header(h, 5);
    // Code -3 brings three numeric values, each of which has to be swapped by itself.
    f.var(0, "AGE", &kLabel, -3, {18.0, 65.5, -1.0});
    f.var(20, "NAME", &nameLabel);
    // The missing values of a string are text, which must keep its byte order where the numbers
    // beside it are swapped.
    f.var(4, "CODE", nullptr, 2, {}, {"xx", "yy"});
    f.var(0, "W");
    // Slots 1 and 6 are AGE and W, so the two variables share this set. W comes after the strings,
    // which makes its slot number differ from its place in the list, 4.
    f.numericLabels({{18.0, "adult"}, {-1.5, "unknown"}}, {1, 6});
    f.stringLabels({{"xx", "code xx"}}, {5});
    // A type 5 record: count 2, the further value 77, then the values 1 and 4.
    f.b().i32(5).i32(2).i32(77).i32(1).i32(4);
    // Ten elements where the reader has room for eight; the surplus must be passed over for the
    // next record to be found.
    f.intInfo(10).floatInfo().terminator();
    // One case is six items of 8 bytes: AGE, three slots of NAME, CODE and W.
    f.number(30).text8("Ann Lee ").text8("        ").text8("        ").text8("ab").number(1.25);
    // Strings shorter than their slot and a system-missing W, written as a bit pattern, exercise
    // both kinds of slot again.
    f.number(-4.5).text8("Bo").text8("").text8("").text8("cdef").bits(kMachineSysmis);
    return f.bytes();
  };
  int16_t a = openRead(put(make(false)));
  int16_t b = openRead(put(make(true)));
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  FileContext& x = ctx(a);
  FileContext& y = ctx(b);
  EXPECT_EQ(x.header.swapBytes, 0);
  EXPECT_EQ(y.header.swapBytes, 1);
  EXPECT_EQ(y.header.layoutCode, 2);
  EXPECT_EQ(y.header.caseCount, 2);
  EXPECT_EQ(y.dict.caseSize, 6);
  EXPECT_EQ(names(x), (std::vector<std::string>{"AGE", "NAME", "CODE", "W"}));
  EXPECT_EQ(names(y), names(x));
  // The loop stops at the end of the shorter list; the comparison of the names above is what
  // catches a missing variable.
  for (const VarEntry *v = x.dict.vars.firstVar, *w = y.dict.vars.firstVar; v && w; v = v->next, w = w->next) {
    SCOPED_TRACE(v->name);
    EXPECT_EQ(w->varType, v->varType);
    EXPECT_EQ(w->slotIndex, v->slotIndex);
    // The same format is expected for all four variables, strings included.
    EXPECT_EQ(w->printFormat, kNumericFormat);
    EXPECT_EQ(w->writeFormat, v->writeFormat);
    EXPECT_EQ(w->missingCode, v->missingCode);
    // Compares the stored bytes, so numbers must have been swapped and text left alone.
    EXPECT_EQ(std::memcmp(w->missingValues, v->missingValues, sizeof v->missingValues), 0);
    EXPECT_EQ(w->labelLength, v->labelLength);
    // EXPECT_STREQ is left out for a variable without a label; the comparison of the lengths
    // covers that case.
    if (v->label) {
      EXPECT_STREQ(w->label, v->label);
    }
  }
  // Missing values are stored as raw bytes, so they are copied into doubles rather than read
  // through a cast. Element 1 stays unset and is not looked at.
  double age[3];
  std::memcpy(&age[0], y.dict.vars.firstVar->missingValues[0], 8);
  std::memcpy(&age[2], y.dict.vars.firstVar->missingValues[2], 8);
  EXPECT_EQ(age[0], 18.0);
  EXPECT_EQ(age[2], -1.0);
  ASSERT_NE(y.aux.indexList, nullptr);
  EXPECT_EQ(y.aux.indexList->count, 2);
  EXPECT_EQ(y.aux.indexList->extra, 77);
  EXPECT_EQ(y.aux.indexList->values[1], 4);
  // 32 bytes are the eight 4-byte integers of 7/3, and the 24 below are the three doubles of 7/4.
  EXPECT_EQ(std::memcmp(x.header.intInfo, y.header.intInfo, 32), 0);
  EXPECT_EQ(std::memcmp(x.header.floatInfo, y.header.floatInfo, 24), 0);
  for (int16_t handle : {a, b}) {
    char label[61];
    EXPECT_EQ(KOVAGETVARNVALUELABEL(handle, "AGE", -1.5, label), RC_OK);
    EXPECT_STREQ(label, "unknown");
    // W finds the label by way of the set it shares with AGE, which shows that both slots of the
    // type 4 record were resolved.
    EXPECT_EQ(KOVAGETVARNVALUELABEL(handle, "W", 18.0, label), RC_OK);
    EXPECT_STREQ(label, "adult");
    EXPECT_EQ(KOVAGETVARCVALUELABEL(handle, "CODE", "xx", label), RC_OK);
    EXPECT_STREQ(label, "code xx");
  }
  for (int i = 0; i < 2; ++i) {
    int16_t ra, rb;
    // Cases are compared as 64-bit patterns, so text slots and the system-missing value have to
    // match exactly as well.
    std::vector<std::uint64_t> ca = readCase(a, &ra), cb = readCase(b, &rb);
    EXPECT_EQ(ra, RC_OK);
    EXPECT_EQ(rb, RC_OK);
    EXPECT_EQ(ca, cb);
  }
  int16_t rc;
  // Two cases were written and read, so the third read must report the end of the data.
  readCase(b, &rc);
  EXPECT_EQ(rc, RC_W_END_OF_DATA);
  EXPECT_EQ(KOVACLOSEREAD(a), RC_OK);
  EXPECT_EQ(KOVACLOSEREAD(b), RC_OK);
}

TEST_F(ReadFileTest, LayoutCodeOneLabelsAreFortyCharacterFields) {
  HeaderSpec h;
  h.layout = 1;
  // The first label has 15 characters and leaves blanks in its field; the second fills all 40 and
  // leaves none.
  const std::string l1 = "Old style label", l2 = "Exactly forty characters of label text!!";
  SysFile f;
  // The last argument of var has the record written in the old layout, to match the header. B gets
  // a missing value so that something follows its label.
  f.header(h, 2).var(0, "A", &l1, 0, {}, {}, 1).var(0, "B", &l2, 1, {9.0}, {}, 1).intInfo().terminator();
  int16_t handle = openRead(put(f.bytes()));
  ASSERT_GE(handle, 0);
  const VarEntry* a = ctx(handle).dict.vars.firstVar;
  EXPECT_EQ(ctx(handle).header.layoutCode, 1);
  EXPECT_STREQ(a->label, "Old style label");
  // The blanks that filled the field are not counted as part of the label.
  EXPECT_EQ(a->labelLength, 15);
  EXPECT_STREQ(a->next->label, l2.c_str());
  double mv;
  std::memcpy(&mv, a->next->missingValues[0], 8);
  EXPECT_EQ(mv, 9.0);  // the record continues right behind the 40 characters
  EXPECT_EQ(KOVACLOSEREAD(handle), RC_OK);
}

TEST_F(ReadFileTest, OverlongLabelIsCutAndReadingContinuesBehindIt) {
  const std::string longLabel(300, 'L');
  SysFile f;
  f.header({}, 2).var(0, "A", &longLabel).var(0, "B").intInfo().terminator();
  int16_t handle = openRead(put(f.bytes()));
  ASSERT_GE(handle, 0);
  const VarEntry* a = ctx(handle).dict.vars.firstVar;
  // 256 characters are kept out of 300, and the length stored is that of the cut label.
  EXPECT_EQ(a->labelLength, 256);
  EXPECT_EQ(std::string(a->label), std::string(256, 'L'));
  // The name of the next variable comes out right only if the 44 characters that were cut off have
  // been consumed too.
  EXPECT_STREQ(a->next->name, "B");
  EXPECT_EQ(KOVACLOSEREAD(handle), RC_OK);
}

TEST_F(ReadFileTest, UnusableNamesAreRepaired) {
  SysFile f;
  // The second name is in lower case, the third begins with a digit and the fifth is empty.
  f.header({}, 5).var(0, "X").var(0, "age").var(0, "3RD").var(0, "AGE").var(0, "").intInfo().terminator();
  int16_t h1 = openRead(put(f.bytes()));
  ASSERT_GE(h1, 0);
  // Each bad name becomes V and its number: 2, 3 and 5. The lower case name is replaced, not
  // raised to AGE, so it does not clash with the real AGE.
  EXPECT_EQ(names(ctx(h1)), (std::vector<std::string>{"X", "V2", "V3", "AGE", "V5"}));
  SysFile g;
  // The third variable would become V3, but the fourth already has that name.
  g.header({}, 4).var(0, "X").var(0, "Y").var(0, "3RD").var(0, "V3").intInfo().terminator();
  int16_t h2 = openRead(put(g.bytes()));
  ASSERT_GE(h2, 0);
  // The valid V3 keeps its name although it comes later, and the repaired one gets a letter added.
  // So the repair has to take account of names further down the list.
  EXPECT_EQ(names(ctx(h2)), (std::vector<std::string>{"X", "Y", "V3A", "V3"}));
  // Every repaired name can be found.
  EXPECT_NE(kova::findVar(ctx(h2).dict.vars, "V3A"), nullptr);
  // The lookup must lead to the variable that had the name in the file, not to the repaired one
  // before it.
  EXPECT_EQ(kova::findVar(ctx(h2).dict.vars, "V3"), ctx(h2).dict.vars.lastVar);
  EXPECT_EQ(KOVACLOSEREAD(h1), RC_OK);
  EXPECT_EQ(KOVACLOSEREAD(h2), RC_OK);
}

TEST_F(ReadFileTest, OptionalRecordsInTheirPlaces) {
  // Type 6 with 3 lines, 7/3 with 10 elements, an unknown 7/11, no 7/4.
  SysFile f = startFile();
  // Three lines of 80 characters, so 240 bytes to drop before the next record type.
  f.b().i32(6).i32(3).text("first line", 80).text("second", 80).text("third", 80);
  f.b().i32(7).i32(11).i32(1).i32(5).text("abcde", 5);
  f.intInfo(10);
  f.terminator();
  int16_t handle = openRead(put(f.bytes()));
  ASSERT_GE(handle, 0);
  FileContext& c = ctx(handle);
  EXPECT_EQ(c.aux.indexList, nullptr);
  EXPECT_EQ(c.header.floatInfo, nullptr);
  // Without 7/4 the value set from that record is not touched, and the machine's own
  // system-missing value stays in force.
  EXPECT_EQ(kova::bitsOfDouble(c.header.sysmisValue), kMachineSysmis);
  EXPECT_EQ(c.header.intInfo[7], 2);
  // Holds only if the document and the unknown record were passed over to the byte.
  EXPECT_EQ(c.dataStart, static_cast<std::int64_t>(f.bytes().size()));
  EXPECT_EQ(KOVACLOSEREAD(handle), RC_OK);

  // Without 7/3 the release information is missing.
  SysFile g = startFile();
  g.floatInfo().terminator();
  handle = openRead(put(g.bytes()));
  ASSERT_GE(handle, 0);
  // The block for these values is allocated when a 7/3 record arrives, so it stays null here.
  EXPECT_EQ(ctx(handle).header.intInfo, nullptr);
  int16_t rel[3];
  // The missing record is reported as a status of its own, although the file itself opened without
  // complaint.
  EXPECT_EQ(KOVAGETRELEASEINFO(handle, rel), RC_INT_INFO_MISSING);
  EXPECT_EQ(KOVACLOSEREAD(handle), RC_OK);
}

TEST_F(ReadFileTest, CaseSizeLimitIsInclusive) {
  SysFile f;
  f.header({}, 8188);
  // 255 x 32 slots for the strings and 28 for the numeric variables make 8188, the largest size
  // accepted.
  for (int i = 0; i < 255; ++i) f.var(255, "S" + std::to_string(i));  // 8160 slots
  for (int i = 0; i < 28; ++i) f.var(0, "N" + std::to_string(i));
  f.terminator();
  int16_t handle = openRead(put(f.bytes()));
  ASSERT_GE(handle, 0);
  EXPECT_EQ(ctx(handle).dict.caseSize, 8188);
  // The map has 8 bytes per slot and counts slots from 0, so this is slot 8188, the last one.
  EXPECT_EQ(ctx(handle).reader.slotKinds[8187 * 8], 0xFF);
  // Slot 8160 is the last of the strings and slot 8161, checked next, the first numeric one: the
  // border between the two kinds must lie exactly there.
  EXPECT_EQ(ctx(handle).reader.slotKinds[8159 * 8], ' ');
  EXPECT_EQ(ctx(handle).reader.slotKinds[8160 * 8], 0xFF);
  EXPECT_EQ(KOVACLOSEREAD(handle), RC_OK);
}

TEST_F(ReadFileTest, SlotKindMapMarksNumericAndStringSlots) {
  SysFile f;
  f.header({}, 5).var(0, "A").var(20, "S").var(0, "B").intInfo().terminator();
  int16_t handle = openRead(put(f.bytes()));
  ASSERT_GE(handle, 0);
  const unsigned char* m = ctx(handle).reader.slotKinds;
  // One numeric slot, three slots for 20 characters and one numeric slot: 8 + 24 + 8 = 40 bytes.
  Bytes expect;
  expect.insert(expect.end(), 8, 0xFF);
  expect.insert(expect.end(), 24, ' ');
  expect.insert(expect.end(), 8, 0xFF);
  EXPECT_EQ(Bytes(m, m + 40), expect);
  // A is in slot 1 and S starts in slot 2, so B follows in 2 + 3 = 5.
  EXPECT_EQ(ctx(handle).dict.vars.lastVar->slotIndex, 5);
  EXPECT_EQ(KOVACLOSEREAD(handle), RC_OK);
}

// Every allocation of an open, made to fail in turn, ends the open with
// RC_OUT_OF_MEMORY and leaves nothing behind.
TEST_F(ReadFileTest, EveryFailedAllocationIsReportedAndReleased) {
  const std::string l = "a label";
  HeaderSpec h;
  h.compression = 1;
  SysFile f(false);
  // Labels, a string with continuations and the lower case name b, which has to be repaired, take
  // the open through more of its paths.
  f.header(h, 5).var(0, "A", &l).var(20, "S", &l).var(0, "b");
  f.numericLabels({{1, "one"}, {2, "two"}}, {1, 5});
  f.stringLabels({{"x", "ex"}}, {2});
  // The index list, with the records 7/5 and 7/8 below, brings in the auxiliary records, which
  // have blocks of their own to release.
  f.b().i32(5).i32(2).i32(0).i32(1).i32(2);
  f.intInfo().floatInfo();
  f.b().i32(7).i32(5).i32(1).i32(9).text("S1= A b\n", 9);
  f.b().i32(7).i32(8).i32(1).i32(4).text("zebs", 4);
  f.terminator();
  Compressor c;
  // Five items for five slots, one whole case. The append below needs this, since data ending
  // inside a case are refused.
  c.number(1);
  c.text("x");
  c.text("y");
  c.text("z");
  c.number(2);
  f.b().append(c.finish());
  std::string path = put(f.bytes());
  // Reading comes first, so those rounds run before an append has been able to open the file.
  for (bool append : {false, true}) {
    bool opened = false;
    // n moves the failure one allocation further each round. Once n is beyond the last allocation
    // of the open, nothing fails and the loop ends; the limit of 200 stops it if that does not
    // happen.
    for (long n = 1; n < 200 && !opened; ++n) {
      SCOPED_TRACE(n);
      kova::seam::failAllocation(n);
      int16_t handle = -1;
      int16_t rc = append ? KOVAOPENAPPEND(path.c_str(), &handle) : KOVAOPENREAD(path.c_str(), &handle);
      // Reset before anything else runs, so that the close is not hit by a failure meant for the
      // open.
      kova::seam::resetAllocations();
      if (rc == RC_OK) {
        opened = true;
        // An open that succeeded within the first few rounds would mean that the failures had not
        // reached it.
        EXPECT_GT(n, 5);
        EXPECT_EQ(append ? KOVACLOSEAPPEND(handle) : KOVACLOSEREAD(handle), RC_OK);
      } else {
        EXPECT_EQ(rc, RC_OUT_OF_MEMORY);
      }
      // Checked in both cases: after a failed open and after a successful one that was closed
      // again.
      EXPECT_EQ(openHandles(), 0);
      EXPECT_EQ(kova::seam::liveBlocks(), baseline_);
    }
    // Fails if the limit was reached with the open still failing.
    EXPECT_TRUE(opened);
  }
}

// Every read of an open, made to fail in turn, gives a read or file status
// and leaves nothing behind.
TEST_F(ReadFileTest, EveryFailedReadIsReportedAndReleased) {
  SysFile f = startFile();
  f.b().i32(6).i32(1).text("doc", 80);
  f.intInfo().floatInfo().terminator();
  // One complete case of four slots behind the dictionary, so that there are data to be read as
  // well.
  f.number(1).text8("a").text8("b").text8("c");
  std::string path = put(f.bytes());
  bool opened = false;
  // The same scheme as for the allocations: the first n that no read of the open reaches ends the
  // loop.
  for (long n = 1; n < 200 && !opened; ++n) {
    SCOPED_TRACE(n);
    kova::seam::failFileOp(n, kova::seam::kOpRead);
    int16_t handle = -1;
    int16_t rc = KOVAOPENREAD(path.c_str(), &handle);
    kova::seam::failFileOp(0);
    if (rc == RC_OK) {
      opened = true;
      EXPECT_EQ(KOVACLOSEREAD(handle), RC_OK);
    } else {
      // Both are right, depending on the read: a record type that cannot be read gives
      // RC_READ_FAILED, the line count or lines of the document RC_BAD_FILE.
      EXPECT_TRUE(rc == RC_BAD_FILE || rc == RC_READ_FAILED) << rc;
    }
    EXPECT_EQ(openHandles(), 0);
    EXPECT_EQ(kova::seam::liveBlocks(), baseline_);
  }
  EXPECT_TRUE(opened);
}

}  // namespace
}  // namespace kova_test

namespace kova_test {
namespace {

// Damaged copies of a valid file (bytes changed at random, or cut short)
// open or fail, and read their cases to an end, without leaving anything
// behind.
TEST_F(ReadFileTest, DamagedFilesNeverLeaveAnythingBehind) {
  const std::string l = "label";
  HeaderSpec h;
  h.compression = 1;
  h.caseCount = 20;
  SysFile f;
  // S has 16 characters and takes slots 2 and 3, so B is in slot 4, which the label set below
  // refers to.
  f.header(h, 4).var(0, "A", &l, 1, {3.0}).var(16, "S").var(0, "B");
  f.numericLabels({{1, "one"}, {2, "two"}}, {1, 4});
  f.b().i32(6).i32(1).text("doc", 80);
  f.intInfo().floatInfo();
  // An unknown record of two 4-byte elements. Damage to its size or count sends the reader to
  // another place in the file.
  f.b().i32(7).i32(11).i32(4).i32(2).i32(1).i32(2);
  f.terminator();
  Compressor c;
  // Four items for each of the 20 cases, matching the count in the header.
  for (int i = 0; i < 20; ++i) {
    c.number(i);
    c.text("s");
    c.text("t");
    c.number(i + 0.5);
  }
  f.b().append(c.finish());
  const Bytes good = f.bytes();
  // The seed is fixed, so a failing round comes out the same on each run and can be repeated.
  std::mt19937 rng(1234);
  int opened = 0;
  for (int round = 0; round < 1500; ++round) {
    Bytes b = good;
    // Rounds 0, 5, 10 and so on, 300 of the 1500, cut the file. The remainder is below the full
    // length, so at least one byte is lost, and the file may even be empty.
    if (round % 5 == 0) {
      b.resize(rng() % b.size());
    } else {
      // One to four bytes are replaced. A byte can be given the value it already had, so a round
      // may leave the file unchanged.
      int flips = 1 + static_cast<int>(rng() % 4);
      for (int k = 0; k < flips; ++k) b[rng() % b.size()] = static_cast<unsigned char>(rng());
    }
    std::string path = dir_.path("damaged.kov");
    writeFile(path, b);
    int16_t handle = -1;
    if (KOVAOPENREAD(path.c_str(), &handle) == RC_OK) {
      ++opened;
      // The status is ignored, because skipping up to 29 of 20 cases, or through damaged data, may
      // well fail.
      KOVASEEKNEXTCASE(handle, static_cast<int32_t>(rng() % 30));
      // The limit of 40, twice the number of cases written, ends the loop even if the damage makes
      // the data look longer.
      for (int n = 0; n < 40 && KOVAREADCASERECORD(handle) == RC_OK; ++n) {
      }
      int32_t est;
      KOVAGETESTIMATEDNOFCASES(handle, &est);
      // The close must succeed even after a failed read or skip.
      EXPECT_EQ(KOVACLOSEREAD(handle), RC_OK);
    }
    // ASSERTs, as a leak would otherwise be reported again in each later round; the round number
    // tells which copy caused it.
    ASSERT_EQ(openHandles(), 0) << round;
    ASSERT_EQ(kova::seam::liveBlocks(), baseline_) << round;
  }
  // If nearly every copy were refused, the reading and closing above would go untested, so a
  // minimum of successful opens is demanded.
  EXPECT_GT(opened, 100);
}

}  // namespace
}  // namespace kova_test

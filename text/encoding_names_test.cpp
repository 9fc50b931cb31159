/*
 * Checks the table of known encodings against iconv, through lookups by name and by number, and
 * through the marks a writer emits. Tests that walk the table take its length from knownEncodings,
 * so a new entry is covered without a change here. Lookups hand back pointers into that table,
 * which lets the round-trip test compare addresses instead of names. The fixed lists pin spellings
 * and numbers that a walk over the table cannot prove, among them some that must stay unknown.
 */
#include "text/encoding_names.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

namespace kova {
namespace {

TEST(EncodingNames, GconvModulesArePresent) {
  struct stat st;
  // An assertion, because a failed stat leaves st unfilled and the mode test below would read
  // garbage.
  ASSERT_EQ(stat("/usr/lib/x86_64-linux-gnu/gconv", &st), 0)
      << "glibc's gconv modules are missing; only UTF-8 and ASCII conversions will work";
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

// Every entry's iconv name must open in both directions, or the table has a
// typo or names a module glibc does not have.
TEST(EncodingNames, EveryEntryOpensInIconv) {
  std::size_t n = 0;
  const EncodingInfo* table = knownEncodings(&n);
  // Without this bound an empty table would let the loop pass without checking anything.
  ASSERT_GT(n, 30u);
  for (std::size_t i = 0; i < n; ++i) {
    // iconv_open takes the target first and the source second: in reads the encoding, out writes
    // it.
    iconv_t in = iconv_open("UTF-8", table[i].iconvName);
    iconv_t out = iconv_open(table[i].iconvName, "UTF-8");
    // Failure is the value -1, not null. Expectations rather than assertions let one run report
    // every bad entry.
    EXPECT_NE(in, reinterpret_cast<iconv_t>(-1)) << table[i].name;
    EXPECT_NE(out, reinterpret_cast<iconv_t>(-1)) << table[i].name;
    if (in != reinterpret_cast<iconv_t>(-1)) iconv_close(in);
    if (out != reinterpret_cast<iconv_t>(-1)) iconv_close(out);
  }
}

TEST(EncodingNames, RecordNamesAndAliases) {
  struct Case {
    const char* name;
    const char* expect;  // display name, or null for unknown
  } cases[] = {
      // Names seen in files, as written there.
      {"utf-8", "UTF-8"}, {"UTF-8", "UTF-8"}, {"UTF8", "UTF-8"}, {"windows-1250", "windows-1250"},
      {"windows-1251", "windows-1251"}, {"WINDOWS-1252", "windows-1252"}, {"windows-1258", "windows-1258"},
      {"cp1252", "windows-1252"}, {"CP1253", "windows-1253"}, {"windows-874", "windows-874"},
      {"cp874", "windows-874"}, {"iso-8859-1", "ISO-8859-1"}, {"cp28605", "ISO-8859-15"},
      {"ascii", "US-ASCII"}, {"ansi_x3.4-1968", "US-ASCII"}, {"euc-kr", "EUC-KR"}, {"big5", "Big5"},
      {"BIG5", "Big5"}, {"cp950", "Big5"}, {"gbk", "GBK"}, {"cp932", "windows-31j"},
      {"windows-31j", "windows-31j"},
      // Other spellings and aliases.
      {"Shift_JIS", "windows-31j"}, {"SHIFT-JIS", "windows-31j"}, {"sjis", "windows-31j"},
      {"MS_Kanji", "windows-31j"}, {"CP936", "GBK"}, {"windows-936", "GBK"}, {"cp949", "cp949"},
      {"UHC", "cp949"}, {"ISO8859-1", "ISO-8859-1"}, {"latin1", "ISO-8859-1"}, {"ISO_8859-2", "ISO-8859-2"},
      {"iso-8859-15", "ISO-8859-15"}, {"latin-9", "ISO-8859-15"}, {"US-ASCII", "US-ASCII"},
      {"cp65001", "UTF-8"}, {"cp20127", "US-ASCII"}, {"IBM037", "IBM037"}, {"cp037", "IBM037"},
      {"ibm850", "IBM850"}, {"euc-jp", "EUC-JP"}, {"GB18030", "GB18030"}, {"KOI8-R", "KOI8-R"},
      // Padding a writer may leave.
      {"windows-1252  ", "windows-1252"},
      // Unknown.
      {"", nullptr}, {"utf-9", nullptr}, {"klingon", nullptr}, {"cp", nullptr}, {"cp2", nullptr},
      {"cp99999", nullptr}, {"windows-", nullptr}, {"cp1252x", nullptr}, {"8859-1", nullptr},
  };
  for (const Case& c : cases) {
    const EncodingInfo* e = encodingByName(c.name);
    if (c.expect == nullptr) {
      EXPECT_EQ(e, nullptr) << c.name;
    } else {
      // Must stop here on null, since the next line reads through the pointer.
      ASSERT_NE(e, nullptr) << c.name;
      EXPECT_STREQ(e->name, c.expect) << c.name;
    }
  }
  // NUL padding.
  const EncodingInfo* padded = encodingByName(std::string_view("UTF-8\0\0", 7));
  // The view above is given its length of 7 because a plain C string would end at the first NUL
  // and the padding would never reach the lookup.
  ASSERT_NE(padded, nullptr);
  EXPECT_EQ(padded, &utf8Encoding());
}

// Several numbers may lead to one entry: 28591 and 819 both give ISO-8859-1. The unknown ones
// include close neighbours of valid numbers, such as 1249 and 65000, so a lookup that rounds or
// accepts ranges would fail.
TEST(EncodingNames, CharacterCodes) {
  struct Case {
    std::int32_t code;
    const char* expect;
  } cases[] = {
      {65001, "UTF-8"}, {1252, "windows-1252"}, {1250, "windows-1250"}, {1258, "windows-1258"},
      {28591, "ISO-8859-1"}, {819, "ISO-8859-1"}, {874, "windows-874"}, {9066, "windows-874"},
      {932, "windows-31j"}, {936, "GBK"}, {949, "cp949"}, {950, "Big5"}, {20127, "US-ASCII"},
      {28592, "ISO-8859-2"}, {25592, "ISO-8859-2"}, {28605, "ISO-8859-15"}, {51949, "EUC-KR"},
      {1, "IBM037"}, {4, "EUC-JP"}, {20932, "EUC-JP"},
      {0, nullptr}, {2, nullptr}, {3, nullptr}, {-1, nullptr}, {1249, nullptr}, {65000, nullptr},
  };
  for (const Case& c : cases) {
    const EncodingInfo* e = encodingByCharacterCode(c.code);
    if (c.expect == nullptr) {
      EXPECT_EQ(e, nullptr) << c.code;
    } else {
      ASSERT_NE(e, nullptr) << c.code;
      EXPECT_STREQ(e->name, c.expect) << c.code;
    }
  }
}

// Every name and alias leads back to its own entry (no alias is shadowed by
// another entry's), and what a writer emits is read back as the same entry.
TEST(EncodingNames, NamesAndWriterMarksLeadBackToTheirEntry) {
  std::size_t n = 0;
  const EncodingInfo* table = knownEncodings(&n);
  for (std::size_t i = 0; i < n; ++i) {
    const EncodingInfo& e = table[i];
    EXPECT_EQ(encodingByName(e.name), &e) << e.name;
    EXPECT_EQ(encodingByName(e.iconvName), &e) << e.name << " / " << e.iconvName;
    // The alias list ends with an empty string, not a null pointer, so an empty alias would cut
    // the list short.
    for (const char* const* a = encodingAliases(e); **a != '\0'; ++a) EXPECT_EQ(encodingByName(*a), &e) << *a;
    EncodingMarks m = writerMarks(e);
    EXPECT_EQ(encodingByName(m.recordName), &e) << e.name;
    // Fails if two entries emit the same number, because the lookup can return only one of them.
    EXPECT_EQ(encodingByCharacterCode(m.characterCode), &e) << e.name;
  }
  EncodingMarks utf8 = writerMarks(utf8Encoding());
  EXPECT_EQ(utf8.characterCode, 65001);
  EXPECT_EQ(utf8.recordName, "UTF-8");
  EncodingMarks latin = writerMarks(windows1252Encoding());
  EXPECT_EQ(latin.characterCode, 1252);
  EXPECT_EQ(latin.recordName, "windows-1252");
}

// The converters copy ASCII without iconv when asciiBytes is set; check the
// flag against iconv itself for every entry.
TEST(EncodingNames, AsciiBytesFlagMatchesIconv) {
  char ascii[127];
  // Byte b lands at index b - 1, so the array holds 1 to 127 without NUL and has no terminator;
  // its length is always taken with sizeof.
  for (int b = 1; b < 128; ++b) ascii[b - 1] = static_cast<char>(b);
  std::size_t n = 0;
  const EncodingInfo* table = knownEncodings(&n);
  for (std::size_t i = 0; i < n; ++i) {
    iconv_t cd = iconv_open("UTF-8", table[i].iconvName);
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1)) << table[i].name;
    // Even if each of the 127 bytes became a four-byte character, the result would take 508 bytes.
    char out[512];
    // iconv moves these pointers and lowers the counts, so they are set afresh for each entry.
    char* in = ascii;
    std::size_t inLeft = sizeof ascii;
    char* o = out;
    std::size_t outLeft = sizeof out;
    std::size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
    // windows-1258 holds back a base letter until it knows no accent follows.
    if (r != static_cast<std::size_t>(-1)) r = iconv(cd, nullptr, nullptr, &o, &outLeft);
    iconv_close(cd);
    // The length is compared before the contents, so memcmp never reads bytes of out that iconv
    // did not write.
    bool identical = r != static_cast<std::size_t>(-1) && static_cast<std::size_t>(o - out) == sizeof ascii &&
                     std::memcmp(out, ascii, sizeof ascii) == 0;
    // Works both ways: an EBCDIC page such as IBM037 turns these bytes into other characters, so
    // its flag has to be false.
    EXPECT_EQ(identical, table[i].asciiBytes) << table[i].name;
  }
}

}  // namespace
}  // namespace kova

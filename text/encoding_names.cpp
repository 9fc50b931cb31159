/*
 * Maps encoding names and character codes to entries of one constant table. kEncodings holds the
 * main name, iconv name and code of an entry, while kExtras adds aliases and further codes, joined
 * to it by display name. encodingByName tries the spelled-out names first and turns to
 * encodingByCharacterCode for forms such as "cp1252". The lookups return pointers into the static
 * table, so they stay valid for the whole run, and callers can compare entries by address.
 */
#include "text/encoding_names.h"

namespace kova {
namespace {

using S = ByteScheme;

// The table. Order matters only for knownEncodings().
constexpr EncodingInfo kEncodings[] = {
    {"UTF-8", "UTF-8", 65001, S::Utf8, true},
    {"US-ASCII", "ASCII", 20127, S::SingleByte, true},
    {"windows-1250", "CP1250", 1250, S::SingleByte, true},
    {"windows-1251", "CP1251", 1251, S::SingleByte, true},
    {"windows-1252", "CP1252", 1252, S::SingleByte, true},
    {"windows-1253", "CP1253", 1253, S::SingleByte, true},
    {"windows-1254", "CP1254", 1254, S::SingleByte, true},
    {"windows-1255", "CP1255", 1255, S::SingleByte, true},
    {"windows-1256", "CP1256", 1256, S::SingleByte, true},
    {"windows-1257", "CP1257", 1257, S::SingleByte, true},
    {"windows-1258", "CP1258", 1258, S::SingleByte, true},
    {"windows-874", "CP874", 874, S::SingleByte, true},
    {"ISO-8859-1", "ISO-8859-1", 28591, S::SingleByte, true},
    {"ISO-8859-2", "ISO-8859-2", 28592, S::SingleByte, true},
    {"ISO-8859-3", "ISO-8859-3", 28593, S::SingleByte, true},
    {"ISO-8859-4", "ISO-8859-4", 28594, S::SingleByte, true},
    {"ISO-8859-5", "ISO-8859-5", 28595, S::SingleByte, true},
    {"ISO-8859-6", "ISO-8859-6", 28596, S::SingleByte, true},
    {"ISO-8859-7", "ISO-8859-7", 28597, S::SingleByte, true},
    {"ISO-8859-8", "ISO-8859-8", 28598, S::SingleByte, true},
    {"ISO-8859-9", "ISO-8859-9", 28599, S::SingleByte, true},
    {"ISO-8859-13", "ISO-8859-13", 28603, S::SingleByte, true},
    {"ISO-8859-15", "ISO-8859-15", 28605, S::SingleByte, true},
    {"KOI8-R", "KOI8-R", 20866, S::SingleByte, true},
    {"KOI8-U", "KOI8-U", 21866, S::SingleByte, true},
    {"IBM437", "IBM437", 437, S::SingleByte, true},
    {"IBM850", "IBM850", 850, S::SingleByte, true},
    {"IBM852", "IBM852", 852, S::SingleByte, true},
    {"IBM866", "IBM866", 866, S::SingleByte, true},
    {"macintosh", "MACINTOSH", 10000, S::SingleByte, true},
    {"IBM037", "IBM037", 1, S::SingleByte, false},
    {"windows-31j", "CP932", 932, S::ShiftJis, true},
    {"GBK", "GBK", 936, S::DoubleByte, true},
    {"GB18030", "GB18030", 54936, S::Gb18030, true},
    {"GB2312", "EUC-CN", 20936, S::Euc, true},
    {"cp949", "UHC", 949, S::DoubleByte, true},
    {"Big5", "BIG5", 950, S::DoubleByte, true},
    {"EUC-KR", "EUC-KR", 51949, S::Euc, true},
    {"EUC-JP", "EUC-JP", 51932, S::EucJp, true},
};
constexpr std::size_t kCount = sizeof kEncodings / sizeof kEncodings[0];

// Holds just the end mark, so a loop over it stops at once and callers need no null check.
constexpr const char* kNoAliases[] = {""};

// Further names and character codes per entry, by display name.
struct Extra {
  // Must equal the display name in kEncodings to the letter, since extraOf compares exactly; a row
  // spelled otherwise would never be found.
  const char* name;
  // Must end with an empty name, where the loop in encodingByName stops.
  const char* const* aliases;
  const std::int32_t* codes;  // ended by 0
};

constexpr const char* kUtf8Names[] = {"UTF8", ""};
constexpr const char* kAsciiNames[] = {"ASCII", "ANSI_X3.4-1968", "ANSI_X3.4-1986", "ISO646-US",
                                       "ISO_646.irv:1991", "us", "csASCII", ""};
// The colon is not a separator, so "ISO_8859-1:1987" does not match "ISO-8859-1" and needs its own
// place here.
constexpr const char* kLatin1Names[] = {"ISO8859-1", "ISO_8859-1:1987", "latin1", "l1",
                                        "csISOLatin1", ""};
constexpr const char* kLatin2Names[] = {"ISO8859-2", "ISO_8859-2:1987", "latin2", "l2", ""};
constexpr const char* kLatin9Names[] = {"ISO8859-15", "latin-9", "latin9", ""};
constexpr const char* kKoi8rNames[] = {"KOI8R", "csKOI8R", ""};
constexpr const char* kMacNames[] = {"mac", "macroman", "x-mac-roman", ""};
constexpr const char* kEbcdicNames[] = {"EBCDIC-CP-US", "EBCDIC-US", ""};
constexpr const char* kSjisNames[] = {"Shift_JIS", "SJIS", "MS_Kanji", "csShiftJIS",
                                      "csWindows31J", "x-sjis", ""};
constexpr const char* kGbkNames[] = {"x-gbk", ""};
constexpr const char* kGb2312Names[] = {"EUC-CN", "csGB2312", ""};
constexpr const char* kUhcNames[] = {"UHC", "KS_C_5601-1987", "KSC_5601", "x-windows-949", ""};
constexpr const char* kBig5Names[] = {"csBig5", "Big-5", "Big-Five", "x-x-big5", ""};
constexpr const char* kEucKrNames[] = {"csEUCKR", ""};
constexpr const char* kEucJpNames[] = {"csEUCPkdFmtJapanese", "x-euc-jp", ""};

constexpr std::int32_t kLatin1Codes[] = {819, 0};
constexpr std::int32_t kThaiCodes[] = {9066, 0};
constexpr std::int32_t kLatin2Codes[] = {25592, 0};  // seen in place of 28592
// The main entry carries code 1, so 37 is listed here. It also lets "cp037" work: the digits give
// 37, which leads to IBM037.
constexpr std::int32_t kEbcdicCodes[] = {37, 0};
constexpr std::int32_t kEucJpCodes[] = {20932, 4, 0};  // 4: DEC Kanji, read as EUC-JP
constexpr std::int32_t kNoCodes[] = {0};

// Rows without further names or codes point to kNoAliases or kNoCodes, never to null, because the
// lookups read through both pointers unchecked.
constexpr Extra kExtras[] = {
    {"UTF-8", kUtf8Names, kNoCodes},          {"US-ASCII", kAsciiNames, kNoCodes},
    {"ISO-8859-1", kLatin1Names, kLatin1Codes}, {"ISO-8859-2", kLatin2Names, kLatin2Codes},
    {"ISO-8859-15", kLatin9Names, kNoCodes},  {"KOI8-R", kKoi8rNames, kNoCodes},
    {"windows-874", kNoAliases, kThaiCodes},  {"macintosh", kMacNames, kNoCodes},
    {"IBM037", kEbcdicNames, kEbcdicCodes},   {"windows-31j", kSjisNames, kNoCodes},
    {"GBK", kGbkNames, kNoCodes},             {"GB2312", kGb2312Names, kNoCodes},
    {"cp949", kUhcNames, kNoCodes},           {"Big5", kBig5Names, kNoCodes},
    {"EUC-KR", kEucKrNames, kNoCodes},        {"EUC-JP", kEucJpNames, kEucJpCodes},
};

bool isSeparator(char c) noexcept { return c == '-' || c == '_' || c == '.' || c == ' '; }

// Adding 32 turns 'A' (65) into 'a' (97). Bytes outside A to Z pass unchanged, whatever the
// locale.
char asciiLower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Compares two names ignoring ASCII case and separators.
bool sameName(std::string_view a, std::string_view b) noexcept {
  std::size_t i = 0, j = 0;
  for (;;) {
    while (i < a.size() && isSeparator(a[i])) ++i;
    while (j < b.size() && isSeparator(b[j])) ++j;
    // Separators are skipped on both sides before this test, so a trailing one does not matter.
    // Both names must end together: "ISO-8859-1" against "ISO-8859-15" stops with a '5' left over
    // and fails.
    if (i == a.size() || j == b.size()) return i == a.size() && j == b.size();
    if (asciiLower(a[i]) != asciiLower(b[j])) return false;
    ++i;
    ++j;
  }
}

// Gives null for an entry without a row in kExtras, such as windows-1250; callers have to check.
const Extra* extraOf(const EncodingInfo& e) noexcept {
  for (const Extra& x : kExtras)
    if (std::string_view(x.name) == e.name) return &x;
  return nullptr;
}

// "cp1252", "windows-1252", "ibm850", "ms936" → the number; -1 otherwise.
long numberedName(std::string_view name) noexcept {
  static constexpr std::string_view kPrefixes[] = {"cp", "windows", "ibm", "ms"};
  std::string_view rest;
  for (std::string_view p : kPrefixes) {
    // Asks for at least one character after the prefix. For "windows-1252" the rest is "-1252",
    // and the loop below drops the dash.
    if (name.size() > p.size() && sameName(name.substr(0, p.size()), p)) {
      rest = name.substr(p.size());
      break;
    }
  }
  while (!rest.empty() && isSeparator(rest.front())) rest.remove_prefix(1);
  // No matching prefix also leaves rest empty, so a bare "1252" gives -1. Six digits reach 999999
  // at most, which fits a 32-bit long and the later cast to int32_t.
  if (rest.empty() || rest.size() > 6) return -1;
  long n = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace

const EncodingInfo* encodingByName(std::string_view name) noexcept {
  while (!name.empty() && (name.back() == '\0' || name.back() == ' ')) name.remove_suffix(1);
  if (name.empty()) return nullptr;
  // The first entry that matches wins, so a new alias must not equal a name of another entry once
  // case and separators are ignored.
  for (const EncodingInfo& e : kEncodings) {
    if (sameName(name, e.name) || sameName(name, e.iconvName)) return &e;
    for (const char* const* a = encodingAliases(e); **a != '\0'; ++a)
      if (sameName(name, *a)) return &e;
  }
  // Comes last so that names with a number in them, such as "windows-31j", are found by spelling
  // first. A number helps only if the table has it as a code: "ms936" gives GBK, "cp1200" gives
  // null.
  long n = numberedName(name);
  // Small numbers (1 EBCDIC, 4 DEC Kanji) are character codes, not code pages.
  if (n >= 37) return encodingByCharacterCode(static_cast<std::int32_t>(n));
  return nullptr;
}

const EncodingInfo* encodingByCharacterCode(std::int32_t code) noexcept {
  // These codes name no code page; chooseEncoding relies on the null to move on to the default.
  if (code == 0 || code == 2 || code == 3) return nullptr;
  for (const EncodingInfo& e : kEncodings) {
    if (e.characterCode == code) return &e;
    const Extra* x = extraOf(e);
    if (x == nullptr) continue;
    // Zero ends the list, so it can't serve as a further code.
    for (const std::int32_t* c = x->codes; *c != 0; ++c)
      if (*c == code) return &e;
  }
  return nullptr;
}

// Both functions pick rows by index: UTF-8 must stay the first row of kEncodings and windows-1252
// the fifth, or callers get another encoding.
const EncodingInfo& utf8Encoding() noexcept { return kEncodings[0]; }
const EncodingInfo& windows1252Encoding() noexcept { return kEncodings[4]; }

const EncodingInfo* knownEncodings(std::size_t* count) noexcept {
  *count = kCount;
  return kEncodings;
}

// Leaves out the iconv name unless kExtras repeats it, and the numbered forms such as "cp1252",
// although encodingByName accepts them all.
const char* const* encodingAliases(const EncodingInfo& encoding) noexcept {
  const Extra* x = extraOf(encoding);
  return x != nullptr ? x->aliases : kNoAliases;
}

// Reading both marks back leads to the same entry, so chooseEncoding reports no disagreement:
// IBM037 is written as code 1 with its name, and the name settles the page. recordName views the
// entry's own string and copies nothing.
EncodingMarks writerMarks(const EncodingInfo& encoding) noexcept {
  return {encoding.characterCode, encoding.name};
}

}  // namespace kova

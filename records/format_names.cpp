/*
 * Formats are converted between their numeric fields and text such as "F8.2", with one table
 * serving both directions. Parsing runs left to right over the trimmed text: letters, width,
 * optional decimals, then nothing more. The result then goes to formatAccepted, which decides
 * whether the combination is allowed. The output is written only after the last check, so a failed
 * parse leaves it as it was.
 */
#include "records/format_names.h"

#include "dictionary/attributes.h"
#include "records/record_text.h"

namespace kova {
namespace {

struct FormatTypeName {
  std::int16_t type;
  const char* name;
};

// Codes 13, 14, 18 and 19 have no entry. Code 0 must stay out of the table, because
// formatTypeFromName returns 0 for an unknown name.
constexpr FormatTypeName kFormatNames[] = {
    {1, "A"},      {2, "AHEX"},   {3, "COMMA"},  {4, "DOLLAR"}, {5, "F"},      {6, "IB"},
    {7, "PIBHEX"}, {8, "P"},      {9, "PIB"},    {10, "PK"},    {11, "RB"},    {12, "RBHEX"},
    {15, "Z"},     {16, "N"},     {17, "E"},     {20, "DATE"},  {21, "TIME"},  {22, "DATETIME"},
    {23, "ADATE"}, {24, "JDATE"}, {25, "DTIME"}, {26, "WKDAY"}, {27, "MONTH"}, {28, "MOYR"},
    {29, "QYR"},   {30, "WKYR"},  {31, "PCT"},   {32, "DOT"},   {33, "CCA"},   {34, "CCB"},
    {35, "CCC"},   {36, "CCD"},   {37, "CCE"},   {38, "EDATE"}, {39, "SDATE"},
};

constexpr std::int16_t kStringType = 1;
constexpr std::int16_t kHexStringType = 2;
// The largest std::int16_t, so the narrowing casts in parseFormatName lose nothing.
constexpr std::int32_t kMaxNumber = 32767;

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }
bool isLetter(char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Reads a decimal number of at most 32767 at text[*i]; false when there is
// no digit or the number is larger.
bool readNumber(std::string_view text, std::size_t* i, std::int32_t* out) noexcept {
  std::size_t start = *i;
  std::int32_t v = 0;
  while (*i < text.size() && isDigit(text[*i])) {
    v = v * 10 + (text[*i] - '0');
    // Checked after each digit: v is at most 32767 before the next one, so v * 10 + 9 is at most
    // 327679 and cannot overflow, however long the digit run.
    if (v > kMaxNumber) return false;
    ++*i;
  }
  *out = v;
  return *i > start;
}

}  // namespace

const char* formatTypeName(std::int16_t type) noexcept {
  for (const FormatTypeName& f : kFormatNames)
    if (f.type == type) return f.name;
  return nullptr;
}

std::int16_t formatTypeFromName(std::string_view name) noexcept {
  for (const FormatTypeName& f : kFormatNames)
    if (equalsIgnoringAsciiCase(name, f.name)) return f.type;
  return 0;
}

std::string formatName(const FormatFields& format) {
  const char* name = formatTypeName(format.type);
  if (name == nullptr) return std::string();
  std::string text = name;
  text += std::to_string(format.width);
  if (format.decimals != 0) {
    text += '.';
    text += std::to_string(format.decimals);
  }
  return text;
}

bool parseFormatName(std::string_view text, FormatFields* out, std::string* error, bool asPrint) {
  // Quotes the text as the caller passed it, blanks included, and accepts a null error pointer.
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = "format \"" + std::string(text) + "\": " + why;
    return false;
  };
  std::string_view t = text;
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  t = trimTrailingBlanks(t);

  std::size_t i = 0;
  while (i < t.size() && isLetter(t[i])) ++i;
  std::string_view name = t.substr(0, i);
  if (name.empty()) return fail("no format name");
  std::int16_t type = formatTypeFromName(name);
  if (type == 0) return fail("unknown format name \"" + std::string(name) + "\"");

  std::int32_t width = 0;
  if (!readNumber(t, &i, &width)) return fail("no width, or a width above 32767");
  std::int32_t decimals = 0;
  if (i < t.size() && t[i] == '.') {
    ++i;
    if (!readNumber(t, &i, &decimals)) return fail("no decimals after \".\", or too many");
  }
  if (i != t.size()) return fail("unexpected \"" + std::string(t.substr(i)) + "\"");

  // String formats are checked against the string width they imply.
  std::int32_t varType = 0;
  // formatAccepted takes 0 for a numeric variable and the string width otherwise. A20 gives 20,
  // AHEX40 gives 20, and AHEX7 rounds down to 3 while the width 7 is still passed beside it.
  if (type == kStringType) varType = width;
  if (type == kHexStringType) varType = width / 2;
  const std::int16_t w = static_cast<std::int16_t>(width);
  const std::int16_t d = static_cast<std::int16_t>(decimals);
  // A0 and AHEX1 both imply a string width of 0, which would be taken for a numeric variable
  // below, so they are refused here.
  if ((type == kStringType || type == kHexStringType) && varType < 1)
    return fail("width " + std::to_string(width) + " not allowed for " + std::string(name));
  if (!formatAccepted(varType, type, d, w, false))
    return fail("width " + std::to_string(width) + " and decimals " + std::to_string(decimals) +
                " not allowed for " + formatTypeName(type));
  // Asked second, so that a format valid only for writing gets its own message instead of the one
  // about width and decimals.
  if (asPrint && !formatAccepted(varType, type, d, w, true))
    return fail(std::string(formatTypeName(type)) + " is a write format only");
  out->type = type;
  out->width = w;
  out->decimals = d;
  return true;
}

}  // namespace kova

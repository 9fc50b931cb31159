/*
 * Settles on one encoding for a file and collects warnings on the way. chooseEncoding resolves the
 * record name and the character code separately through the lookups of encoding_names.h and lets a
 * known name beat a known code. Only then does it weigh that result against the caller's override
 * and fallback. The result holds its own warning texts, but its encoding is a pointer to a table
 * entry or to what the caller passed in.
 */
#include "text/encoding_choice.h"

#include <cstdio>

namespace kova {
namespace {

// Copies at most 40 bytes of a name into out for a message: printable ASCII
// as is, other bytes as \xNN.
void quoteName(std::string_view name, char* out, std::size_t size) noexcept {
  std::size_t o = 0;
  std::size_t shown = name.size() < 40 ? name.size() : 40;
  // An escape takes four characters and snprintf adds a NUL, so each step asks for room for both
  // before it writes.
  for (std::size_t i = 0; i < shown && o + 5 < size; ++i) {
    unsigned char b = static_cast<unsigned char>(name[i]);
    if (b >= 0x20 && b < 0x7F) {
      out[o++] = static_cast<char>(b);
    } else {
      std::snprintf(out + o, size - o, "\\x%02X", b);
      o += 4;
    }
  }
  if (shown < name.size() && o + 4 < size) {
    out[o++] = '.';
    out[o++] = '.';
    out[o++] = '.';
  }
  out[o] = '\0';
}

// format must take exactly two %s; a message with fewer values is given "" for the rest. One
// choice gathers at most three warnings, for example from an unknown name, code 1 and an override
// that differs.
void warn(EncodingChoice& c, EncodingWarning w, const char* format, const char* a, const char* b) noexcept {
  if (c.warningCount >= EncodingChoice::kMaxWarnings) return;
  c.warnings[c.warningCount] = w;
  std::snprintf(c.warningTexts[c.warningCount], EncodingChoice::kWarningTextSize, format, a, b);
  ++c.warningCount;
}

}  // namespace

EncodingChoice chooseEncoding(const EncodingClues& clues) noexcept {
  EncodingChoice c;
  char quoted[72];
  char number[16];
  std::snprintf(number, sizeof number, "%ld", static_cast<long>(clues.characterCode));

  // What the file itself says, before the caller's override is looked at.
  const EncodingInfo* fromName = nullptr;
  if (clues.hasRecordName) {
    // Trimmed before the lookup so that a record of blanks or NULs alone counts as empty, not as
    // unknown.
    std::string_view name = clues.recordName;
    while (!name.empty() && (name.back() == '\0' || name.back() == ' ')) name.remove_suffix(1);
    if (name.empty()) {
      warn(c, EncodingWarning::EmptyRecordName, "the encoding record is empty; ignored%s%s", "", "");
    } else {
      fromName = encodingByName(name);
      if (fromName == nullptr) {
        quoteName(name, quoted, sizeof quoted);
        warn(c, EncodingWarning::UnknownRecordName,
             "unknown encoding name '%s' in the encoding record; ignored%s", quoted, "");
      }
    }
  }
  const EncodingInfo* fromCode = nullptr;
  if (clues.hasCharacterCode) {
    std::int32_t code = clues.characterCode;
    fromCode = encodingByCharacterCode(code);
    if (fromCode == nullptr && code != 0 && code != 2 && code != 3)
      warn(c, EncodingWarning::UnknownCharacterCode, "unknown character code %s; ignored%s", number, "");
  }

  const EncodingInfo* fromFile = nullptr;
  EncodingSource source = EncodingSource::Default;
  if (fromName != nullptr) {
    fromFile = fromName;
    source = EncodingSource::RecordName;
    // Codes 819 and 28591 share one entry, so either agrees with the name ISO-8859-1.
    if (fromCode != nullptr && !sameEncoding(*fromCode, *fromName))
      warn(c, EncodingWarning::CodeDisagrees, "character code %s disagrees with the encoding record; %s used",
           number, fromName->name);
  } else if (fromCode != nullptr) {
    fromFile = fromCode;
    source = EncodingSource::CharacterCode;
    // Tests the raw code, not the entry: 37 also gives IBM037 but gets no warning.
    if (clues.characterCode == 1)
      warn(c, EncodingWarning::GuessedCodePage, "character code 1 (EBCDIC) names no code page; %s assumed%s",
           fromCode->name, "");
    else if (clues.characterCode == 4)
      warn(c, EncodingWarning::GuessedCodePage, "character code 4 (DEC Kanji) read as %s%s", fromCode->name, "");
  }

  if (clues.override != nullptr) {
    c.encoding = clues.override;
    c.source = EncodingSource::Override;
    // The comparison is by address, so a copy of a table entry passed as override would count as
    // different.
    if (fromFile != nullptr && !sameEncoding(*fromFile, *clues.override))
      warn(c, EncodingWarning::OverrideDisagrees, "the file says %s; %s used as asked", fromFile->name,
           clues.override->name);
    return c;
  }
  if (fromFile != nullptr) {
    c.encoding = fromFile;
    c.source = source;
    return c;
  }
  c.encoding = clues.fallback != nullptr ? clues.fallback : &windows1252Encoding();
  c.source = EncodingSource::Default;
  return c;
}

}  // namespace kova

// Choosing the one encoding that serves a whole file, from what the file says
// (the 7/20 name, the 7/3 character code) and what the caller asks for.
//
//   1. A caller's override wins over everything the file says.
//   2. A 7/20 name the table knows: that encoding, also when the character
//      code names another one.
//   3. A character code that names a code page: that code page. 0, 2 (old
//      writers put it there whatever the encoding), 3 (8-bit, no page named)
//      and unknown codes name none.
//   4. The caller's default, or windows-1252 (the library's 8-bit code page)
//      when the caller sets none.
//
// Every step that passes over something the file says, or guesses, leaves a
// warning the caller can show.
#ifndef KOVA_TEXT_ENCODING_CHOICE_H
#define KOVA_TEXT_ENCODING_CHOICE_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/encoding_names.h"

namespace kova {

// What is known when a file's encoding is chosen.
struct EncodingClues {
  bool hasRecordName = false;          // a 7/20 record was read
  std::string_view recordName;         // its payload, as stored
  bool hasCharacterCode = false;       // a 7/3 record was read
  std::int32_t characterCode = 0;      // its 8th value
  const EncodingInfo* override = nullptr;  // caller: use this, whatever the file says
  const EncodingInfo* fallback = nullptr;  // caller: use this when the file names none
};

enum class EncodingSource : std::uint8_t { Override, RecordName, CharacterCode, Default };

enum class EncodingWarning : std::uint8_t {
  UnknownRecordName,   // 7/20 names no encoding the table knows; passed over
  EmptyRecordName,     // 7/20 is empty; passed over
  UnknownCharacterCode,// 7/3 code is none of the known ones; passed over
  CodeDisagrees,       // 7/3 names another encoding than 7/20; 7/20 used
  GuessedCodePage,     // code 1 (EBCDIC page not stated) or 4 (DEC Kanji)
  OverrideDisagrees,   // the caller's override differs from what the file says
};

struct EncodingChoice {
  static constexpr int kMaxWarnings = 4;
  static constexpr std::size_t kWarningTextSize = 160;

  const EncodingInfo* encoding = nullptr;  // never null after chooseEncoding
  EncodingSource source = EncodingSource::Default;
  int warningCount = 0;
  EncodingWarning warnings[kMaxWarnings] = {};
  char warningTexts[kMaxWarnings][kWarningTextSize] = {};  // NUL-terminated
};

EncodingChoice chooseEncoding(const EncodingClues& clues) noexcept;

}  // namespace kova

#endif

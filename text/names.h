// Long variable names in UTF-8: the naming rules, comparison without regard
// to case, and turning any text into a usable name.
//
// Rules: 1 to 64 bytes in the file's encoding; the first character a letter
// (any script) or '@'; later characters letters, the digits 0-9 and
// '@' '#' '$' '_' '.'; not one of the reserved words ALL AND BY EQ GE GT LE LT
// NE NOT OR TO WITH in any case; every character representable in the file's
// encoding. These are the rules of the 8-byte names (checkVarName), without
// their upper-case requirement: a long name keeps its case, and two names
// that differ only in case are the same name.
//
// Letters and case come from the C.UTF-8 locale's wide-character tables
// (iswalpha_l, towupper_l, towlower_l), opened once at first use. Folding is
// simple: one character to one, lower(upper(c)), so "Größe" and "GRÖẞE" are
// one name but "Größe" and "GRÖSSE" are two. Without that locale, only ASCII
// letters fold and every non-ASCII character counts as a letter.
#ifndef KOVA_TEXT_NAMES_H
#define KOVA_TEXT_NAMES_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/text_codec.h"

namespace kova {

constexpr std::size_t kMaxNameBytes = 64;  // in the file's encoding

// Letter classes and case folding of Unicode characters.
class UnicodeTables {
 public:
  // Uses the LC_CTYPE tables of localeName (newlocale); when it does not
  // exist, the ASCII fallback described above.
  explicit UnicodeTables(const char* localeName) noexcept;
  ~UnicodeTables();
  UnicodeTables(const UnicodeTables&) = delete;
  UnicodeTables& operator=(const UnicodeTables&) = delete;

  bool fromLocale() const noexcept { return locale_ != nullptr; }
  bool isLetter(char32_t cp) const noexcept;
  char32_t fold(char32_t cp) const noexcept;

 private:
  void* locale_ = nullptr;  // locale_t
};

// The tables of C.UTF-8, shared and read-only; safe from any thread.
const UnicodeTables& unicodeTables() noexcept;

enum class NameProblem : std::uint8_t {
  None,
  Empty,
  InvalidUtf8,
  BadFirstCharacter,  // not a letter or '@'
  BadCharacter,       // not a letter, digit or one of @ # $ _ .
  ReservedWord,
  TooLong,            // more than 64 bytes in the file's encoding
  NotRepresentable,   // a character the file's encoding cannot hold
  Unavailable,        // the file's encoder is not open
  NoFreeName,         // repair: every candidate tried was taken
};

struct NameCheck {
  NameProblem problem = NameProblem::None;
  std::size_t offset = 0;     // byte offset in the UTF-8 name of the offending character
  std::size_t fileBytes = 0;  // length in the file's encoding (when it could be measured)
  bool ok() const noexcept { return problem == NameProblem::None; }
};

const char* nameProblemText(NameProblem problem) noexcept;

// Checks a UTF-8 name. fileEncoder measures the name in the file's encoding
// and tells what it cannot hold; null means the file is UTF-8.
NameCheck checkName(std::string_view name, TextEncoder* fileEncoder,
                    const UnicodeTables& tables = unicodeTables()) noexcept;

// Whether two UTF-8 names are one name (simple case folding). Bytes that are
// not UTF-8 compare as they are.
bool sameName(std::string_view a, std::string_view b, const UnicodeTables& tables = unicodeTables()) noexcept;

// Writes the folded form of name into out (at most capacity bytes) and
// returns its full length, which may exceed capacity (then out holds a
// prefix). Equal folded forms mean sameName. A folded form is at most
// 3/2 of the name's length.
std::size_t foldName(std::string_view name, char* out, std::size_t capacity,
                     const UnicodeTables& tables = unicodeTables()) noexcept;

// Tells whether a candidate name clashes with one already in use; the
// callback is expected to compare with sameName or foldName.
using NameTaken = bool (*)(std::string_view candidate, void* context);

// A fixed list of names in use, for nameInList.
struct NameList {
  const std::string_view* names;
  std::size_t count;
  const UnicodeTables* tables;  // null: unicodeTables()
};
bool nameInList(std::string_view candidate, void* list) noexcept;  // list: NameList*

struct RepairedName {
  static constexpr std::size_t kCapacity = 3 * kMaxNameBytes;  // UTF-8 of 64 file bytes
  char text[kCapacity] = {};
  std::size_t size = 0;
  bool changed = false;  // false: the text was kept exactly
  std::string_view view() const noexcept { return std::string_view(text, size); }
};

// Turns text into a valid name that taken() refuses for none:
//   - a valid name that is free is kept exactly;
//   - otherwise blanks around it are dropped, every character that is not
//     allowed (or not representable in the file's encoding, or not UTF-8)
//     becomes '_', "V" goes in front when it does not start with a letter or
//     '@' (an empty text becomes "V"), and it is cut to 64 bytes in the
//     file's encoding between two characters;
//   - if that is taken or a reserved word, "_2", "_3", ... is appended to it,
//     cut so that the whole stays within 64 bytes, until one is free.
// None on success; Unavailable, or NoFreeName after a million tries.
NameProblem repairName(std::string_view text, NameTaken taken, void* context, TextEncoder* fileEncoder,
                       RepairedName* out, const UnicodeTables& tables = unicodeTables()) noexcept;

}  // namespace kova

#endif

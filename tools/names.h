// Variable names for CSV columns: the library's naming rules, and turning
// arbitrary column headers into valid, unique names.
#ifndef KOVA_TOOLS_NAMES_H
#define KOVA_TOOLS_NAMES_H

#include <set>
#include <string>
#include <string_view>

namespace kova_tool {

// True when name obeys the naming rules of a system file as this tool writes
// them: 1 to 8 characters, upper-case ASCII; the first a letter or "@", the
// others letters, digits or one of "@#$_."; not one of the reserved words
// ALL AND BY EQ GE GT LE LT NE NOT OR TO WITH.
bool isValidVarName(std::string_view name);

// Hands out names for the columns of one file, each valid and different from
// all names handed out or reserved before.
class NameMaker {
 public:
  // Keeps name (uppercased) from being handed out, e.g. a name that a
  // dictionary file gives to another column.
  void reserve(std::string_view name);

  // True when name (uppercased) is reserved or was handed out.
  bool taken(std::string_view name) const;

  // A name for the column at 1-based position whose header is header: the
  // header's letters and digits uppercased, other runs of characters turned
  // into one "_", cut to 8 characters; "V" in front when it does not start
  // with a letter; "V<position>" when nothing is left; a reserved word gets a
  // "_" behind it. A name already taken gets a number in its last places
  // ("BEAK_LE2"). The result is reserved.
  std::string make(std::string_view header, int position);

 private:
  std::set<std::string> taken_;
};

// name in upper case (ASCII letters only).
std::string upperAscii(std::string_view name);

}  // namespace kova_tool

#endif

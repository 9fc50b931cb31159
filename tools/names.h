// Variable names for CSV columns: the second interface's naming rules
// (text/names.h: 1 to 64 bytes, any script's letters, case kept, two names
// that differ only in case are one name), and repairing the headers that
// break them into names that clash with none.
#ifndef KOVA_TOOLS_NAMES_H
#define KOVA_TOOLS_NAMES_H

#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace kova {
class TextEncoder;
}

namespace kova_tool {

// True when name (UTF-8) obeys the naming rules in a UTF-8 file.
bool isValidVarName(std::string_view name);

// Why name is no valid name, in words ("a reserved word"); "" when it is.
std::string nameProblem(std::string_view name);

// Hands out names for the columns of one file, each valid and different
// (without regard to case) from all names handed out or reserved before.
class NameMaker {
 public:
  // Names for a file in the named encoding (empty, UTF-8 or a name the
  // library does not know: UTF-8): a name must then be at most 64 bytes in
  // that encoding, and hold only characters it has.
  explicit NameMaker(const std::string& encoding = "");
  ~NameMaker();
  NameMaker(const NameMaker&) = delete;
  NameMaker& operator=(const NameMaker&) = delete;

  // Why name is no valid name in this file, in words; "" when it is.
  std::string problem(std::string_view name) const;
  bool valid(std::string_view name) const { return problem(name).empty(); }

  // Keeps name from being handed out, e.g. a name that a dictionary file
  // gives to a column, or a valid header kept as it is.
  void reserve(std::string_view name);

  // True when name is reserved or was handed out, in any case.
  bool taken(std::string_view name) const;

  // A name for a column headed header: the header itself when it is a
  // valid name (in this file's encoding) not taken; else the library's repair (characters that are
  // not allowed become "_", "V" in front of a header that does not begin
  // with a letter, cut to 64 bytes, "_2", "_3", ... behind one that is
  // taken or reserved). The result is reserved.
  std::string make(std::string_view header);

 private:
  std::set<std::string> folded_;
  std::unique_ptr<kova::TextEncoder> encoder_;  // null: the file is UTF-8
};

}  // namespace kova_tool

#endif

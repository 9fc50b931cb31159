#include "names.h"

namespace kova_tool {
namespace {

const char* const kReserved[] = {"ALL", "AND", "BY", "EQ", "GE", "GT", "LE",
                                 "LT",  "NE",  "NOT", "OR", "TO", "WITH"};

constexpr std::size_t kMaxName = 8;

bool isLetter(char c) { return c >= 'A' && c <= 'Z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLaterChar(char c) {
  return isLetter(c) || isDigit(c) || c == '@' || c == '#' || c == '$' || c == '_' || c == '.';
}

bool isReserved(std::string_view name) {
  for (const char* r : kReserved)
    if (name == r) return true;
  return false;
}

// Drops "_" and "." from the end: valid, but they read as leftovers of a cut.
void trimJoiners(std::string& s) {
  while (!s.empty() && (s.back() == '_' || s.back() == '.')) s.pop_back();
}

}  // namespace

std::string upperAscii(std::string_view name) {
  std::string s(name);
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

bool isValidVarName(std::string_view name) {
  if (name.empty() || name.size() > kMaxName) return false;
  if (!isLetter(name[0]) && name[0] != '@') return false;
  for (char c : name.substr(1))
    if (!isLaterChar(c)) return false;
  return !isReserved(name);
}

void NameMaker::reserve(std::string_view name) { taken_.insert(upperAscii(name)); }

bool NameMaker::taken(std::string_view name) const {
  return taken_.count(upperAscii(name)) != 0;
}

std::string NameMaker::make(std::string_view header, int position) {
  std::string base;
  bool gap = false;
  for (char ch : header) {
    char c = ch;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (isLetter(c) || isDigit(c) || c == '@' || c == '#' || c == '$') {
      if (gap && !base.empty()) base.push_back('_');
      gap = false;
      base.push_back(c);
    } else {
      gap = true;  // blanks, punctuation, bytes of non-ASCII characters
    }
    if (base.size() >= 2 * kMaxName) break;
  }
  if (!base.empty() && !isLetter(base[0]) && base[0] != '@') base.insert(0, "V");
  if (base.size() > kMaxName) base.resize(kMaxName);
  trimJoiners(base);
  if (base.empty()) base = "V" + std::to_string(position);
  if (base.size() > kMaxName) base.resize(kMaxName);
  if (isReserved(base)) base.push_back('_');

  std::string name = base;
  for (long n = 2; taken(name) || !isValidVarName(name); ++n) {
    std::string digits = std::to_string(n);
    std::string stem = base.substr(0, kMaxName - digits.size());
    name = stem + digits;
  }
  taken_.insert(name);
  return name;
}

}  // namespace kova_tool

// Small text helpers of the extension record codecs: names compared the way
// the records compare them (ASCII case ignored, trailing blanks dropped).
#ifndef KOVA_RECORDS_RECORD_TEXT_H
#define KOVA_RECORDS_RECORD_TEXT_H

#include <string>
#include <string_view>

namespace kova {

inline std::string_view trimTrailingBlanks(std::string_view s) noexcept {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

inline char upperAsciiChar(char c) noexcept {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// s with a-z upper-cased, every other byte kept.
inline std::string upperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = upperAsciiChar(c);
  return out;
}

inline bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upperAsciiChar(a[i]) != upperAsciiChar(b[i])) return false;
  return true;
}

// The key a short name is looked up by: trailing blanks dropped, upper case.
inline std::string shortNameKey(std::string_view name) {
  return upperAscii(trimTrailingBlanks(name));
}

}  // namespace kova

#endif

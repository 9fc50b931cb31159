/*
 * Converts between the text of 7/7 and 7/19 and MrSet values. Parsing cuts the payload at line
 * feeds and hands each line to parseEntry, which steps through it with a LineParser; a bad line
 * costs one warning and the next line starts afresh. Emitting filters the caller's sets by the
 * record they belong to, builds the text in a local string and appends head and text to out once
 * every chosen set has been accepted. A caller with sets of both sorts therefore emits twice, once
 * per subtype.
 */
#include "records/mr_sets.h"

#include <cstddef>
#include <limits>
#include <utility>

#include "records/extension_framing.h"

namespace kova {
namespace {

// Works on ASCII letters without the locale, so bytes from 0x80 up, such as parts of multibyte
// characters, pass unchanged.
char lowerAscii(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool isControl(char c) noexcept {
  // Where char is signed, bytes from 0x80 up are negative and would pass for control bytes without
  // the cast.
  const unsigned char u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7f;
}

// A cursor over one line (without its LF).
class LineParser {
 public:
  explicit LineParser(std::string_view line) : line_(line) {}

  // The position stays put on a mismatch, which is what lets parseEntry try 'C', 'D' and 'E' in
  // turn.
  bool literal(char c) noexcept {
    if (pos_ >= line_.size() || line_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  // counted(x): decimal byte count, a blank, that many bytes.
  bool counted(std::string_view& out) noexcept {
    std::size_t n = 0;
    const std::size_t digitsStart = pos_;
    while (pos_ < line_.size() && line_[pos_] >= '0' && line_[pos_] <= '9') {
      n = n * 10 + static_cast<std::size_t>(line_[pos_] - '0');
      // Leaving here also keeps n from overflowing, since it is at most the line's length before
      // the next multiplication.
      if (n > line_.size()) return false;  // runs past the line whatever follows
      ++pos_;
    }
    if (pos_ == digitsStart || !literal(' ')) return false;
    // Compared by subtraction, as pos_ is at most the line's size; the text is then taken by
    // count, so it may hold blanks and '='.
    if (n > line_.size() - pos_) return false;
    out = line_.substr(pos_, n);
    pos_ += n;
    return true;
  }

  std::string_view rest() const noexcept { return line_.substr(pos_); }

 private:
  std::string_view line_;
  std::size_t pos_ = 0;
};

std::string_view trimTrailingBlanks(std::string_view s) noexcept {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Parses one entry; on failure why says what was wrong.
bool parseEntry(std::string_view line, MrSet& set, const char*& why) {
  // The first '=' ends the name; later ones can belong to the counted value or the label.
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos || eq == 0) {
    why = "no set name and '='";
    return false;
  }
  set.name.assign(line.substr(0, eq));
  LineParser p(line.substr(eq + 1));
  std::string_view value, label;
  // Set ahead of the checks, so that the failing returns below need not name the reason; the E
  // branch changes it while it reads the label source.
  why = "a count or its bytes do not fit the line";
  if (p.literal('C')) {
    set.kind = MrSetKind::MultipleCategory;
    if (!p.literal(' ') || !p.counted(label)) return false;
  } else if (p.literal('D')) {
    set.kind = MrSetKind::MultipleDichotomy;
    if (!p.counted(value) || !p.literal(' ') || !p.counted(label)) return false;
  } else if (p.literal('E')) {
    set.kind = MrSetKind::MultipleDichotomy;
    set.labelsFromCountedValues = true;
    why = "no label source 1 or 11";
    if (!p.literal(' ') || !p.literal('1')) return false;
    // The second '1' is optional: "1 " leaves the flag false, "11 " sets it, and "111" fails at
    // the blank expected next.
    set.labelFromFirstVariable = p.literal('1');
    if (!p.literal(' ')) return false;
    why = "a count or its bytes do not fit the line";
    if (!p.counted(value) || !p.literal(' ') || !p.counted(label)) return false;
  } else {
    why = "an unknown kind";
    return false;
  }
  // A C entry has no counted value, so value is still empty here. For D and E, a value padded to 8
  // bytes such as "1" and seven blanks becomes "1".
  set.countedValue.assign(trimTrailingBlanks(value));
  set.label.assign(label);
  std::string_view vars = p.rest();
  // Catches a count that is too small: "2 abc x" takes "ab" as the label and leaves "c x".
  if (!vars.empty() && vars.front() != ' ') {
    why = "no blank between the label and the variables";
    return false;
  }
  std::size_t i = 0;
  while (i < vars.size()) {
    if (vars[i] == ' ') {
      ++i;
      continue;
    }
    const std::size_t end = vars.find(' ', i);
    const std::size_t stop = end == std::string_view::npos ? vars.size() : end;
    std::string name(vars.substr(i, stop - i));
    for (char& c : name) c = lowerAscii(c);
    set.variables.push_back(std::move(name));
    i = stop;
  }
  return true;
}

bool refuse(std::string* error, std::string what) {
  if (error != nullptr) *error = std::move(what);
  return false;
}

void appendCounted(std::string& text, const std::string& s) {
  text += std::to_string(s.size());
  text += ' ';
  text += s;
}

bool appendEntry(std::string& text, const MrSet& set, std::string* error) {
  // A size below 2 covers both the empty name and a lone '$', and makes the look at name[0] valid.
  if (set.name.size() < 2 || set.name[0] != '$')
    return refuse(error, "set name '" + set.name + "' does not start with '$' and a name");
  for (char c : set.name)
    if (c == '=' || c == ' ' || isControl(c))
      return refuse(error, "set name '" + set.name + "' holds '=', a blank or a control byte");
  // Counted texts may hold other bytes, but the parser splits lines before it looks at counts, so
  // a line feed would cut the entry in two.
  if (set.label.find('\n') != std::string::npos || set.countedValue.find('\n') != std::string::npos)
    return refuse(error, "set " + set.name + " has a line feed in its label or counted value");
  text += set.name;
  text += '=';
  // C and D entries have no marker for a label taken from a variable, so such a set is written
  // with label length 0. An E entry says it with "11" and keeps the label text it has.
  const bool ownLabel = !set.labelFromFirstVariable || belongsToCountedLabelsRecord(set);
  const std::string noLabel;
  const std::string& label = ownLabel ? set.label : noLabel;
  if (set.kind == MrSetKind::MultipleCategory) {
    text += "C ";
  } else if (!set.labelsFromCountedValues) {
    text += 'D';
    appendCounted(text, set.countedValue);
    text += ' ';
  } else {
    text += set.labelFromFirstVariable ? "E 11 " : "E 1 ";
    appendCounted(text, set.countedValue);
    text += ' ';
  }
  appendCounted(text, label);
  for (const std::string& v : set.variables) {
    // Part of the entry is already in text at this point; that does no harm because emitMrSets
    // drops the whole string on failure.
    if (v.empty()) return refuse(error, "set " + set.name + " has an empty variable name");
    text += ' ';
    for (char c : v) {
      if (c == ' ' || isControl(c))
        return refuse(error, "set " + set.name + " has a variable name with a blank or a control byte");
      text += lowerAscii(c);
    }
  }
  text += '\n';
  return true;
}

}  // namespace

std::vector<MrSet> parseMrSets(std::string_view payload, std::vector<std::string>& warnings) {
  std::vector<MrSet> out;
  std::size_t pos = 0;
  while (pos < payload.size()) {
    const std::size_t lf = payload.find('\n', pos);
    const std::size_t end = lf == std::string_view::npos ? payload.size() : lf;
    const std::string_view line = payload.substr(pos, end - pos);
    const std::size_t at = pos;
    // Moved on before parsing, so a skipped line cannot stall the loop. Without a final line feed
    // this is one past the size, which ends the loop.
    pos = end + 1;
    if (line.empty()) continue;
    MrSet set;
    const char* why = "";
    if (parseEntry(line, set, why))
      out.push_back(std::move(set));
    else
      warnings.push_back("multiple-response sets: the line at offset " + std::to_string(at) + " has " + why +
                         "; skipped");
  }
  return out;
}

bool emitMrSets(const std::vector<MrSet>& sets, std::int32_t subtype, bool swap, std::string& out,
                std::string* error) {
  if (subtype != kSubtypeMrSets && subtype != kSubtypeMrSetsCountedLabels)
    return refuse(error, "multiple-response sets go to subtype 7 or 19 only");
  const bool counted = subtype == kSubtypeMrSetsCountedLabels;
  std::string text;
  for (const MrSet& set : sets)
    if (belongsToCountedLabelsRecord(set) == counted && !appendEntry(text, set, error)) return false;
  if (text.empty()) return true;
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    return refuse(error, "multiple-response text too long for a record");
  appendExtensionHeader(out, subtype, 1, static_cast<std::int32_t>(text.size()), swap);
  out += text;
  return true;
}

}  // namespace kova

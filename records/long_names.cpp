/*
 * Reads, applies and writes the "SHORT=Long" pairs of record 7/13, and makes the short names a
 * file needs. On reading, the parser turns the payload into pairs and applyLongNames matches them
 * with the variables; on writing, generateShortNames supplies the keys that encodeLongNames then
 * joins with the long names. The rule checks, the cutting and the upper-casing step through a name
 * by whole characters in multi-byte code pages, because a trail byte there can look like an ASCII
 * letter. Uniqueness without regard to case rests on comparing upper-cased names. No state
 * outlives a call: the pool of taken short names is local to generateShortNames.
 */
#include "records/long_names.h"

#include <algorithm>
#include <map>
#include <set>

#include "dictionary/var_names.h"
#include "platform/codepage.h"
#include "records/record_text.h"
#include "records/very_long_strings.h"
#include "text/text_codec.h"

namespace kova {
namespace {

constexpr const char* kWhat = "long names";
constexpr const char* kReservedWords[] = {"ALL", "AND", "BY",  "EQ", "GE", "GT",  "LE",
                                          "LT",  "NE",  "NOT", "OR", "TO", "WITH"};

// Compares the whole name, so "and" is refused while "ANDY" passes.
bool isReserved(std::string_view name) {
  for (const char* word : kReservedWords)
    if (equalsIgnoringAsciiCase(name, word)) return true;
  return false;
}

bool isUtf8Continuation(unsigned char b) noexcept { return (b & 0xC0) == 0x80; }

// UTF-8 is left out on purpose: none of the bytes of its longer characters is below 0x80, so
// stepping byte by byte never mistakes one for ASCII.
bool isMultiByte(NameEncoding encoding) noexcept {
  return encoding != NameEncoding::SingleByte && encoding != NameEncoding::Utf8;
}

// The inverse of nameEncodingOf; a new encoding has to be added to both.
ByteScheme schemeOf(NameEncoding encoding) noexcept {
  switch (encoding) {
    case NameEncoding::SingleByte: return ByteScheme::SingleByte;
    case NameEncoding::Utf8: return ByteScheme::Utf8;
    case NameEncoding::ShiftJis: return ByteScheme::ShiftJis;
    case NameEncoding::DoubleByte: return ByteScheme::DoubleByte;
    case NameEncoding::Gb18030: return ByteScheme::Gb18030;
    case NameEncoding::Euc: return ByteScheme::Euc;
    case NameEncoding::EucJp: return ByteScheme::EucJp;
  }
  return ByteScheme::SingleByte;
}

// The bytes of the character at name[i] (every byte is one in an 8-bit
// code page and, here, in UTF-8, whose bytes 0x80 and above all count as
// letters); *cut: name ends inside it.
std::size_t characterAt(std::string_view name, std::size_t i, NameEncoding encoding, bool* cut) noexcept {
  *cut = false;
  if (!isMultiByte(encoding)) return 1;
  return characterAt(name.data() + i, name.size() - i, schemeOf(encoding), cut);
}

// The rules of a name of any length, character by character; upperOnly
// refuses a-z. A character of several bytes is a letter.
bool obeysNameRules(std::string_view name, bool upperOnly, NameEncoding encoding) {
  if (name.empty()) return false;
  bool cut = false;
  for (std::size_t i = 0, len = 1; i < name.size(); i += len) {
    len = characterAt(name, i, encoding, &cut);
    if (cut) return false;
    unsigned char b = static_cast<unsigned char>(name[i]);
    // With len > 1 the character counts as a letter whatever its bytes are: in Shift_JIS 83 72 the
    // 72 is never tested as "r". A one-byte character of 0x80 or above counts as a letter too,
    // even with upperOnly.
    bool letter = len > 1 || (b >= 'A' && b <= 'Z') || (!upperOnly && b >= 'a' && b <= 'z') || b >= 0x80;
    // Digits and "#$_." are allowed only after the first character: "A1" passes, "1A" and "_A" do
    // not.
    bool ok = i == 0 ? letter || b == '@'
                     : letter || (b >= '0' && b <= '9') || b == '@' || b == '#' || b == '$' ||
                           b == '_' || b == '.';
    if (!ok) return false;
  }
  return !isReserved(name);
}

// The longest prefix of name of at most n bytes that ends at a character
// boundary.
std::string_view cutAtBoundary(std::string_view name, std::size_t n, NameEncoding encoding) {
  if (name.size() <= n) return name;
  // name[n] is the first byte left out, and it exists because name is longer than n. While it is a
  // continuation byte the cut lies inside a character, so n moves back. "A" and six two-byte
  // letters cut at 8: name[8] is a continuation byte, name[7] a lead byte, so 7 bytes stay.
  if (encoding == NameEncoding::Utf8) {
    while (n > 0 && isUtf8Continuation(static_cast<unsigned char>(name[n]))) --n;
    return name.substr(0, n);
  }
  // A multi-byte code page is read from the start: a trail byte may look
  // like a lead byte or like ASCII.
  if (isMultiByte(encoding)) return name.substr(0, characterBoundary(name.data(), name.size(), n, schemeOf(encoding)));
  // A single-byte code page: every byte is a character.
  return name.substr(0, n);
}

// Whether name is a sequence of whole UTF-8 characters: every lead byte
// followed by as many continuation bytes as it announces, no stray
// continuation byte.
bool wholeUtf8Characters(std::string_view name) {
  std::size_t i = 0;
  while (i < name.size()) {
    unsigned char lead = static_cast<unsigned char>(name[i]);
    // 99 marks a byte that cannot begin a character: a stray continuation byte (0x80 to 0xBF) or
    // 0xF8 and above.
    std::size_t need = lead < 0x80    ? 0
                       : lead >= 0xF8 ? 99
                       : lead >= 0xF0 ? 3
                       : lead >= 0xE0 ? 2
                       : lead >= 0xC0 ? 1
                                      : 99;
    // i is below name.size(), so the subtraction cannot wrap; it gives the bytes left after the
    // lead byte.
    if (need == 99 || name.size() - i - 1 < need) return false;
    for (std::size_t k = 1; k <= need; ++k)
      if (!isUtf8Continuation(static_cast<unsigned char>(name[i + k]))) return false;
    i += need + 1;
  }
  return true;
}

// Hands out short names, remembering those taken and, per stem, the next
// suffix number worth trying.
class ShortNamePool {
 public:
  explicit ShortNamePool(NameEncoding encoding) : encoding_(encoding) {}

  // False means either taken or invalid, and callers move on to another candidate in both cases. A
  // name that passes is reserved at once, so call this only when the name will be used.
  bool takeIfFree(const std::string& name) {
    if (taken_.count(name) != 0 || !isValidShortName(name, encoding_)) return false;
    taken_.insert(name);
    return true;
  }

  // The stem cut to 8 - len("_k") bytes, then "_k", for k = 2, 3, ...: the
  // first free one; empty when none is valid.
  std::string takeWithSuffix(std::string_view stem) {
    // The counter belongs to the uncut stem. MYLONGROOTNAME2 and MYLONGROOTNAME3 both start at k =
    // 2, and the second finds MYLONG_2 taken and goes on to MYLONG_3. Uniqueness comes from
    // taken_; the counter only saves repeated tries.
    std::string key(stem);
    long& next = nextSuffix_[key];
    if (next < 2) next = 2;
    // Candidates for different k differ, so taken_.size() + 2 tries reach a
    // free one unless the candidates are invalid.
    const long last = next + static_cast<long>(taken_.size()) + 2;
    for (; next <= last; ++next) {
      std::string suffix = "_" + std::to_string(next);
      // At least one byte must remain for the stem: "_999999" leaves one, "_1000000" none.
      if (suffix.size() >= kMaxShortName) break;
      // If not even the first character fits, the candidate is the bare suffix, which is invalid
      // because "_" cannot begin a name.
      std::string candidate(cutAtBoundary(stem, kMaxShortName - suffix.size(), encoding_));
      candidate += suffix;
      if (takeIfFree(candidate)) {
        // The next request for this stem then starts after the name just given.
        ++next;
        return candidate;
      }
    }
    return std::string();
  }

  // "@1", "@2", ...: the first free one, a last resort; empty only when
  // all ten million of them are taken.
  std::string takeFallback() {
    while (fallback_ < kMaxFallback) {
      // The number is used up even when its name is taken, so no number is tried twice.
      std::string candidate = "@" + std::to_string(++fallback_);
      if (takeIfFree(candidate)) return candidate;
    }
    return std::string();
  }

 private:
  NameEncoding encoding_;
  std::set<std::string> taken_;
  std::map<std::string, long> nextSuffix_;
  long fallback_ = 0;
  // "@" and seven digits fill exactly 8 bytes.
  static constexpr long kMaxFallback = 9999999;
};

}  // namespace

NameEncoding nameEncodingOf(const EncodingInfo& encoding) noexcept {
  switch (encoding.scheme) {
    case ByteScheme::SingleByte: return NameEncoding::SingleByte;
    case ByteScheme::Utf8: return NameEncoding::Utf8;
    case ByteScheme::ShiftJis: return NameEncoding::ShiftJis;
    case ByteScheme::DoubleByte: return NameEncoding::DoubleByte;
    case ByteScheme::Gb18030: return NameEncoding::Gb18030;
    case ByteScheme::Euc: return NameEncoding::Euc;
    case ByteScheme::EucJp: return NameEncoding::EucJp;
  }
  return NameEncoding::SingleByte;
}

bool isValidLongName(std::string_view name, NameEncoding encoding) {
  if (name.size() > kMaxLongName) return false;
  // obeysNameRules goes byte by byte in UTF-8 and takes any byte from 0x80 up as a letter, so a
  // cut character or a stray continuation byte has to be caught here. An empty name passes this
  // check and is refused below.
  if (encoding == NameEncoding::Utf8 && !wholeUtf8Characters(name)) return false;
  return obeysNameRules(name, false, encoding);
}

bool isValidShortName(std::string_view name, NameEncoding encoding) {
  if (name.empty() || name.size() > kMaxShortName) return false;
  // The emptiness test above has to come first, since back() needs a byte to look at.
  if (encoding == NameEncoding::SingleByte) {
    if (name.back() == ' ') return false;  // checkVarName would forgive it
    return checkVarName(name.data(), name.size());
  }
  if (encoding == NameEncoding::Utf8 && !wholeUtf8Characters(name)) return false;
  // Upper case here means no a-z: a UTF-8 name holding a small accented letter is still accepted.
  return obeysNameRules(name, true, encoding);
}

std::string upperName(std::string_view name, NameEncoding encoding) {
  std::string out(name);
  if (encoding == NameEncoding::SingleByte) {
    upperBuffer(&out[0], out.size());
    return out;
  }
  // In Shift_JIS the bytes 83 72 61 become 83 72 41: the 72 belongs to a two-byte character and
  // stays, the 61 is a letter of its own.
  if (isMultiByte(encoding)) {  // a-z only where they are characters
    bool cut = false;
    for (std::size_t i = 0, len = 1; i < out.size(); i += len) {
      len = characterAt(out, i, encoding, &cut);
      if (len == 1 && out[i] >= 'a' && out[i] <= 'z') out[i] = static_cast<char>(out[i] - 0x20);
    }
    return out;
  }
  // UTF-8: just a-z and the Latin-1 letters change, since their capitals take the same number of
  // bytes. C3 A4 becomes C3 84, while C3 9F lies below the range and stays.
  for (std::size_t i = 0; i < out.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(out[i]);
    if (b >= 'a' && b <= 'z') {
      out[i] = static_cast<char>(b - 0x20);
    } else if (b == 0xC3 && i + 1 < out.size()) {
      // Latin-1 letters U+00E0..U+00FE (not U+00F7) to U+00C0..U+00DE.
      unsigned char c = static_cast<unsigned char>(out[i + 1]);
      if (c >= 0xA0 && c <= 0xBE && c != 0xB7) out[i + 1] = static_cast<char>(c - 0x20);
      // Steps over the second byte, which has been dealt with.
      ++i;
    }
  }
  return out;
}

std::vector<LongNamePair> parseLongNames(const ExtensionPayload& p, RecordWarnings& warnings) {
  std::vector<LongNamePair> pairs;
  std::vector<LongNameView> views = parseLongNameViews(p, warnings);
  pairs.reserve(views.size());
  // Copied into strings, so the pairs stay usable after the payload is gone.
  for (const LongNameView& v : views) pairs.push_back(LongNamePair{std::string(v.shortName), std::string(v.longName)});
  return pairs;
}

std::vector<LongNameView> parseLongNameViews(const ExtensionPayload& p, RecordWarnings& warnings) {
  std::vector<LongNameView> pairs;
  std::string_view text = textPayload(p, kWhat, warnings);
  while (!text.empty() && (text.back() == '\t' || text.back() == '\0')) text.remove_suffix(1);
  // Tabs plus one is an upper limit on the pairs, so it can size both the result and the key table
  // before anything is parsed.
  const std::size_t pieces = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\t')) + 1;
  pairs.reserve(pieces);
  // The keys seen, as views of the text: open addressing by a hash of the
  // upper-cased bytes, so that no key is copied.
  std::vector<std::string_view> keys(16);
  while (keys.size() < 2 * pieces) keys.resize(keys.size() * 2);
  // Returns true when key has not been seen and records it. The table's size is a power of two, so
  // the mask picks a slot, and at least twice the number of pieces (9 pieces give 32 slots), so
  // probing always reaches an empty slot. An empty view marks a free slot, which is why empty keys
  // must be refused before this is called.
  auto firstKey = [&keys](std::string_view key) {
    std::uint64_t h = 14695981039346656037ull;  // FNV-1a
    // Hashes upper-cased bytes to match the comparison below; otherwise "a" and "A" could start at
    // different slots and both be accepted.
    for (char c : key) h = (h ^ static_cast<unsigned char>(upperAsciiChar(c))) * 1099511628211ull;
    for (std::size_t k = static_cast<std::size_t>(h ^ (h >> 29)) & (keys.size() - 1);; k = (k + 1) & (keys.size() - 1)) {
      if (keys[k].empty()) {
        keys[k] = key;
        return true;
      }
      if (equalsIgnoringAsciiCase(keys[k], key)) return false;
    }
  };
  std::size_t i = 0;
  while (i <= text.size() && !text.empty()) {
    std::size_t end = text.find('\t', i);
    if (end == std::string_view::npos) end = text.size();
    std::string_view piece = text.substr(i, end - i);
    // After the last piece end is text.size(), so i goes one past it and the loop stops.
    i = end + 1;
    while (!piece.empty() && piece.back() == '\0') piece.remove_suffix(1);
    if (piece.empty()) continue;
    auto quoted = [piece] { return "\"" + std::string(piece) + "\""; };
    // Only the first "=" separates: "A=x=y" is key "A" with value "x=y".
    std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos) {
      warnings.push_back(recordWarning(kWhat, p.subtype, "no \"=\" in " + quoted() + "; skipped"));
      continue;
    }
    std::string_view key = trimTrailingBlanks(piece.substr(0, eq));
    std::string_view value = piece.substr(eq + 1);
    if (key.empty() || value.empty()) {
      warnings.push_back(recordWarning(kWhat, p.subtype, "empty name in " + quoted() + "; skipped"));
      continue;
    }
    if (value.size() > kMaxLongName) {
      warnings.push_back(
          recordWarning(kWhat, p.subtype, "name longer than 64 bytes in " + quoted() + "; skipped"));
      continue;
    }
    // Asked last, so a pair refused above does not claim its key: in "A=" followed by "A=Alpha"
    // the second pair is kept.
    if (!firstKey(key)) {
      warnings.push_back(recordWarning(
          kWhat, p.subtype, "second pair for the same variable in " + quoted() + "; skipped"));
      continue;
    }
    pairs.push_back(LongNameView{key, value});
  }
  return pairs;
}

std::vector<std::string> applyLongNames(const std::vector<LongNamePair>& pairs,
                                        const std::vector<std::string>& shortNames,
                                        NameEncoding encoding, RecordWarnings& warnings) {
  const std::size_t n = shortNames.size();
  std::map<std::string, std::size_t> byShort;
  // emplace keeps the first entry, so if two variables share a key, pairs go to the earlier one.
  for (std::size_t i = 0; i < n; ++i) byShort.emplace(shortNameKey(shortNames[i]), i);

  // Points into pairs, which must stay unchanged during the call; null means that no pair has been
  // accepted for the variable.
  std::vector<const std::string*> longName(n, nullptr);
  for (const LongNamePair& pair : pairs) {
    std::string quoted = "\"" + pair.shortName + "=" + pair.longName + "\"";
    // Only an accepted name fills the variable's place, so after an invalid long name a later
    // valid pair for the same variable still counts.
    auto it = byShort.find(shortNameKey(pair.shortName));
    if (it == byShort.end()) {
      warnings.push_back(
          recordWarning(kWhat, kSubtypeLongNames, "no variable for " + quoted + "; skipped"));
    } else if (longName[it->second] != nullptr) {
      warnings.push_back(
          recordWarning(kWhat, kSubtypeLongNames,
                        "second pair for the same variable in " + quoted + "; skipped"));
    } else if (!isValidLongName(pair.longName, encoding)) {
      warnings.push_back(
          recordWarning(kWhat, kSubtypeLongNames, "not a valid name in " + quoted + "; skipped"));
    } else {
      longName[it->second] = &pair.longName;
    }
  }

  // Filled before any long name is placed, so that position does not matter: with variables A and
  // B and the single pair A=b, "B" is already here and A keeps its short name.
  std::set<std::string> used;
  for (std::size_t i = 0; i < n; ++i)
    if (longName[i] == nullptr) used.insert(upperName(trimTrailingBlanks(shortNames[i]), encoding));

  std::vector<std::string> names(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::string shortName(trimTrailingBlanks(shortNames[i]));
    if (longName[i] == nullptr) {
      names[i] = shortName;
      continue;
    }
    // insert reports false when the upper-cased name is there already: after "Name", the long name
    // "NAME" is refused.
    if (used.insert(upperName(*longName[i], encoding)).second) {
      names[i] = *longName[i];
    } else {
      warnings.push_back(recordWarning(kWhat, kSubtypeLongNames,
                                       "\"" + *longName[i] + "\" is another variable's name; \"" +
                                           shortName + "\" keeps its short name"));
      used.insert(upperName(shortName, encoding));
      names[i] = shortName;
    }
  }
  return names;
}

bool longNamesNeeded(const std::vector<LongNamePair>& pairs) {
  for (const LongNamePair& pair : pairs)
    if (pair.longName != trimTrailingBlanks(pair.shortName)) return true;
  return false;
}

std::string encodeLongNames(const std::vector<LongNamePair>& pairs, bool swap) {
  std::string text;
  for (const LongNamePair& pair : pairs) {
    std::string_view key = trimTrailingBlanks(pair.shortName);
    const std::string& value = pair.longName;
    // One unfit pair gives up the whole record instead of leaving out a single name. "=" is
    // refused only in the key, because the parser splits at the first one. The explicit lengths 3
    // and 2 keep the NUL in the search sets, which would otherwise end at it.
    if (key.empty() || key.size() > kMaxShortName || value.empty() || value.size() > kMaxLongName ||
        key.find_first_of(std::string_view("=\t\0", 3)) != std::string_view::npos ||
        value.find_first_of(std::string_view("\t\0", 2)) != std::string::npos)
      return std::string();
    if (!text.empty()) text += '\t';
    text.append(key.data(), key.size());
    text += '=';
    text += value;
  }
  if (text.empty()) return std::string();
  return encodeTextRecord(kSubtypeLongNames, text, swap);
}

std::vector<ShortNames> generateShortNames(const std::vector<ShortNameRequest>& vars,
                                           NameEncoding encoding) {
  const std::size_t n = vars.size();
  std::vector<ShortNames> out(n);
  std::vector<bool> done(n, false);
  ShortNamePool pool(encoding);

  // 0: previous short names.
  for (std::size_t i = 0; i < n; ++i) {
    // Upper-cased and trimmed first, since a stored name may be blank-padded. Of two variables
    // with the same previous name the earlier one keeps it.
    std::string previous = upperName(trimTrailingBlanks(vars[i].previousShortName), encoding);
    if (!previous.empty() && pool.takeIfFree(previous)) {
      out[i].shortName = previous;
      done[i] = true;
    }
  }
  // 1: names that fit as they are.
  std::vector<std::string> upper(n);
  // Runs over all variables before any name is cut, so a name that fits wins over an earlier
  // variable's cut one: MYLONGRO keeps its name although mylongrootname1 comes first.
  for (std::size_t i = 0; i < n; ++i) {
    upper[i] = upperName(vars[i].longName, encoding);
    // done is tested before takeIfFree, which would otherwise reserve a second name for a variable
    // that already has one.
    if (!done[i] && upper[i].size() <= kMaxShortName && pool.takeIfFree(upper[i])) {
      out[i].shortName = upper[i];
      done[i] = true;
    }
  }
  // 2: the others, cut or with a suffix.
  for (std::size_t i = 0; i < n; ++i) {
    if (done[i]) continue;
    std::string stem(cutAtBoundary(upper[i], kMaxShortName, encoding));
    if (!isValidShortName(stem, encoding)) {
      stem = "V" + std::to_string(i + 1);
      // The replacement goes into upper as well, because the suffix search below starts from it:
      // when V1 is taken, the next try is V1_2.
      upper[i] = stem;
    }
    if (pool.takeIfFree(stem)) {
      out[i].shortName = stem;
    } else {
      // Takes the uncut name and cuts it to fit each suffix: NAMEROOT11 gives NAMERO_9 for k = 9
      // but NAMER_10 for k = 10.
      out[i].shortName = pool.takeWithSuffix(upper[i]);
      if (out[i].shortName.empty()) out[i].shortName = pool.takeFallback();
    }
  }
  // 3: segment names, after every variable has its name.
  for (std::size_t i = 0; i < n; ++i) {
    // Segment s + 1 carries the number s, so a string of one segment adds no name. Running this
    // after all variables keeps a segment from taking a name that a later variable needs.
    std::int32_t segments = segmentCount(vars[i].width);
    const std::string& stem = out[i].shortName;
    for (std::int32_t s = 1; s < segments; ++s) {
      std::string number = std::to_string(s);
      // LONGTEXT is already 8 bytes long, so it loses its last byte: LONGTEX1, LONGTEX2.
      std::string name(cutAtBoundary(stem, kMaxShortName - number.size(), encoding));
      name += number;
      if (!pool.takeIfFree(name)) {
        name = pool.takeWithSuffix(stem);
        if (name.empty()) name = pool.takeFallback();
      }
      out[i].segmentNames.push_back(name);
    }
  }
  return out;
}

}  // namespace kova

/*
 * Judges, compares and repairs variable names held as UTF-8. checkName walks a name character by
 * character, classing each one through UnicodeTables and measuring it with the file's encoder;
 * plain ASCII takes a shorter path without either. repairName asks checkName first, then builds a
 * cleaned base and tries it with rising suffixes, sending each candidate through checkName and the
 * caller's callback. sameName and foldName use the same fold, one comparing in place and the other
 * writing the result out.
 */
#include "text/names.h"

#include <cstdio>
#include <cstring>

#include <locale.h>
#include <wctype.h>

#include "text/utf8.h"

namespace kova {
namespace {

// Folded (lower case) forms of the reserved words.
constexpr std::string_view kReservedWords[] = {"all", "and", "by", "eq", "ge", "gt", "le",
                                               "lt",  "ne",  "not", "or", "to", "with"};

enum class CharKind { Letter, Digit, Sign, Other };

// Digits and signs are settled before the tables are asked, so a digit of another script is never
// Digit; it goes through isLetter like any other character.
CharKind kindOf(char32_t cp, const UnicodeTables& tables) noexcept {
  if (cp >= '0' && cp <= '9') return CharKind::Digit;
  if (cp == '@' || cp == '#' || cp == '$' || cp == '_' || cp == '.') return CharKind::Sign;
  return tables.isLetter(cp) ? CharKind::Letter : CharKind::Other;
}

// '@' is the one sign that may start a name; "_x" and "#a" are refused although both signs are
// allowed later on.
bool allowedFirst(char32_t cp, const UnicodeTables& tables) noexcept {
  return cp == '@' || kindOf(cp, tables) == CharKind::Letter;
}

bool isReserved(std::string_view name, const UnicodeTables& tables) noexcept {
  // A reserved word has at most 4 characters, none of which folds from one
  // of more than 3 bytes: a longer name is none.
  if (name.size() > 12) return false;
  char folded[24];
  std::size_t n = foldName(name, folded, sizeof folded, tables);
  // foldName returns the full length even when it wrote less, so this test keeps the view below
  // inside the buffer.
  if (n > sizeof folded) return false;
  for (std::string_view w : kReservedWords)
    if (w == std::string_view(folded, n)) return true;
  return false;
}

// The length of one UTF-8 character in the file's encoding; 0 when the
// encoding cannot hold it, SIZE_MAX when the encoder is not usable.
// kindOf for a byte below 0x80 (where the tables say letter for A..Z and
// a..z only), without a call.
CharKind asciiKind(unsigned char b) noexcept {
  if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) return CharKind::Letter;
  if (b >= '0' && b <= '9') return CharKind::Digit;
  if (b == '@' || b == '#' || b == '$' || b == '_' || b == '.') return CharKind::Sign;
  return CharKind::Other;
}

// isReserved for a name of ASCII bytes: the words are ASCII, so the name
// is one exactly when it spells one in either case.
bool isReservedAscii(std::string_view name) noexcept {
  // The longest reserved word has four letters. This test also bounds the writes into lower, so a
  // longer word needs both numbers raised.
  if (name.size() > 4) return false;
  char lower[4];
  for (std::size_t i = 0; i < name.size(); ++i)
    lower[i] = name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] + 32) : name[i];
  for (std::string_view w : kReservedWords)
    if (w == std::string_view(lower, name.size())) return true;
  return false;
}

// Encodes into a scratch buffer just to count the bytes; with no encoder the file is UTF-8 and len
// is already the answer. Callers must test for both 0 and SIZE_MAX before they add the result to a
// sum.
std::size_t fileLength(const char* ch, std::size_t len, TextEncoder* encoder) noexcept {
  if (encoder == nullptr) return len;
  char out[16];
  TextResult r = encoder->encode(ch, len, out, sizeof out);
  if (r.ok()) return r.written;
  if (r.status == TextStatus::Unrepresentable) return 0;
  return static_cast<std::size_t>(-1);
}

}  // namespace

UnicodeTables::UnicodeTables(const char* localeName) noexcept {
  // The zero base makes newlocale create a new object, which the destructor owns. A null result is
  // kept and switches isLetter and fold to their ASCII fallback.
  locale_t l = newlocale(LC_CTYPE_MASK, localeName, static_cast<locale_t>(0));
  locale_ = l;
}

UnicodeTables::~UnicodeTables() {
  // freelocale must not be given a null handle, which is what a missing locale leaves.
  if (locale_ != nullptr) freelocale(static_cast<locale_t>(locale_));
}

bool UnicodeTables::isLetter(char32_t cp) const noexcept {
  // ASCII is answered without the locale, so the verdict is the same with and without it, and
  // matches asciiKind.
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z');
  if (locale_ == nullptr) return true;
  return iswalpha_l(static_cast<wint_t>(cp), static_cast<locale_t>(locale_)) != 0;
}

char32_t UnicodeTables::fold(char32_t cp) const noexcept {
  if (cp < 0x80) return cp >= 'A' && cp <= 'Z' ? cp + 32 : cp;
  if (locale_ == nullptr) return cp;
  locale_t l = static_cast<locale_t>(locale_);
  // Going up before going down joins letters that share a capital: final sigma and plain sigma
  // both rise to the capital and come down as plain sigma. Lowering alone would leave the final
  // one distinct.
  wint_t up = towupper_l(static_cast<wint_t>(cp), l);
  return static_cast<char32_t>(towlower_l(up, l));
}

const UnicodeTables& unicodeTables() noexcept {
  // Built on the first call, once even if several threads arrive together, and alive until the
  // program's static objects are destroyed.
  static const UnicodeTables tables("C.UTF-8");
  return tables;
}

const char* nameProblemText(NameProblem problem) noexcept {
  switch (problem) {
    case NameProblem::None: return "valid name";
    case NameProblem::Empty: return "the name is empty";
    case NameProblem::InvalidUtf8: return "the name is not valid UTF-8";
    case NameProblem::BadFirstCharacter: return "a name must start with a letter or '@'";
    case NameProblem::BadCharacter: return "a name may hold only letters, digits and @ # $ _ .";
    case NameProblem::ReservedWord: return "the name is a reserved word";
    case NameProblem::TooLong: return "the name is longer than 64 bytes in the file's encoding";
    case NameProblem::NotRepresentable: return "the name holds a character the file's encoding cannot hold";
    case NameProblem::Unavailable: return "the file's encoding cannot be converted to";
    case NameProblem::NoFreeName: return "no free name was found";
  }
  // Reached only by a value that is no enumerator. The switch has no default, so a compiler can
  // warn when a new problem lacks its text.
  return "unknown problem";
}

// Stops at the first problem and reports its offset. The reserved words come last, so they are
// looked up only for a name that passed all else, and fileBytes is set only once the whole name
// has been measured.
NameCheck checkName(std::string_view name, TextEncoder* fileEncoder, const UnicodeTables& tables) noexcept {
  NameCheck c;
  if (name.empty()) {
    c.problem = NameProblem::Empty;
    return c;
  }
  // Comes before the ASCII path, which never touches the encoder and would otherwise accept "x"
  // for a file that cannot be written.
  if (fileEncoder != nullptr && !fileEncoder->available()) {
    c.problem = NameProblem::Unavailable;
    return c;
  }
  // A name of ASCII characters, where each is one byte in the file: no
  // decoding, no tables and no encoder needed, with the same verdicts.
  if ((fileEncoder == nullptr || fileEncoder->encoding()->asciiBytes) &&
      firstNonAscii(name.data(), name.size()) == name.size()) {
    for (std::size_t k = 0; k < name.size(); ++k) {
      const unsigned char b = static_cast<unsigned char>(name[k]);
      const CharKind kind = asciiKind(b);
      if (k == 0 ? !(b == '@' || kind == CharKind::Letter) : kind == CharKind::Other) {
        c.problem = k == 0 ? NameProblem::BadFirstCharacter : NameProblem::BadCharacter;
        c.offset = k;
        return c;
      }
      // Tested after the character's kind, as in the general loop below: 64 letters and a '-' give
      // BadCharacter at 64, not TooLong.
      if (k + 1 > kMaxNameBytes) {
        c.problem = NameProblem::TooLong;
        c.offset = k;
        return c;
      }
    }
    c.fileBytes = name.size();
    if (isReservedAscii(name)) c.problem = NameProblem::ReservedWord;
    return c;
  }
  std::size_t i = 0;
  std::size_t bytes = 0;
  while (i < name.size()) {
    char32_t cp;
    std::size_t len = decodeUtf8(name.data() + i, name.size() - i, &cp);
    // Set before the checks, so each return below reports the start of the current character.
    c.offset = i;
    if (len == 0) {
      c.problem = NameProblem::InvalidUtf8;
      return c;
    }
    if (i == 0 ? !allowedFirst(cp, tables) : kindOf(cp, tables) == CharKind::Other) {
      c.problem = i == 0 ? NameProblem::BadFirstCharacter : NameProblem::BadCharacter;
      return c;
    }
    std::size_t fl = fileLength(name.data() + i, len, fileEncoder);
    if (fl == 0) {
      c.problem = NameProblem::NotRepresentable;
      return c;
    }
    if (fl == static_cast<std::size_t>(-1)) {
      c.problem = NameProblem::Unavailable;
      return c;
    }
    // The sum is in file bytes while i counts UTF-8 bytes. With 65 letters of two UTF-8 bytes that
    // take one byte each in the file, the limit breaks at offset 128.
    bytes += fl;
    if (bytes > kMaxNameBytes) {
      c.problem = NameProblem::TooLong;
      return c;
    }
    i += len;
  }
  // The loop left the offset at the last character; a valid or reserved name reports 0.
  c.offset = 0;
  c.fileBytes = bytes;
  if (isReserved(name, tables)) c.problem = NameProblem::ReservedWord;
  return c;
}

std::size_t foldName(std::string_view name, char* out, std::size_t capacity, const UnicodeTables& tables) noexcept {
  std::size_t o = 0;
  std::size_t i = 0;
  while (i < name.size()) {
    const unsigned char b = static_cast<unsigned char>(name[i]);
    if (b < 0x80) {  // ASCII folds without the tables
      // The count goes on when out is full, which gives the caller the length it would have
      // needed.
      if (o < capacity) out[o] = static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b);
      ++o;
      ++i;
      continue;
    }
    char32_t cp;
    std::size_t len = decodeUtf8(name.data() + i, name.size() - i, &cp);
    char buf[4];
    std::size_t blen;
    // A byte that does not decode is copied as it is, and stepping over just that one keeps the
    // loop moving.
    if (len == 0) {
      buf[0] = name[i];
      blen = 1;
      len = 1;
    } else {
      blen = encodeUtf8(tables.fold(cp), buf);
      if (blen == 0) blen = encodeUtf8(cp, buf);  // the tables gave no code point
    }
    for (std::size_t k = 0; k < blen; ++k, ++o)
      if (o < capacity) out[o] = buf[k];
    i += len;
  }
  return o;
}

// Each name has its own index because equal characters can differ in length: the Kelvin sign takes
// three bytes and matches the single byte of "k".
bool sameName(std::string_view a, std::string_view b, const UnicodeTables& tables) noexcept {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const unsigned char ba = static_cast<unsigned char>(a[i]), bb = static_cast<unsigned char>(b[j]);
    if (ba < 0x80 && bb < 0x80) {  // two ASCII characters
      if (ba != bb && tables.fold(ba) != tables.fold(bb)) return false;
      ++i;
      ++j;
      continue;
    }
    char32_t ca, cb;
    std::size_t la = decodeUtf8(a.data() + i, a.size() - i, &ca);
    std::size_t lb = decodeUtf8(b.data() + j, b.size() - j, &cb);
    if (la == 0 || lb == 0) {
      // Raw bytes match only raw bytes.
      if (la != lb || a[i] != b[j]) return false;
      ++i;
      ++j;
      continue;
    }
    if (ca != cb && tables.fold(ca) != tables.fold(cb)) return false;
    i += la;
    j += lb;
  }
  // Both must be used up, or "abc" would equal "abcd".
  return i == a.size() && j == b.size();
}

// Has the shape of NameTaken, so it can be passed to repairName with a NameList as context. It
// scans the whole list for each candidate that is free.
bool nameInList(std::string_view candidate, void* list) noexcept {
  const NameList* l = static_cast<const NameList*>(list);
  const UnicodeTables& tables = l->tables != nullptr ? *l->tables : unicodeTables();
  for (std::size_t k = 0; k < l->count; ++k)
    if (sameName(candidate, l->names[k], tables)) return true;
  return false;
}

NameProblem repairName(std::string_view text, NameTaken taken, void* context, TextEncoder* fileEncoder,
                       RepairedName* out, const UnicodeTables& tables) noexcept {
  out->size = 0;
  out->changed = false;
  if (fileEncoder != nullptr && !fileEncoder->available()) return NameProblem::Unavailable;

  NameCheck check = checkName(text, fileEncoder, tables);
  // A valid name has at most 64 file bytes, at most 192 in UTF-8 for the
  // encodings of the table; the size test guards against any other.
  if (check.ok() && text.size() <= sizeof out->text && !taken(text, context)) {
    std::memcpy(out->text, text.data(), text.size());
    out->size = text.size();
    return NameProblem::None;
  }
  // The encoder can also fail in the middle of a name, after the test at the top has passed.
  if (check.problem == NameProblem::Unavailable) return NameProblem::Unavailable;
  // A valid name that is taken comes here too; its first candidate is the same text, so it
  // normally ends with "_2".
  out->changed = true;

  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);

  // The base name, character by character: UTF-8 in base, the end of each
  // character in both UTF-8 (ends) and file bytes (fileEnds). No character is
  // shorter than one file byte, so 65 characters are more than can be kept.
  constexpr std::size_t kMaxChars = kMaxNameBytes + 1;
  char base[RepairedName::kCapacity];
  std::size_t ends[kMaxChars];
  std::size_t fileEnds[kMaxChars];
  std::size_t chars = 0, used = 0, fileUsed = 0;
  // Adds a whole character or nothing, and returns false once any of the three limits would be
  // passed. The base therefore never ends inside a character.
  auto put = [&](const char* ch, std::size_t len, std::size_t flen) {
    if (chars == kMaxChars || fileUsed + flen > kMaxNameBytes || used + len > sizeof base) return false;
    std::memcpy(base + used, ch, len);
    used += len;
    fileUsed += flen;
    ends[chars] = used;
    fileEnds[chars] = fileUsed;
    ++chars;
    return true;
  };

  std::size_t i = 0;
  bool first = true;
  while (i < text.size()) {
    char32_t cp;
    std::size_t len = decodeUtf8(text.data() + i, text.size() - i, &cp);
    const char* ch = text.data() + i;
    std::size_t flen = 1;
    // The length is tested first because cp means nothing when decoding failed.
    bool keep = len != 0 && kindOf(cp, tables) != CharKind::Other;
    if (keep) {
      flen = fileLength(ch, len, fileEncoder);
      if (flen == static_cast<std::size_t>(-1)) return NameProblem::Unavailable;
      keep = flen != 0;
    }
    if (first) {
      // The "V" is added in front and the character still follows, as itself or as '_': "1st"
      // becomes "V1st" and "%" becomes "V_".
      if (!keep || !allowedFirst(cp, tables)) put("V", 1, 1);
      first = false;
    }
    bool room = keep ? put(ch, len, flen) : put("_", 1, 1);
    // Ends at the first character that does not fit. Skipping it and taking a shorter one later
    // would leave a gap in the name.
    if (!room) break;
    i += len == 0 ? 1 : len;
  }
  if (chars == 0) put("V", 1, 1);

  // Candidates: the base, then base cut + "_k".
  for (long k = 1; k <= 1000000; ++k) {
    char suffix[16] = {};
    std::size_t slen = 0;
    if (k > 1) slen = static_cast<std::size_t>(std::snprintf(suffix, sizeof suffix, "_%ld", k));
    std::size_t keepChars = chars;
    // Drops whole characters until the suffix fits both limits. A base of 64 letters with "_2" is
    // cut to 62; 21 characters of three bytes, 63 in all, are cut to 20, since 63 + 2 exceeds 64.
    while (keepChars > 0 &&
           (fileEnds[keepChars - 1] + slen > kMaxNameBytes || ends[keepChars - 1] + slen > sizeof out->text))
      --keepChars;
    std::size_t keepBytes = keepChars > 0 ? ends[keepChars - 1] : 0;
    std::memcpy(out->text, base, keepBytes);
    std::memcpy(out->text + keepBytes, suffix, slen);
    out->size = keepBytes + slen;
    std::string_view candidate = out->view();
    // The new check is what turns away a base that is a reserved word: "and" fails for k = 1 and
    // "and_2" passes. The callback sees valid names only.
    if (checkName(candidate, fileEncoder, tables).ok() && !taken(candidate, context)) return NameProblem::None;
  }
  // Clears the last refused candidate, so a failed call does not leave a name that looks usable.
  out->size = 0;
  return NameProblem::NoFreeName;
}

}  // namespace kova

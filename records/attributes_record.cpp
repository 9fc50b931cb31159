/*
 * Reads and writes attribute text in which each owner has attributes of the shape
 * name('value'LF...). File attributes form one set, while variable attributes are sets headed by
 * "variable:" and joined by '/'. A cursor parser feeds either owning lists, where AttributeIndex
 * and VariableAttributesMerger fold names that differ only in ASCII case, or flat views that are
 * given up when such folding would be needed. The $@Role attribute is lifted out into the
 * variable's role on reading and put back first on writing. Reading keeps what came before a
 * syntax error and adds a warning; writing refuses bad input and appends to the output only once
 * the whole text is built.
 */
#include "records/attributes_record.h"

#include <cstddef>
#include <iterator>
#include <limits>
#include <unordered_map>
#include <utility>

#include "records/extension_framing.h"

namespace kova {
namespace {

constexpr std::string_view kRoleAttribute = "$@Role";

// Indexed by the numeric value of VariableRole, which is also the digit stored in the text:
// "target" is at 1 and is written as '1'. Reordering this list would change what existing records
// mean.
constexpr const char* kRoleNames[] = {"input", "target", "both", "none", "partition", "split"};

// Independent of the locale: bytes outside A..Z, including those above 0x7f, pass through
// unchanged.
char lowerAscii(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameNameIgnoringCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  return true;
}

std::string lowered(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

// Bytes that end a name in the text (besides the byte the name must end at).
constexpr bool endsName(char c) noexcept {
  return c == '(' || c == ')' || c == '\'' || c == '/' || c == ':' || c == '\n';
}

// endsName of every byte.
struct EndsNameTable {
  // One lookup per byte in the name scan. The index is an unsigned char, so a byte above 0x7f
  // cannot become a negative subscript.
  bool ends[256] = {};
  constexpr EndsNameTable() {
    for (int b = 0; b < 256; ++b) ends[b] = endsName(static_cast<char>(b));
  }
  constexpr bool operator[](unsigned char b) const { return ends[b]; }
};
constexpr EndsNameTable kEndsName;

// Bytes a written name must not hold.
bool refusedInName(char c) noexcept {
  // Where char is signed, bytes from 0x80 up would be negative and pass the <= 0x20 test; the cast
  // keeps them allowed in names. This check is stricter than the parser, which accepts spaces and
  // brackets, so a name that was read may still be refused on writing.
  const unsigned char u = static_cast<unsigned char>(c);
  return endsName(c) || c == '[' || c == ']' || u <= 0x20 || u == 0x7f;
}

// A cursor over one record's text. Each step either succeeds or sets error
// to what was wrong at pos; the caller then stops.
class AttributeParser {
 public:
  explicit AttributeParser(std::string_view text) : text_(text) {}

  bool atEnd() const noexcept { return pos_ >= text_.size(); }
  // Has no bounds check, so atEnd() must be tested first.
  char peek() const noexcept { return text_[pos_]; }
  void advance() noexcept { ++pos_; }
  std::size_t pos() const noexcept { return pos_; }
  const char* error() const noexcept { return error_; }

  // A name ended by terminator, consumed with it.
  bool name(char terminator, std::string_view& out, const char* missing) {
    // The terminator has to be one of the bytes in kEndsName, or the scan would run past it. On
    // failure the cursor goes back to the start of the name, so the reported offset points there.
    const std::size_t start = pos_;
    while (pos_ < text_.size() && !kEndsName[static_cast<unsigned char>(text_[pos_])]) ++pos_;
    if (pos_ >= text_.size() || text_[pos_] != terminator) return fail(missing, start);
    if (pos_ == start) return fail("empty name", start);
    out = text_.substr(start, pos_ - start);
    ++pos_;
    return true;
  }
  bool name(char terminator, std::string& out, const char* missing) {
    std::string_view view;
    if (!name(terminator, view, missing)) return false;
    out.assign(view);
    return true;
  }

  // One attribute: name, "(", values, ")"; each value goes to value().
  template <class Value>
  bool attribute(std::string_view& name, Value value) {
    // At least one value is required: "a()" fails at the ')'. Values reach the callback before the
    // closing ')' has been seen, so a caller must discard them when this returns false.
    if (!this->name('(', name, "attribute name without '('")) return false;
    do {
      if (pos_ >= text_.size() || text_[pos_] != '\'') return fail("value not starting with a quote", pos_);
      const std::size_t start = ++pos_;
      // A value ends at a quote followed by a line feed, not at the first quote, so quotes inside
      // it need no escaping. In 'a'b'LF) the search from 1 finds the pair at 4, the value is a'b,
      // and the cursor moves to 6, the ')'.
      const std::size_t end = text_.find("'\n", start);
      // start - 1 is the opening quote of the unfinished value.
      if (end == std::string_view::npos) return fail("text ends inside a value", start - 1);
      value(text_.substr(start, end - start));
      pos_ = end + 2;
    } while (pos_ < text_.size() && text_[pos_] == '\'');
    if (pos_ >= text_.size() || text_[pos_] != ')') return fail("attribute without ')'", pos_);
    ++pos_;
    return true;
  }
  bool attribute(Attribute& out) {
    // The name is a view into the text and is copied into out after the parse; if no name was
    // read, out.name becomes empty.
    std::string_view name;
    const bool ok = attribute(name, [&](std::string_view v) { out.values.emplace_back(v); });
    out.name.assign(name);
    return ok;
  }

 private:
  bool fail(const char* what, std::size_t at) {
    error_ = what;
    pos_ = at;
    return false;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  const char* error_ = nullptr;
};

// Call only after a step of p has failed: until then error() is null and cannot be appended to a
// string.
void warnDropped(const AttributeParser& p, const char* record, std::vector<std::string>& warnings) {
  warnings.push_back(std::string(record) + ": " + p.error() + " at offset " + std::to_string(p.pos()) +
                     "; the rest of the record is ignored");
}

// Parses the attribute set of one owner, up to the end or a '/' (when
// slashEnds). False on a syntax error; the completed attributes are in out.
bool parseAttributeSet(AttributeParser& p, bool slashEnds, std::vector<Attribute>& out) {
  // The index belongs to this one list and holds positions in it, so nothing may be erased from
  // out until the loop is done. extractRole therefore runs afterwards.
  AttributeIndex index;
  do {
    Attribute a;
    // Values of a half-read attribute are dropped with the local a, so out receives completed
    // attributes only.
    if (!p.attribute(a)) return false;
    // A repeated name replaces the earlier values instead of adding an entry.
    index.add(out, std::move(a));
  } while (!p.atEnd() && !(slashEnds && p.peek() == '/'));
  return true;
}

// Takes $@Role out of attributes into v.role.
void extractRole(VariableAttributes& v, std::vector<std::string>& warnings) {
  for (auto it = v.attributes.begin(); it != v.attributes.end(); ++it) {
    if (!sameNameIgnoringCase(it->name, kRoleAttribute)) continue;
    // roleFromCode leaves its target alone on failure, so Input stays in force for a bad code or
    // for more than one value.
    VariableRole role = VariableRole::Input;
    if (it->values.size() != 1 || !roleFromCode(it->values[0], &role))
      warnings.push_back("7/18: variable " + v.variable + " has a role that is not 0..5; taken as input");
    v.role = role;
    v.attributes.erase(it);
    // Stopping at the first match is enough, as the list comes from AttributeIndex and holds a
    // name once. It also avoids using the iterator that erase invalidated.
    return;
  }
}

void appendValue(std::string& text, const std::string& value) {
  text += '\'';
  text += value;
  text += "'\n";
}

// Always returns false so that callers can report and leave in one statement; error may be null.
bool refuse(std::string* error, std::string what) {
  if (error != nullptr) *error = std::move(what);
  return false;
}

bool checkName(const std::string& name, const char* what, std::string* error) {
  if (name.empty()) return refuse(error, std::string("empty ") + what);
  for (char c : name)
    if (refusedInName(c)) return refuse(error, std::string(what) + " '" + name + "' holds a byte names cannot");
  return true;
}

// Appends name(values) to text after checking that it can be written.
bool appendAttribute(std::string& text, const Attribute& a, std::string* error) {
  if (!checkName(a.name, "attribute name", error)) return false;
  // The parser demands a value after '(', so an attribute without one could not be read back.
  if (a.values.empty()) return refuse(error, "attribute '" + a.name + "' has no values");
  text += a.name;
  text += '(';
  for (const std::string& value : a.values) {
    // A quote before a line feed would end the value early on reading, so line feeds are refused
    // altogether. Quotes alone are fine.
    if (value.find('\n') != std::string::npos)
      return refuse(error, "a value of attribute '" + a.name + "' holds a line feed");
    if (value.size() > kMaxAttributeValueBytes)
      return refuse(error, "a value of attribute '" + a.name + "' is too long");
    appendValue(text, value);
  }
  text += ')';
  return true;
}

bool appendRecord(std::string& out, std::int32_t subtype, const std::string& text, bool swap,
                  std::string* error) {
  // The header takes the byte count as a signed 32-bit number. Checking before the header is
  // appended leaves out untouched on refusal.
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    return refuse(error, "attribute text too long for a record");
  appendExtensionHeader(out, subtype, 1, static_cast<std::int32_t>(text.size()), swap);
  out += text;
  return true;
}

}  // namespace

void AttributeIndex::add(std::vector<Attribute>& list, Attribute a) {
  // Short lists are scanned directly and need no map. The map is built once the list reaches kScan
  // entries, and from then on it must stay in step with the list: the same list has to be passed
  // each time, with no entry moved or removed.
  if (index_.empty() && list.size() < kScan) {
    for (Attribute& held : list)
      if (sameNameIgnoringCase(held.name, a.name)) {
        // Only the values are replaced; the entry keeps its place and the spelling it was first
        // given.
        held.values = std::move(a.values);
        return;
      }
    list.push_back(std::move(a));
    if (list.size() == kScan)
      for (std::size_t i = 0; i < list.size(); ++i) index_.emplace(lowered(list[i].name), i);
    return;
  }
  // Also taken when the list handed in has exactly kScan entries. If it repeats a name, emplace
  // keeps the first position.
  if (index_.empty())  // a list handed in longer than kScan
    for (std::size_t i = 0; i < list.size(); ++i) index_.emplace(lowered(list[i].name), i);
  // list.size() is the position the attribute gets if its name is new. Otherwise emplace changes
  // nothing and it points at the position already held.
  auto [it, fresh] = index_.emplace(lowered(a.name), list.size());
  if (fresh)
    list.push_back(std::move(a));
  else
    list[it->second].values = std::move(a.values);
}

const char* roleName(VariableRole role) noexcept {
  const int i = static_cast<int>(role);
  // The range check keeps a value cast from an unknown number from reading past the table.
  return i >= 0 && i <= 5 ? kRoleNames[i] : "input";
}

bool roleFromName(std::string_view name, VariableRole* role) noexcept {
  for (int i = 0; i <= 5; ++i)
    if (sameNameIgnoringCase(name, kRoleNames[i])) {
      *role = static_cast<VariableRole>(i);
      return true;
    }
  return false;
}

bool roleFromCode(std::string_view value, VariableRole* role) noexcept {
  // Exactly one digit is accepted, so "05" and " 1" fail, and *role is then left unchanged.
  if (value.size() != 1 || value[0] < '0' || value[0] > '5') return false;
  *role = static_cast<VariableRole>(value[0] - '0');
  return true;
}

std::vector<Attribute> parseFileAttributes(std::string_view payload, std::vector<std::string>& warnings) {
  std::vector<Attribute> out;
  if (payload.empty()) return out;
  AttributeParser p(payload);
  // With slashEnds false a '/' does not end the set; it is read as the start of an attribute name
  // and reported as an error.
  if (!parseAttributeSet(p, false, out)) warnDropped(p, "7/17", warnings);
  return out;
}

std::vector<VariableAttributes> parseVariableAttributes(std::string_view payload,
                                                        std::vector<std::string>& warnings) {
  if (payload.empty()) return {};
  AttributeParser p(payload);
  VariableAttributesMerger merger;
  std::vector<Attribute> parsed;  // one variable's attributes; its room serves the next
  for (;;) {
    VariableAttributes v;
    if (!p.name(':', v.variable, "variable name without ':'")) break;
    parsed.clear();
    const bool complete = parseAttributeSet(p, true, parsed);
    // extractRole works on v, so the list is lent to it and swapped back. v then gets a list of
    // exact size while parsed keeps its larger buffer for the next variable.
    v.attributes.swap(parsed);
    extractRole(v, warnings);
    v.attributes.swap(parsed);
    // Exactly as many as there are (none for a variable with a role only).
    v.attributes.assign(std::make_move_iterator(parsed.begin()), std::make_move_iterator(parsed.end()));
    if (!v.attributes.empty() || v.role) merger.add(std::move(v));
    // The merge comes before this test so that attributes completed ahead of the error are kept.
    if (!complete) break;
    if (p.atEnd()) return merger.take();
    p.advance();  // the '/'
  }
  // Both breaks follow a failed parser step, so p has an error to report.
  warnDropped(p, "7/18", warnings);
  return merger.take();
}

namespace {

// Declared ahead for repeatsAVariable; the unnamed namespaces of one source file are the same
// namespace, so the later definition matches.
std::uint64_t caseBlindHash(std::string_view name) noexcept;

// Whether run holds two attributes of one name (ASCII case ignored); only
// asked of runs of at most AttributeIndex::kScan.
bool repeatsAName(const AttributeViews::Item* run, std::size_t n) noexcept {
  for (std::size_t i = 1; i < n; ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (sameNameIgnoringCase(run[i].name, run[j].name)) return true;
  return false;
}

// Whether two of the variables have one name (ASCII case ignored).
bool repeatsAVariable(const std::vector<AttributeViews::Variable>& vars) {
  // A power of two lets the mask replace a modulo, and at least twice the variable count leaves
  // free slots, so each probe ends. For 20 variables it goes 16, 32, 64.
  std::size_t capacity = 16;
  while (capacity < 2 * vars.size()) capacity *= 2;
  struct Slot {
    std::uint64_t hash = 0;
    std::size_t position = 0;  // + 1; 0: free
  };
  std::vector<Slot> slots(capacity);
  for (std::size_t i = 0; i < vars.size(); ++i) {
    const std::uint64_t h = caseBlindHash(vars[i].name);
    for (std::size_t k = static_cast<std::size_t>(h) & (capacity - 1);; k = (k + 1) & (capacity - 1)) {
      Slot& s = slots[k];
      if (s.position == 0) {
        s = Slot{h, i + 1};
        break;
      }
      // Comparing hashes first spares most name comparisons; the names still decide, since
      // different names can share a hash.
      if (s.hash == h && sameNameIgnoringCase(vars[s.position - 1].name, vars[i].name)) return true;
    }
  }
  return false;
}

}  // namespace

// Returns false, with out emptied and no warnings added, when the flat form does not fit: a
// variable or attribute name repeats, or a variable has more than kScan attributes. A syntax error
// still returns true, with a warning and the part read before it. The attribute names point into
// payload, which must outlive them.
bool parseVariableAttributeViews(std::string_view payload, AttributeViews* out, std::vector<std::string>& warnings) {
  out->variables.clear();
  out->attributes.clear();
  out->values.clear();
  if (payload.empty()) return true;
  std::vector<std::string> mine;  // warnings, handed over only on success
  AttributeParser p(payload);
  // Hides the namespace-level refuse inside this function.
  const auto refuse = [out] {
    out->variables.clear();
    out->attributes.clear();
    out->values.clear();
    return false;
  };
  for (;;) {
    AttributeViews::Variable v;
    if (!p.name(':', v.name, "variable name without ':'")) break;
    // Attributes and values of all variables share two flat vectors; a variable or attribute
    // records where its run starts and how long it is. This works because runs are appended one
    // after another.
    v.firstAttribute = out->attributes.size();
    bool complete = true;
    do {
      AttributeViews::Item a;
      a.firstValue = out->values.size();
      if (!p.attribute(a.name, [&](std::string_view value) { out->values.push_back(value); })) {
        // Removes the values that the callback pushed for the unfinished attribute, so that no
        // stray ones remain behind the last run.
        out->values.resize(a.firstValue);
        complete = false;
        break;
      }
      a.valueCount = out->values.size() - a.firstValue;
      out->attributes.push_back(a);
    } while (!p.atEnd() && p.peek() != '/');
    const std::size_t n = out->attributes.size() - v.firstAttribute;
    // The count is tested first, which keeps the pairwise comparison to short runs. $@Role still
    // counts towards the limit here.
    if (n > AttributeIndex::kScan || repeatsAName(out->attributes.data() + v.firstAttribute, n)) return refuse();
    // The role leaves the run; the attributes behind it move up.
    for (std::size_t i = v.firstAttribute; i < out->attributes.size(); ++i) {
      const AttributeViews::Item& a = out->attributes[i];
      if (!sameNameIgnoringCase(a.name, kRoleAttribute)) continue;
      VariableRole role = VariableRole::Input;
      if (a.valueCount != 1 || !roleFromCode(out->values[a.firstValue], &role))
        mine.push_back("7/18: variable " + std::string(v.name) + " has a role that is not 0..5; taken as input");
      v.role = role;
      // Only the item goes; its value stays in out->values, so the firstValue of the other
      // attributes remains right. The reference a must not be used after this.
      out->attributes.erase(out->attributes.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
    v.attributeCount = out->attributes.size() - v.firstAttribute;
    if (v.attributeCount > 0 || v.role) out->variables.push_back(v);
    if (!complete) break;
    if (p.atEnd()) {
      if (repeatsAVariable(out->variables)) return refuse();
      for (std::string& w : mine) warnings.push_back(std::move(w));
      return true;
    }
    p.advance();  // the '/'
  }
  // The variables read before the error must pass the same test, and it comes before any warning
  // is handed over so that a refusal leaves warnings unchanged.
  if (repeatsAVariable(out->variables)) return refuse();
  for (std::string& w : mine) warnings.push_back(std::move(w));
  warnDropped(p, "7/18", warnings);
  return true;
}

void VariableAttributesMerger::add(std::vector<VariableAttributes> record) {
  for (VariableAttributes& v : record) add(std::move(v));
}

namespace {

std::uint64_t caseBlindHash(std::string_view name) noexcept {
  std::uint64_t h = 14695981039346656037ull;  // FNV-1a over the lower-cased bytes
  // Lower-casing must match sameNameIgnoringCase: if equal names hashed differently, a repeat
  // would go unnoticed.
  for (char c : name) h = (h ^ static_cast<unsigned char>(lowerAscii(c))) * 1099511628211ull;
  // Slots are chosen by the low bits alone, so some of the high bits are mixed into them.
  return h ^ (h >> 29);
}

// Whether list holds two attributes of one name; only asked of short lists.
bool hasRepeatedName(const std::vector<Attribute>& list) noexcept {
  for (std::size_t i = 1; i < list.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (sameNameIgnoringCase(list[i].name, list[j].name)) return true;
  return false;
}

}  // namespace

void VariableAttributesMerger::growSlots() {
  // Starts at 64 and doubles, so the size stays a power of two as the masks require. The new table
  // is allocated before the swap; if that throws, slots_ is unchanged.
  std::vector<Slot> old(slots_.empty() ? 64 : 2 * slots_.size());
  old.swap(slots_);
  for (const Slot& s : old) {
    if (s.position == 0) continue;
    // The stored hash places each entry again without touching the names. They are already known
    // to differ, so the first free slot will do.
    std::size_t k = static_cast<std::size_t>(s.hash) & (slots_.size() - 1);
    while (slots_[k].position != 0) k = (k + 1) & (slots_.size() - 1);
    slots_[k] = s;
  }
}

// Returns the position of the held variable, or position itself after claiming a slot for it. The
// caller must then put the variable at that place in merged_. The table must have a free slot, or
// the search for a new name would not end.
std::size_t VariableAttributesMerger::findOrAdd(std::string_view name, std::size_t position) noexcept {
  const std::uint64_t h = caseBlindHash(name);
  for (std::size_t k = static_cast<std::size_t>(h) & (slots_.size() - 1);; k = (k + 1) & (slots_.size() - 1)) {
    Slot& s = slots_[k];
    if (s.position == 0) {
      s = Slot{h, position + 1};
      return position;
    }
    if (s.hash == h && sameNameIgnoringCase(merged_[s.position - 1].variable, name)) return s.position - 1;
  }
}

void VariableAttributesMerger::add(VariableAttributes variable) {
  // Room first: once the index names a new position, nothing may throw
  // before the variable is there.
  if (merged_.size() == merged_.capacity()) merged_.reserve(2 * merged_.size() + 8);
  // Doubling by hand keeps the number of reallocations low, as a bare reserve for one more might
  // not: requested room goes 8, 24, 56.
  if (attributeIndex_.size() == attributeIndex_.capacity()) attributeIndex_.reserve(2 * attributeIndex_.size() + 8);
  // Keeps at least half of the slots free, counting the variable about to be added: the 33rd one
  // needs 66 and grows the table from 64 to 128.
  if (2 * (merged_.size() + 1) > slots_.size()) growSlots();
  const std::size_t at = findOrAdd(variable.variable, merged_.size());
  if (at == merged_.size()) {
    AttributeIndex index;
    // A short list without repeated names is kept as it is (an index that
    // has seen no add takes the list as it stands).
    if (variable.attributes.size() > AttributeIndex::kScan || hasRepeatedName(variable.attributes)) {
      std::vector<Attribute> attributes;
      attributes.reserve(variable.attributes.size());
      // Passing the list through a fresh index folds repeats: the first spelling and place stay,
      // the last values win. The index is stored afterwards, so it already matches this list.
      for (Attribute& a : variable.attributes) index.add(attributes, std::move(a));
      variable.attributes = std::move(attributes);
    }
    merged_.push_back(std::move(variable));
    // merged_ and attributeIndex_ run in parallel: entry i of one describes the attributes of
    // entry i of the other.
    attributeIndex_.push_back(std::move(index));
    return;
  }
  VariableAttributes& held = merged_[at];
  for (Attribute& a : variable.attributes) attributeIndex_[at].add(held.attributes, std::move(a));
  // A later role replaces the held one, but a variable that comes without a role does not clear
  // it.
  if (variable.role) held.role = variable.role;
}

std::vector<VariableAttributes> VariableAttributesMerger::take() {
  std::vector<VariableAttributes> out = std::move(merged_);
  merged_.clear();
  // The slots refer to positions in the list just given away. With them cleared, the next add
  // starts again from an empty table and the merger can be reused.
  slots_.clear();
  attributeIndex_.clear();
  return out;
}

bool emitFileAttributes(const std::vector<Attribute>& attributes, bool swap, std::string& out,
                        std::string* error) {
  // No attributes means success with no record written.
  if (attributes.empty()) return true;
  std::string text;
  for (const Attribute& a : attributes)
    if (!appendAttribute(text, a, error)) return false;
  return appendRecord(out, kSubtypeFileAttributes, text, swap, error);
}

bool emitVariableAttributes(const std::vector<VariableAttributes>& variables, bool swap, std::string& out,
                            std::string* error) {
  std::string text;
  for (const VariableAttributes& v : variables) {
    // Parsing drops such variables as well. The separator below depends on text being non-empty,
    // so skipping the first variable leaves no leading '/'.
    if (!v.role && v.attributes.empty()) continue;
    if (!checkName(v.variable, "variable name", error)) return false;
    if (!text.empty()) text += '/';
    text += v.variable;
    text += ':';
    if (v.role) {
      const int code = static_cast<int>(*v.role);
      // The code is written as one digit, so it must be in the range roleFromCode accepts. Target
      // gives $@Role('1'LF).
      if (code < 0 || code > 5) return refuse(error, "variable '" + v.variable + "' has an unknown role");
      text += kRoleAttribute;
      text += "('";
      text += static_cast<char>('0' + code);
      text += "'\n)";
    }
    for (const Attribute& a : v.attributes) {
      // The role is carried by v.role alone. A second $@Role in the text would replace the first
      // one when read back.
      if (sameNameIgnoringCase(a.name, kRoleAttribute))
        return refuse(error, "variable '" + v.variable + "' has $@Role among its attributes");
      if (!appendAttribute(text, a, error)) return false;
    }
  }
  // Reached with empty text when no variable had anything to write; this is success without a
  // record.
  if (text.empty()) return true;
  return appendRecord(out, kSubtypeVariableAttributes, text, swap, error);
}

}  // namespace kova

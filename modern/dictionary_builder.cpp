/*
 * Turns the parsed records of a data file into a FileDictionary whose texts are UTF-8.
 * buildDictionary makes a Builder and runs its steps in a fixed order: the encoding is chosen
 * first because later steps decode through it, then variables are merged and filled, then named,
 * and only then are records applied that refer to variables by name. The merged list and
 * dict.variables share one index throughout, and the name indexes map folded names to that index.
 * Steps that can fail return false with the builder's status set; lesser troubles become warnings
 * in the dictionary and the offending item is skipped.
 */
#include "modern/dictionary_builder.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <new>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/file_context.h"
#include "dictionary/value_labels.h"
#include "extensions/aux_records.h"
#include "kovaio16.h"
#include "records/attributes_record.h"
#include "records/case_count64.h"
#include "records/display_params.h"
#include "records/extension_collector.h"
#include "records/long_names.h"
#include "records/long_string_labels.h"
#include "records/long_string_missing.h"
#include "records/mr_sets.h"
#include "records/product_info.h"
#include "records/very_long_strings.h"
#include "text/encoding_choice.h"
#include "text/encoding_names.h"
#include "text/names.h"
#include "text/text_codec.h"
#include "text/utf8.h"

namespace kova {
namespace modern {
namespace {

constexpr std::int32_t kSubtypeIntInfo = 3;
constexpr std::int32_t kSubtypeEncodingName = 20;

// Strips trailing blanks and NULs only, so leading blanks stay part of the text. The result views
// the same bytes as s and is valid no longer than they are; a text of blanks alone gives an empty
// view.
std::string_view trimBlanks(std::string_view s) noexcept {
  std::size_t n = s.size();
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\0')) --n;
  return s.substr(0, n);
}

std::string_view viewOf(const char* text, std::size_t n) noexcept { return std::string_view(text, n); }

// Decodes texts of the file into UTF-8; the first failure is kept.
class Texts {
 public:
  Texts(const EncodingInfo& encoding, bool replace) : decoder_(encoding), replace_(replace) {}
  bool available() const noexcept { return decoder_.available(); }
  const char* lastError() const noexcept { return decoder_.lastError(); }

  // False with *status set when the bytes do not decode (and no
  // replacement was asked for); what() names the text for the message, and
  // is called only then.
  template <class What>
  bool decodeWith(std::string_view in, std::string* out, What what, Status* status) {
    // The quick way for texts that need no conversion. It is also the reason the shared buffer is
    // sized only for texts that really go through the decoder.
    if (unchanged(in)) {  // the decoder would copy it
      out->assign(in.data(), in.size());
      return true;
    }
    // From here on out must not be the text that in views, since it is emptied before in is read;
    // decodeInPlace uses a separate string for this reason.
    out->clear();
    if (buffer_.size() < TextDecoder::maxDecodedSize(in.size()))
      buffer_.resize(TextDecoder::maxDecodedSize(in.size()));
    // The buffer only grows and is reused from text to text, so its size says nothing about the
    // current result; r.written does.
    TextResult r = decoder_.decode(in.data(), in.size(), &buffer_[0], buffer_.size(),
                                   replace_ ? BadCharacters::Replace : BadCharacters::Fail);
    // With replacement asked for, bad bytes are left to the decoder's Replace mode; any status
    // that is still not ok ends up as RC_BAD_FILE with the byte offset at which decoding stopped.
    if (!r.ok()) {
      status->code = RC_BAD_FILE;
      status->message = what() + ": " + textStatusName(r.status) + " at byte " + std::to_string(r.offset) +
                        " (encoding " + decoder_.encoding()->name + ")";
      return false;
    }
    out->assign(buffer_.data(), r.written);
    return true;
  }
  bool decode(std::string_view in, std::string* out, const std::string& what, Status* status) {
    // The message text is already built by the caller here, even when decoding succeeds. Where a
    // message is costly and the texts are many, the form taking a callable is the better choice.
    return decodeWith(in, out, [&] { return what; }, status);
  }

  // Whether decoding gives back in as it is: valid UTF-8 in a UTF-8 file,
  // or pure ASCII in an encoding whose bytes below 0x80 are ASCII (the
  // decoder copies these).
  bool unchanged(std::string_view in) const noexcept {
    if (!decoder_.available()) return false;
    const EncodingInfo* e = decoder_.encoding();
    // In a UTF-8 file the whole text must be valid to count as unchanged; one bad byte sends it to
    // the decoder, which then fails or replaces according to replace_.
    if (e->scheme == ByteScheme::Utf8) return firstInvalidUtf8(in.data(), in.size()) == in.size();
    return e->asciiBytes && firstNonAscii(in.data(), in.size()) == in.size();
  }

  // Decodes *text in place; a text that decodes to itself is left alone.
  template <class What>
  bool decodeInPlace(std::string* text, What what, Status* status) {
    if (unchanged(*text)) return true;
    // Decoding goes into a new string because decodeWith clears its output before reading its
    // input. On failure *text keeps its original bytes.
    std::string out;
    if (!decodeWith(*text, &out, what, status)) return false;
    text->swap(out);
    return true;
  }

 private:
  TextDecoder decoder_;
  bool replace_;
  std::string buffer_;
};

// Wraps a collected record for the parsers without copying: data points into e.payload, so the
// record must stay alive and unmodified while the payload is in use.
ExtensionPayload payloadOf(const CollectedExtension& e, bool swap) noexcept {
  ExtensionPayload p;
  p.swap = swap;
  p.subtype = e.subtype;
  p.size = e.size;
  p.count = e.count;
  p.data = reinterpret_cast<const unsigned char*>(e.payload.data());
  p.length = e.payload.size();
  return p;
}

// The last collected record of a subtype, or null.
const CollectedExtension* lastOf(const ExtensionCollector& c, std::int32_t subtype) noexcept {
  const CollectedExtension* found = nullptr;
  for (const CollectedExtension& e : c.extensions)
    if (e.subtype == subtype) found = &e;
  return found;
}

// Unpacks a format word with the type in bits 16 to 23, the width in bits 8 to 15 and the decimals
// in the low byte; the top byte is ignored. For example 0x00050802 gives type 5, width 8, decimals
// 2.
Format formatOf(std::uint32_t word) noexcept {
  Format f;
  f.type = static_cast<std::int16_t>((word >> 16) & 0xFF);
  f.width = static_cast<std::int16_t>((word >> 8) & 0xFF);
  f.decimals = static_cast<std::int16_t>(word & 0xFF);
  return f;
}

// Writes the folded form of name into out (its capacity kept for the next
// name). ASCII folds to lower case; only other names need the tables.
void foldInto(std::string_view name, std::string& out) {
  // For an ASCII name the folded form is as long as the name, so the loops below can write by
  // position. The name must not point into out, which is resized and overwritten while the name is
  // still being read.
  out.resize(name.size());
  std::size_t i = 0;
  // Eight ASCII bytes at a time: 0x20 is added to each byte of A..Z.
  for (; i + 8 <= name.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, name.data() + i, 8);
    // A byte of 0x80 or more would carry into its neighbour in the sums below. With ASCII only,
    // the largest sum is 0x7f + 0x3f = 0xbe, so each byte keeps to itself and the result does not
    // depend on byte order.
    if ((w & 0x8080808080808080ull) != 0) break;
    const std::uint64_t atLeastA = w + 0x3f3f3f3f3f3f3f3full;  // high bit: byte >= 'A'
    const std::uint64_t aboveZ = w + 0x2525252525252525ull;    // high bit: byte > 'Z'
    // The surviving high bit 0x80 shifted right by two is 0x20. For 'A' (0x41) the sums are 0x80
    // and 0x66, so the bit survives and 0x61 results; for '[' (0x5b) they are 0x9a and 0x80, so it
    // is cancelled and the byte stays.
    w |= ((atLeastA & ~aboveZ) & 0x8080808080808080ull) >> 2;
    std::memcpy(&out[i], &w, 8);
  }
  // Takes the last bytes of a name, and also the ASCII bytes of a word that stopped the loop
  // above, up to the first byte that is not ASCII.
  for (; i < name.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(name[i]);
    if (b >= 0x80) break;
    out[i] = static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b);
  }
  if (i == name.size()) return;
  // The whole name is folded again from its start, as the tables work on complete UTF-8 characters
  // and folding can change the length. The room is a first guess, 19 bytes for a name of 10; when
  // the length returned is larger, a second call gets exactly that much.
  out.resize(name.size() * 3 / 2 + 4);
  std::size_t n = foldName(name, &out[0], out.size());
  if (n > out.size()) {
    out.resize(n);
    foldName(name, &out[0], out.size());
  }
  out.resize(n);
}

std::string folded(std::string_view name) {
  std::string out;
  foldInto(name, out);
  return out;
}

// Names to variable positions by open addressing: one table of small
// slots (a part of the hash and the entry), the names and values in a
// vector in the order they came; no allocation per name. The names are
// views; their texts must outlive the index and stay where they are.
class NameIndex {
 public:
  // Makes room for n names so that adding them causes no rehash. The capacity is a power of two of
  // at least 2 * n, since slots are picked by masking the hash: n = 100 gives 256.
  void reserve(std::size_t n) {
    entries_.reserve(n);
    std::size_t capacity = 16;
    while (capacity < 2 * n) capacity *= 2;
    if (capacity > slots_.size()) rehash(capacity);
  }

  // Adds name -> value unless name is there; false when it was.
  bool emplace(std::string_view name, std::size_t value) {
    // Keeps at least half of the slots free, which is what guarantees that the probing loops here
    // and in find meet a free slot and end. With 16 slots the ninth name makes the table grow to
    // 32.
    if (2 * (entries_.size() + 1) > slots_.size()) rehash(slots_.empty() ? 16 : 2 * slots_.size());
    const std::uint64_t h = hashOf(name);
    const std::uint32_t tag = static_cast<std::uint32_t>(h >> 32);
    for (std::size_t k = static_cast<std::size_t>(h) & (slots_.size() - 1);; k = (k + 1) & (slots_.size() - 1)) {
      Slot& s = slots_[k];
      if (s.entry == 0) {
        // The entry is appended first, so that the new size is its position plus one, the number
        // the slot stores; zero stays reserved for a free slot.
        entries_.push_back(Entry{name, value});
        s = Slot{tag, static_cast<std::uint32_t>(entries_.size())};
        return true;
      }
      // The tag is compared first to spare most comparisons of text; equal tags still need the
      // names compared, because different names can share a hash. The first value given for a name
      // is kept.
      if (s.tag == tag && entries_[s.entry - 1].name == name) return false;
    }
  }

  // The value of name, or null.
  const std::size_t* find(std::string_view name) const noexcept {
    if (slots_.empty()) return nullptr;
    const std::uint64_t h = hashOf(name);
    const std::uint32_t tag = static_cast<std::uint32_t>(h >> 32);
    for (std::size_t k = static_cast<std::size_t>(h) & (slots_.size() - 1);; k = (k + 1) & (slots_.size() - 1)) {
      const Slot& s = slots_[k];
      if (s.entry == 0) return nullptr;
      if (s.tag == tag && entries_[s.entry - 1].name == name) return &entries_[s.entry - 1].value;
    }
  }

  bool contains(std::string_view name) const noexcept { return find(name) != nullptr; }

 private:
  struct Slot {
    std::uint32_t tag = 0;    // the high half of the hash
    std::uint32_t entry = 0;  // + 1; 0: free
  };
  struct Entry {
    std::string_view name;
    std::size_t value;
  };

  // Eight bytes at a time, each word mixed in by a multiplication.
  static std::uint64_t hashOf(std::string_view name) noexcept {
    // The length is part of the start value because the tail is padded with zero bytes: "ab" and
    // "ab" followed by a NUL have the same tail word and would otherwise hash alike.
    std::uint64_t h = 14695981039346656037ull ^ name.size();
    std::size_t i = 0;
    for (; i + 8 <= name.size(); i += 8) {
      std::uint64_t w;
      std::memcpy(&w, name.data() + i, 8);
      h = (h ^ w) * 0x9E3779B97F4A7C15ull;
      h ^= h >> 32;
    }
    std::uint64_t tail = 0;
    std::memcpy(&tail, name.data() + i, name.size() - i);
    h = (h ^ tail) * 0x9E3779B97F4A7C15ull;
    // The slot is chosen by the low bits, while a multiplication mixes best into the high ones, so
    // high bits are folded down before returning. The words are read in the machine's byte order,
    // so the hash is fit for use in memory only, not for storing.
    return h ^ (h >> 29);
  }

  void rehash(std::size_t capacity) {
    // Slots number the entries in 32 bits, so larger tables are refused. The exception takes the
    // same way as a real lack of memory and becomes RC_OUT_OF_MEMORY in buildDictionary.
    if (capacity > std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
    // The new table is filled aside and swapped in at the end, so a failed allocation leaves the
    // index as it was. No names are compared, since emplace has let each name in only once.
    std::vector<Slot> slots(capacity);
    for (std::size_t e = 0; e < entries_.size(); ++e) {
      const std::uint64_t h = hashOf(entries_[e].name);
      std::size_t k = static_cast<std::size_t>(h) & (capacity - 1);
      while (slots[k].entry != 0) k = (k + 1) & (capacity - 1);
      slots[k] = Slot{static_cast<std::uint32_t>(h >> 32), static_cast<std::uint32_t>(e + 1)};
    }
    slots_.swap(slots);
  }

  std::vector<Slot> slots_;
  std::vector<Entry> entries_;
};

// The state shared by the steps of run(). It is an aggregate that buildDictionary initializes by
// position, so a field added, removed or moved here needs the same change in that list. The
// references must outlive the builder, and so must the records whose bytes the parsed views point
// into.
struct Builder {
  const FileContext& ctx;
  const ExtensionCollector& collector;
  const ReadOptions& options;
  FileDictionary& dict;
  bool swap;
  Status status;
  std::unique_ptr<Texts> texts;
  const EncodingInfo* encoding = nullptr;
  std::vector<const VarEntry*> entries;  // raw records of type >= 0
  // One element per variable of the result, at the same index as in dict.variables. Its firstRaw
  // leads back to the position in entries of the raw record that supplies formats, label and
  // missing values.
  std::vector<MergedVariable> merged;
  // Folded names the file's records use for each variable (the long name
  // as given by 7/13, before repair), and folded short names: views of the
  // two texts behind them, which hold the folded names one after the other
  // and do not change once the views are made. The indexes view them too.
  std::vector<std::string_view> foldedLong;
  std::vector<std::string_view> foldedShort;
  std::string foldedLongText;
  std::string foldedShortText;
  NameIndex byLongName;
  NameIndex byShortName;
  // Shared by foldAll, names, findVariable and mrSets, so its content lasts only until the next
  // fold; a view into it must not be passed to findVariable.
  std::string scratch;  // a folded name being looked up

  void warn(std::string text) { dict.warnings.push_back(std::move(text)); }
  // Empties the list after moving it, so one list can serve several parsers in turn without a
  // warning being reported twice.
  void warnAll(RecordWarnings& w) {
    for (std::string& s : w) dict.warnings.push_back(std::move(s));
    w.clear();
  }

  bool decode(std::string_view in, std::string* out, const std::string& what) {
    return texts->decode(in, out, what, &status);
  }
  template <class What>
  bool decodeLazy(std::string_view in, std::string* out, What what) {
    return texts->decodeWith(in, out, what, &status);
  }

  // Reads the decoded short name, so it is meaningful for a variable only after baseVariables has
  // filled that name. Numbers in messages count from one: index 0 is "variable 1".
  std::string varWhat(std::size_t i, const char* field) const {
    return std::string(field) + " of variable " + std::to_string(i + 1) + " (" + dict.variables[i].shortName + ")";
  }

  bool chooseTheEncoding() {
    EncodingClues clues;
    const CollectedExtension* name = lastOf(collector, kSubtypeEncodingName);
    if (name != nullptr) {
      clues.hasRecordName = true;
      clues.recordName = name->payload;
    }
    if (ctx.header.intInfo != nullptr) {
      clues.hasCharacterCode = true;
      clues.characterCode = ctx.header.intInfo[7];
    }
    // An encoding name that is not known leaves the override null, so after the warning the choice
    // rests on the file's own clues.
    if (!options.encoding.empty()) {
      clues.override = encodingByName(options.encoding);
      if (clues.override == nullptr) warn("unknown encoding \"" + options.encoding + "\" asked for: the file's is used");
    }
    EncodingChoice choice = chooseEncoding(clues);
    for (int i = 0; i < choice.warningCount; ++i) warn(choice.warningTexts[i]);
    encoding = choice.encoding;
    texts.reset(new Texts(*encoding, options.replaceUndecodable));
    if (!texts->available()) {
      status.code = RC_BAD_FILE;
      status.message = std::string("texts in encoding ") + encoding->name + " cannot be converted here: " +
                       texts->lastError();
      return false;
    }
    // Keeps the file's own spelling of the encoding name when that name led to the encoding in
    // use. With an override, without a name record, or when another encoding was chosen, the name
    // from the encoding table is reported instead.
    if (clues.override == nullptr && name != nullptr && encodingByName(name->payload) == encoding)
      dict.encoding.assign(trimBlanks(name->payload));
    else
      dict.encoding = encoding->name;
    return true;
  }

  // Flattens the linked list so that raw variables can be reached by position. The collector's
  // variables are addressed by the same positions in rawName and missingValues, so nothing may be
  // skipped or reordered here.
  void rawVariables() {
    for (const VarEntry* v = ctx.dict.vars.firstVar; v != nullptr; v = v->next) entries.push_back(v);
  }

  // Prefers the name the collector kept and falls back on the raw record where the collector has
  // fewer variables.
  std::string rawName(std::size_t i) const {
    return i < collector.variables.size() ? collector.variables[i].name : std::string(entries[i]->name);
  }

  // Joins the raw segments of very long strings into single variables. Unlike most record kinds,
  // all records of this subtype count, not just the last, and their strings are gathered before
  // mergeSegments runs once over them. The raw list keeps the order of entries, which is what
  // makes firstRaw usable as an index there.
  void mergeVeryLongStrings() {
    std::vector<RawVariable> raw(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      raw[i].shortName = rawName(i);
      raw[i].width = entries[i]->varType;
      raw[i].dictIndex = entries[i]->slotIndex;
    }
    std::vector<VeryLongString> strings;
    RecordWarnings w;
    for (const CollectedExtension& e : collector.extensions) {
      if (e.subtype != kSubtypeVeryLongStrings) continue;
      for (VeryLongString& s : parseVeryLongStrings(payloadOf(e, swap), w)) strings.push_back(std::move(s));
    }
    merged = mergeSegments(raw, strings, w);
    warnAll(w);
  }

  bool baseVariables() {
    dict.variables.resize(merged.size());
    for (std::size_t i = 0; i < merged.size(); ++i) {
      const MergedVariable& m = merged[i];
      const VarEntry& v = *entries[m.firstRaw];
      Variable& out = dict.variables[i];
      // The short name comes first because the messages for the label and the missing values quote
      // it through varWhat.
      if (!decodeLazy(trimBlanks(m.shortName), &out.shortName, [&] { return "name of variable " + std::to_string(i + 1); }))
        return false;
      out.width = m.width;
      // The dictionary index counts slots from one and the layout from zero, so a variable at
      // index 1 starts at slot 0.
      out.layout.firstSlot = m.dictIndex - 1;
      out.layout.segments = static_cast<std::int32_t>(m.rawCount);
      out.layout.slots = m.width > kMaxSegmentWidth ? totalSlots(m.width) : slotCount(m.width);
      // A variable joined from several segments gets formats made from its merged width, as the
      // format words of its first raw record were written for one segment. Other variables keep
      // their own print and write formats.
      if (m.rawCount > 1) {
        out.print = Format{1, static_cast<std::int16_t>(m.width), 0};
        out.write = out.print;
      } else {
        out.print = formatOf(v.printFormat);
        out.write = formatOf(v.writeFormat);
      }
      if (v.hasLabel && v.label != nullptr) {
        // The stored length decides how much of the label is taken, not a terminating NUL, and
        // trailing blanks are kept.
        std::string label;
        if (!decodeLazy(viewOf(v.label, static_cast<std::size_t>(v.labelLength)), &label, [&] { return varWhat(i, "label"); }))
          return false;
        out.label = std::move(label);
      }
      if (!missingValues(i, v)) return false;
    }
    return true;
  }

  // Fills the missing values from the raw record of the variable. Numeric ones are split by the
  // sign of missingCode into single values and ranges; strings are taken from the record up to
  // width 8 and from the collector beyond that. longStringLabels may later replace those of wide
  // strings.
  bool missingValues(std::size_t i, const VarEntry& v) {
    MissingValues& mv = dict.variables[i].missing;
    const std::size_t raw = merged[i].firstRaw;
    if (v.varType == 0) {
      const double* lowest = ctx.header.floatInfo != nullptr ? &ctx.header.floatInfo[2] : nullptr;
      const double* highest = ctx.header.floatInfo != nullptr ? &ctx.header.floatInfo[1] : nullptr;
      double values[3];
      // The values are stored as raw bytes, so they are copied into doubles rather than read
      // through a cast pointer.
      for (int k = 0; k < 3; ++k) std::memcpy(&values[k], v.missingValues[k], 8);
      int discrete = v.missingCode > 0 ? v.missingCode : 0;
      // A negative code means a range in the first two values, and -3 adds a single value in the
      // third. With code -3 and the values lowest, 0 and 99, the result is a range from minus
      // infinity to 0 plus the number 99.
      if (v.missingCode < 0) {
        mv.hasRange = true;
        // Open ends are stored as infinities, so users of the dictionary need not know which
        // number this file uses for its lowest or highest value.
        mv.low = meansLowest(values[0], lowest) ? -HUGE_VAL : values[0];
        const bool high = values[1] == DBL_MAX || (highest != nullptr && values[1] == *highest);
        mv.high = high ? HUGE_VAL : values[1];
        if (v.missingCode == -3) mv.numbers.push_back(values[2]);
      }
      for (int k = 0; k < discrete; ++k) mv.numbers.push_back(values[k]);
      return true;
    }
    std::vector<std::string_view> stored;
    // The record holds eight bytes per value, but only the first varType of them belong to the
    // text: a string of width 3 takes three bytes. The views stay valid since they point into the
    // context and the collector.
    if (v.varType <= 8) {
      for (int k = 0; k < v.missingCode; ++k)
        stored.push_back(viewOf(reinterpret_cast<const char*>(v.missingValues[k]), static_cast<std::size_t>(v.varType)));
    } else if (raw < collector.variables.size()) {
      for (const std::string& s : collector.variables[raw].wideMissing) stored.push_back(s);
    }
    for (std::string_view s : stored) {
      std::string text;
      if (!decodeLazy(trimBlanks(s), &text, [&] { return varWhat(i, "missing value"); })) return false;
      mv.texts.push_back(std::move(text));
    }
    return true;
  }

  // Needs the print widths set by baseVariables, which are handed on with the merge list. The
  // record is parsed against the number of raw variables, before merging, and
  // displayParamsOfVariables turns it into parameters per merged variable. A missing or rejected
  // record is passed on as null.
  void displayParameters() {
    const CollectedExtension* e = lastOf(collector, kSubtypeDisplayParams);
    RecordWarnings w;
    DisplayParamsRecord record;
    const bool have = e != nullptr && parseDisplayParams(payloadOf(*e, swap), entries.size(), &record, w);
    std::vector<std::int32_t> printWidths(merged.size());
    for (std::size_t i = 0; i < merged.size(); ++i) printWidths[i] = dict.variables[i].print.width;
    std::vector<DisplayParams> params = displayParamsOfVariables(have ? &record : nullptr, merged, printWidths);
    warnAll(w);
    for (std::size_t i = 0; i < merged.size() && i < params.size(); ++i) {
      Variable& v = dict.variables[i];
      v.measure = static_cast<Measure>(params[i].measure);
      v.displayWidth = params[i].width;
      v.alignment = static_cast<Alignment>(params[i].alignment);
    }
  }

  // Folds name(i) for i < n one after the other into text and makes out[i]
  // view the folded form.
  template <class Name>
  void foldAll(std::size_t n, Name name, std::string& text, std::vector<std::string_view>& out) {
    // Only end positions are noted while the text grows, since folding can lengthen a name and an
    // append may then move the text; views are made once it is complete. For "AGE" and "Sex" the
    // text is "agesex", the ends are 3 and 6, and the views cover bytes 0 to 3 and 3 to 6.
    std::vector<std::size_t> ends(n);
    std::size_t total = 0;
    for (std::size_t i = 0; i < n; ++i) total += name(i).size();
    text.clear();
    text.reserve(total);
    for (std::size_t i = 0; i < n; ++i) {
      foldInto(name(i), scratch);
      text += scratch;
      ends[i] = text.size();
    }
    out.resize(n);
    for (std::size_t i = 0, begin = 0; i < n; begin = ends[i++]) out[i] = std::string_view(text.data() + begin, ends[i] - begin);
  }

  // 7/13, then every name made usable and unique in the rules of long names.
  bool names() {
    const std::size_t n = merged.size();
    std::vector<std::string> longNames(n);
    std::vector<bool> given(n, false);  // a 7/13 name, already checked usable
    // Short names are the starting point, so a variable without a usable pair in the record simply
    // keeps its own.
    for (std::size_t i = 0; i < n; ++i) longNames[i] = dict.variables[i].shortName;
    std::unique_ptr<TextEncoder> encoder;
    if (encoding->scheme != ByteScheme::Utf8) encoder.reset(new TextEncoder(*encoding));
    // Null for a UTF-8 file and also when no encoder can be had; checkName and repairName are then
    // called without one.
    TextEncoder* enc = encoder && encoder->available() ? encoder.get() : nullptr;
    foldAll(n, [&](std::size_t i) -> std::string_view { return dict.variables[i].shortName; }, foldedShortText, foldedShort);
    byShortName.reserve(n);
    // When two short names fold alike, the first variable holds the entry, and lookups by short
    // name lead to it.
    for (std::size_t i = 0; i < n; ++i) byShortName.emplace(foldedShort[i], i);
    const CollectedExtension* e = lastOf(collector, kSubtypeLongNames);
    if (e != nullptr) {
      RecordWarnings w;
      std::vector<LongNameView> pairs = parseLongNameViews(payloadOf(*e, swap), w);
      warnAll(w);
      // Keys are looked up among the short names as stored, without regard
      // to ASCII case. When every stored name decodes to itself (the usual
      // case) these are the folded short names already indexed.
      std::vector<std::string> foldedStored;
      NameIndex storedIndex;
      const NameIndex* shortIndex = &byShortName;
      for (std::size_t i = 0; i < n && shortIndex == &byShortName; ++i)
        if (trimBlanks(merged[i].shortName) != dict.variables[i].shortName) shortIndex = &storedIndex;
      if (shortIndex == &storedIndex) {
        // Sized once before any view is taken: the index keeps views of these strings, and growing
        // the vector could move them. Names that decode to themselves use the views already held
        // in foldedShort.
        foldedStored.resize(n);
        storedIndex.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
          const std::string_view stored = trimBlanks(merged[i].shortName);
          if (stored == dict.variables[i].shortName) {
            storedIndex.emplace(foldedShort[i], i);
          } else {
            foldInto(stored, foldedStored[i]);
            storedIndex.emplace(foldedStored[i], i);
          }
        }
      }
      std::string decodedName;
      for (const LongNameView& p : pairs) {
        // The key is compared as the bytes stand in the file, not decoded, which is why it is
        // looked up among the stored names.
        foldInto(trimBlanks(p.shortName), scratch);
        const std::size_t* at = shortIndex->find(scratch);
        if (at == nullptr) {
          warn("long names (7/13): \"" + std::string(p.shortName) + "\" names no variable; its pair is skipped");
          continue;
        }
        std::string_view name = p.longName;
        // A long name that does not decode is no reason to refuse the file: its status goes into
        // this local, the name becomes empty, and the check below reports it and keeps the short
        // name.
        Status ignored;
        if (!texts->unchanged(name)) {
          if (!texts->decodeWith(name, &decodedName, [] { return std::string(); }, &ignored)) name = {};
          else name = decodedName;
        }
        if (name.empty() || !checkName(name, enc).ok()) {
          warn("long names (7/13): the name for \"" + std::string(p.shortName) +
               "\" is not a usable name; the variable keeps its short name");
          continue;
        }
        // The first usable name given to a variable stays; later pairs for the same variable are
        // passed over without a warning.
        if (given[*at]) continue;
        given[*at] = true;
        longNames[*at].assign(name);
      }
    }
    // A long name another variable already bears (the short names of
    // variables without one count first) leaves the variable its short name.
    foldAll(n, [&](std::size_t i) { return given[i] ? std::string_view(longNames[i]) : std::string_view(); },
            foldedLongText, foldedLong);
    // The fold above produced empty views for variables without a long name; they get their folded
    // short name here, so foldedLong holds the name in effect for each variable.
    for (std::size_t i = 0; i < n; ++i)
      if (!given[i]) foldedLong[i] = foldedShort[i];
    NameIndex bornBy;
    bornBy.reserve(n);
    // Short names that stay in use are entered before any long name. If variable 1 asks for the
    // long name "Age" while variable 2 has only the short name AGE, "age" already belongs to
    // variable 2 and variable 1 keeps its short name.
    for (std::size_t i = 0; i < n; ++i)
      if (!given[i]) bornBy.emplace(foldedLong[i], i);
    bool reset = false;
    for (std::size_t i = 0; i < n; ++i) {
      if (!given[i] || bornBy.emplace(foldedLong[i], i)) continue;
      warn("long names (7/13): \"" + longNames[i] + "\" is already the name of another variable; variable " +
           std::to_string(i + 1) + " keeps its short name");
      // The short name taken back is not checked against bornBy here and may itself clash with a
      // long name; repairNames settles that. Clearing given also makes repairNames check the name,
      // which had been done only for the long one.
      longNames[i] = dict.variables[i].shortName;
      foldedLong[i] = foldedShort[i];
      given[i] = false;
      reset = true;
    }
    // Records referring to variables by name use these, before any repair.
    // Without a variable sent back to its short name, bornBy maps every
    // name as an index of the names in their order would: names can repeat
    // only among short names, where both keep the first.
    if (!reset) {
      byLongName = std::move(bornBy);
    } else {
      // Entries are made anew in variable order, so that for a repeated name the first variable is
      // the one found, whether it bears the name as a long or a short one.
      byLongName.reserve(n);
      for (std::size_t i = 0; i < n; ++i) byLongName.emplace(foldedLong[i], i);
    }
    return repairNames(longNames, given, enc);
  }

  // The folded names in use while names are repaired; repaired names keep
  // their folded form in a deque, whose elements never move.
  struct UsedNames {
    const NameIndex* base = nullptr;  // names in use besides those of index
    NameIndex index;
    std::deque<std::string> repaired;
    std::string scratch;
  };

  // Callback for repairName: tells whether a candidate, compared by its folded form, is in use
  // already. The context is the UsedNames of the running repair.
  static bool isTaken(std::string_view candidate, void* context) noexcept {
    try {
      auto* used = static_cast<UsedNames*>(context);
      foldInto(candidate, used->scratch);
      return (used->base != nullptr && used->base->contains(used->scratch)) || used->index.contains(used->scratch);
    } catch (...) {
      // Folding may run out of memory and no exception may leave this function, so the candidate
      // counts as taken; a name that could not be checked is thus not accepted.
      return true;
    }
  }

  // Names that are usable and the first of their kind are kept; the others
  // are repaired against all names kept or repaired before.
  bool repairNames(std::vector<std::string>& names, const std::vector<bool>& checked, TextEncoder* enc) {
    UsedNames used;
    std::vector<bool> usable(names.size(), true), keep(names.size(), false);
    bool allUsable = true;
    // Names marked as checked are long names that passed checkName in names(), so only the short
    // names still need the test.
    for (std::size_t i = 0; i < names.size(); ++i)
      if (!checked[i] && !checkName(names[i], enc).ok()) usable[i] = allUsable = false;
    if (allUsable) {  // the names in use are those of byLongName
      used.base = &byLongName;
      // byLongName gives the first variable for each folded name, so a variable whose lookup
      // yields another index is a repetition and is renamed. The lookup cannot fail, as names()
      // entered each name of foldedLong.
      for (std::size_t i = 0; i < names.size(); ++i) keep[i] = *byLongName.find(foldedLong[i]) == i;
    } else {
      // With unusable names present, byLongName will not do, because it also holds names that are
      // about to disappear. Only usable ones are entered here, and the first of each folded form
      // is kept.
      used.index.reserve(names.size());
      for (std::size_t i = 0; i < names.size(); ++i)
        if (usable[i] && used.index.emplace(foldedLong[i], i)) keep[i] = true;
    }
    // All kept names are registered by now, including those of later variables, so a repaired name
    // cannot take one of them away.
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (!keep[i]) {
        RepairedName repaired;
        NameProblem p = repairName(names[i], &Builder::isTaken, &used, enc, &repaired);
        if (p != NameProblem::None) {
          status.code = RC_BAD_FILE;
          status.message = "the name of variable " + std::to_string(i + 1) + " cannot be repaired: " + nameProblemText(p);
          return false;
        }
        warn("variable " + std::to_string(i + 1) + ": the name \"" + names[i] + "\" is not usable; renamed \"" +
             std::string(repaired.view()) + "\"");
        names[i].assign(repaired.view());
        // The folded form has to be stored where it stays put before the index views it. It goes
        // into the local index and not into byLongName, so records are still resolved by the names
        // the file itself uses.
        used.repaired.push_back(folded(names[i]));
        used.index.emplace(used.repaired.back(), i);
      }
      dict.variables[i].name = std::move(names[i]);
    }
    return true;
  }

  // The variable a record names: long name, then short name, without
  // regard to case; -1 when none.
  long findVariable(std::string_view utf8) {
    // Expects decoded text, as both indexes hold folded UTF-8. The long names win, so a name that
    // is the long name of one variable and the short name of another leads to the former.
    foldInto(utf8, scratch);
    const std::size_t* at = byLongName.find(scratch);
    if (at == nullptr) at = byShortName.find(scratch);
    return at != nullptr ? static_cast<long>(*at) : -1;
  }

  // Decodes the names and values of attributes in place and moves them to
  // *out; what() names the owner for a message.
  template <class What>
  bool decodeAttributes(std::vector<Attribute>& in, std::vector<Attribute>* out, What what) {
    // The attribute name is decoded before its values, so a message about a value can quote it
    // readably. *out is assigned only after everything has decoded; a failure leaves it untouched.
    for (Attribute& a : in) {
      if (!texts->decodeInPlace(&a.name, [&] { return what() + " attribute name"; }, &status)) return false;
      for (std::string& v : a.values)
        if (!texts->decodeInPlace(&v, [&] { return what() + " attribute " + a.name; }, &status)) return false;
    }
    *out = std::move(in);
    return true;
  }

  bool attributes() {
    RecordWarnings w;
    const CollectedExtension* file = lastOf(collector, kSubtypeFileAttributes);
    if (file != nullptr) {
      std::vector<Attribute> parsed = parseFileAttributes(file->payload, w);
      if (!decodeAttributes(parsed, &dict.fileAttributes, [] { return std::string("file"); })) return false;
    }
    // One record (the usual case) is merged within itself by the parser;
    // several are merged across.
    std::vector<VariableAttributes> varAttributes;
    // Counted first because a single record can be decoded straight from its payload through
    // views. If the view parser declines it, or if there are several records, the general path
    // with owned strings is taken.
    int records = 0;
    for (const CollectedExtension& e : collector.extensions) records += e.subtype == kSubtypeVariableAttributes;
    if (records == 1) {
      const CollectedExtension* e = lastOf(collector, kSubtypeVariableAttributes);
      AttributeViews views;
      if (parseVariableAttributeViews(e->payload, &views, w)) {
        // Passed on before the early return, which leaves the common reporting further down
        // unreached.
        warnAll(w);
        return variableAttributes(views);
      }
      varAttributes = parseVariableAttributes(e->payload, w);
    } else if (records > 1) {
      VariableAttributesMerger merger;
      for (const CollectedExtension& e : collector.extensions)
        if (e.subtype == kSubtypeVariableAttributes) merger.add(parseVariableAttributes(e.payload, w));
      varAttributes = merger.take();
    }
    warnAll(w);
    for (VariableAttributes& va : varAttributes) {
      std::string name;
      if (!decodeLazy(va.variable, &name, [] { return std::string("variable attributes (7/18): a variable name"); }))
        return false;
      // A record that names an unknown variable costs only that entry and a warning, whereas a
      // text that does not decode ends the whole build.
      long i = findVariable(name);
      if (i < 0) {
        warn("variable attributes (7/18): \"" + name + "\" names no variable; skipped");
        continue;
      }
      Variable& v = dict.variables[static_cast<std::size_t>(i)];
      v.role = va.effectiveRole();
      if (!va.attributes.empty() &&
          !decodeAttributes(va.attributes, &v.attributes, [&] { return "variable " + v.name; }))
        return false;
    }
    return true;
  }

  // The attributes of a record that names each variable once, decoded
  // from the payload straight into the variables.
  bool variableAttributes(const AttributeViews& views) {
    std::string decodedName;
    for (const AttributeViews::Variable& va : views.variables) {
      std::string_view name = va.name;
      if (!texts->unchanged(name)) {
        if (!decodeLazy(name, &decodedName, [] { return std::string("variable attributes (7/18): a variable name"); }))
          return false;
        name = decodedName;
      }
      long i = findVariable(name);
      if (i < 0) {
        warn("variable attributes (7/18): \"" + std::string(name) + "\" names no variable; skipped");
        continue;
      }
      Variable& v = dict.variables[static_cast<std::size_t>(i)];
      // A variable listed without a role is given Input, and this happens even when it has no
      // other attributes.
      v.role = va.role.value_or(VariableRole::Input);
      if (va.attributeCount == 0) continue;
      // Built aside and moved into the variable once all names and values have decoded.
      std::vector<Attribute> attributes(va.attributeCount);
      for (std::size_t k = 0; k < va.attributeCount; ++k) {
        // Attributes and values lie in flat arrays addressed by a first index and a count:
        // firstAttribute 4 with attributeCount 2 means elements 4 and 5, and each of these locates
        // its values in the same manner.
        const AttributeViews::Item& item = views.attributes[va.firstAttribute + k];
        Attribute& a = attributes[k];
        if (!decodeLazy(item.name, &a.name, [&] { return "variable " + v.name + " attribute name"; })) return false;
        a.values.resize(item.valueCount);
        for (std::size_t j = 0; j < item.valueCount; ++j)
          if (!decodeLazy(views.values[item.firstValue + j], &a.values[j],
                          [&] { return "variable " + v.name + " attribute " + a.name; }))
            return false;
      }
      v.attributes = std::move(attributes);
    }
    return true;
  }

  // Applies the long-string labels and then the long-string missing values. It runs after
  // classicValueLabels and baseVariables, so what these records say replaces what was set there.
  bool longStringLabels() {
    RecordWarnings w;
    for (const CollectedExtension& e : collector.extensions) {
      if (e.subtype != kSubtypeLongStringLabels) continue;
      for (const LongStringLabelSet& set : parseLongStringLabels(e.payload, swap, w)) {
        std::string name;
        if (!decode(set.variable, &name, "long-string labels (7/21): a variable name")) return false;
        long i = findVariable(name);
        // The width must match the merged variable exactly, and widths up to 8 are refused, which
        // also shuts out numeric variables with their width of 0.
        if (i < 0 || dict.variables[static_cast<std::size_t>(i)].width <= 8 ||
            dict.variables[static_cast<std::size_t>(i)].width != set.width) {
          warn("long-string labels (7/21): \"" + name + "\" names no string of width " + std::to_string(set.width) +
               "; its labels are skipped");
          continue;
        }
        Variable& v = dict.variables[static_cast<std::size_t>(i)];
        // Drops labels from earlier records, so if two sets name the same variable the later one
        // counts and they are not mixed.
        v.valueLabels.clear();
        // Labels are taken whole, as long as the record gives them.
        for (const LongStringLabel& l : set.labels) {
          ValueLabel out;
          if (!decode(trimBlanks(l.value), &out.text, "long-string labels (7/21): a value of " + v.name) ||
              !decode(l.label, &out.label, "long-string labels (7/21): a label of " + v.name))
            return false;
          v.valueLabels.push_back(std::move(out));
        }
      }
    }
    for (const CollectedExtension& e : collector.extensions) {
      if (e.subtype != kSubtypeLongStringMissing) continue;
      for (const LongStringMissing& m : parseLongStringMissing(e.payload, swap, w)) {
        std::string name;
        if (!decode(m.variable, &name, "long-string missing values (7/22): a variable name")) return false;
        long i = findVariable(name);
        if (i < 0 || dict.variables[static_cast<std::size_t>(i)].width <= 8) {
          warn("long-string missing values (7/22): \"" + name + "\" names no string wider than 8; skipped");
          continue;
        }
        Variable& v = dict.variables[static_cast<std::size_t>(i)];
        // Starts from nothing, so the values already taken from the collector's wideMissing are
        // replaced and not listed twice.
        v.missing = MissingValues();
        for (const std::string& value : m.values) {
          std::string text;
          if (!decode(trimBlanks(value), &text, "long-string missing values (7/22): a value of " + v.name)) return false;
          v.missing.texts.push_back(std::move(text));
        }
      }
    }
    warnAll(w);
    return true;
  }

  // Value labels of numbers and short strings, from the type-3/4 records:
  // the sets are in file order, and a label the set keeps cut is taken
  // whole from the collector.
  bool classicValueLabels() {
    if (ctx.dict.labelSets == nullptr) return true;
    std::unordered_map<std::int32_t, std::size_t> bySlot;
    bySlot.reserve(merged.size());
    // Keyed by the index at which each merged variable begins. A label record that points anywhere
    // else, such as at a later segment of a joined string, finds nothing and is passed over.
    for (std::size_t i = 0; i < merged.size(); ++i) bySlot.emplace(merged[i].dictIndex, i);
    // The two cursors below only move forward, so they rely on these labels being ordered by set
    // and then by pair. With labels for (2,0), (2,5) and (3,1), set 2 starts at the first, waits
    // on the second until pair 5, and set 3 starts at the third.
    const std::vector<CollectedLabel>& whole = collector.longLabels;
    std::size_t first = 0;  // the first whole label of this set or a later one
    std::int32_t number = 0;
    for (const ValueLabelSet* set = ctx.dict.labelSets; set != nullptr; set = set->next) {
      // Sets are numbered from one in list order, including those whose members match no variable,
      // since the collector's labels refer to sets by this number.
      ++number;
      while (first < whole.size() && whole[first].set < number) ++first;
      for (const LabelMember* m = set->members; m != nullptr; m = m->next) {
        auto it = bySlot.find(m->slotIndex);
        if (it == bySlot.end()) continue;
        Variable& v = dict.variables[it->second];
        // The last set that names a variable supplies all its labels.
        v.valueLabels.clear();
        // Starts again for each member, because every variable of the set needs the same labels
        // from the beginning.
        std::size_t w = first;  // whole labels of the set, in the order of their pairs
        for (std::int32_t k = 0; k < set->pairCount; ++k) {
          ValueLabel out;
          // The eight bytes are a double for numeric sets and otherwise a blank-padded text, of
          // which the padding is removed.
          if (set->typeClass == kNumericClass) {
            std::memcpy(&out.number, set->values[k].bytes, 8);
          } else if (!decode(trimBlanks(viewOf(reinterpret_cast<const char*>(set->values[k].bytes), 8)), &out.text,
                             varWhat(it->second, "a labelled value"))) {
            return false;
          }
          std::string_view label = set->labels[k] != nullptr ? set->labels[k] : "";
          while (w < whole.size() && whole[w].set == number && whole[w].pair < k) ++w;
          // The full text replaces the label kept in the set only when the collector has one for
          // this very pair; a pair with neither gets an empty label.
          if (w < whole.size() && whole[w].set == number && whole[w].pair == k) label = whole[w].text;
          if (!decode(label, &out.label, varWhat(it->second, "a value label"))) return false;
          v.valueLabels.push_back(std::move(out));
        }
      }
    }
    return true;
  }

  // Gathers sets from two sources, the text kept in the context and the last record of the newer
  // kind, in that order. It must run after names(), since the variables of a set are listed by
  // their final names.
  bool mrSets() {
    RecordWarnings w;
    std::vector<MrSet> sets;
    if (ctx.aux.multRespDefs != nullptr && ctx.aux.multRespDefs->text != nullptr)
      sets = parseMrSets(viewOf(ctx.aux.multRespDefs->text, static_cast<std::size_t>(ctx.aux.multRespDefs->length)), w);
    const CollectedExtension* newer = lastOf(collector, kSubtypeMrSetsCountedLabels);
    if (newer != nullptr)
      for (MrSet& s : parseMrSets(newer->payload, w)) sets.push_back(std::move(s));
    warnAll(w);
    for (MrSet& s : sets) {
      MrSet out = s;
      // The copy carries over the other properties of the set, while its variables are collected
      // afresh from those that can be found.
      out.variables.clear();
      if (!decode(s.name, &out.name, "multiple-response sets: a set name") ||
          !decode(s.label, &out.label, "multiple-response set " + s.name + ": its label") ||
          !decode(s.countedValue, &out.countedValue, "multiple-response set " + s.name + ": its counted value"))
        return false;
      for (const std::string& n : s.variables) {
        std::string name;
        if (!decode(n, &name, "multiple-response set " + s.name + ": a variable name")) return false;
        foldInto(name, scratch);
        // Sets refer to variables by short name, so only that index is asked; findVariable would
        // let a long name of another variable win.
        const std::size_t* at = byShortName.find(scratch);
        if (at == nullptr) {
          warn("multiple-response set " + out.name + ": \"" + name + "\" names no variable; dropped");
          continue;
        }
        out.variables.push_back(dict.variables[*at].name);
      }
      if (out.variables.empty()) {
        warn("multiple-response set " + out.name + " has no variable left; dropped");
        continue;
      }
      dict.mrSets.push_back(std::move(out));
    }
    return true;
  }

  // The header's count is always handed over; the 64-bit one joins it only when its record is
  // present and parses, and chooseCaseCount decides between them.
  void caseCount() {
    RecordWarnings w;
    CaseCount64 record;
    const CollectedExtension* e = lastOf(collector, kSubtypeCaseCount64);
    const bool have = e != nullptr && parseCaseCount64(payloadOf(*e, swap), &record, w);
    warnAll(w);
    dict.caseCount = chooseCaseCount(have ? &record : nullptr, ctx.header.caseCount);
  }

  bool fileInformation(const char magic[4]) {
    std::string label;
    if (!decode(trimBlanks(ctx.header.idString), &label, "the file label")) return false;
    if (!label.empty()) dict.fileLabel = std::move(label);
    // The time stamp is one run of characters, nine for the date directly followed by eight for
    // the time, taken over without decoding.
    dict.creationDate.assign(ctx.header.timeStamp, 9);
    dict.creationTime.assign(ctx.header.timeStamp + 9, 8);
    const bool fl3 = std::memcmp(magic, "$FL3", 4) == 0;
    const std::int32_t c = ctx.header.compression;
    // Codes other than 0 and 2 are read as byte code, and the next line warns when the code is not
    // 1 either.
    dict.compression = c == 0 ? Compression::None : c == 2 ? Compression::Zlib : Compression::ByteCode;
    if (c != 0 && c != 1 && c != 2) warn("compression code " + std::to_string(c) + " is unknown; read as byte code");
    if (fl3 != (c == 2)) warn("the magic and the compression field disagree; the compression field is followed");
    dict.swapped = swap;
    dict.caseSlots = ctx.dict.caseSize;
    dict.weightVariable = -1;
    // Zero means no weight. Otherwise the index names a slot counted from one and is translated to
    // a position in dict.variables; a string at that slot is not accepted, and the weight stays -1
    // with a warning.
    if (ctx.dict.weightIndex != 0) {
      for (std::size_t i = 0; i < merged.size(); ++i)
        if (merged[i].dictIndex == ctx.dict.weightIndex && merged[i].width == 0)
          dict.weightVariable = static_cast<std::int32_t>(i);
      if (dict.weightVariable < 0) warn("the weight index names no numeric variable; no weight");
    }
    for (const std::string& line : collector.documentLines) {
      // Blank lines are kept as empty strings, so the document keeps its line structure.
      std::string text;
      if (!decode(trimBlanks(line), &text, "a document line")) return false;
      dict.documents.push_back(std::move(text));
    }
    if (ctx.aux.varSets != nullptr && ctx.aux.varSets->text != nullptr) {
      std::string text;
      if (!decode(viewOf(ctx.aux.varSets->text, static_cast<std::size_t>(ctx.aux.varSets->length)), &text,
                  "variable sets (7/5)"))
        return false;
      dict.variableSets = std::move(text);
    }
    const CollectedExtension* product = lastOf(collector, kSubtypeProductInfo);
    if (product != nullptr) {
      RecordWarnings w;
      std::string raw = parseProductInfo(payloadOf(*product, swap), w);
      warnAll(w);
      std::string text;
      if (!decode(raw, &text, "product information (7/10)")) return false;
      dict.productInfo = std::move(text);
    }
    for (const std::string& s : collector.warnings) warn(s);
    return true;
  }

  bool run(const char magic[4]) {
    (void)kSubtypeIntInfo;
    // The order matters: texts exists only after this step, names() needs the short names from
    // baseVariables, findVariable needs the indexes from names(), and the long-string records must
    // come after the classic labels. On false the reason is in status and the dictionary is left
    // partly filled.
    if (!chooseTheEncoding()) return false;
    rawVariables();
    mergeVeryLongStrings();
    if (!baseVariables()) return false;
    displayParameters();
    if (!names()) return false;
    if (!attributes()) return false;
    if (!classicValueLabels()) return false;
    if (!longStringLabels()) return false;
    if (!mrSets()) return false;
    caseCount();
    return fileInformation(magic);
  }
};

}  // namespace

// Tells whether the low end of a missing range stands for "no lower limit". Besides -DBL_MAX and
// its neighbour towards zero, the file's own lowest value is accepted, but only if finite and
// below -1e300: if the file declared -5 as its lowest, a range from -5 would still start at -5.
bool meansLowest(double low, const double* fileLowest) noexcept {
  if (low == -DBL_MAX || low == std::nextafter(-DBL_MAX, 0.0)) return true;
  return fileLowest != nullptr && low == *fileLowest && std::isfinite(low) && low < -1e300;
}

// Fills *out and, on success only, sets *encoding. After a failure *out may hold part of the
// dictionary and warnings, so the returned status has to be looked at first. Of exceptions only
// std::bad_alloc is turned into a status; others pass through to the caller.
Status buildDictionary(const FileContext& ctx, const ExtensionCollector& collector, const ReadOptions& options,
                       const char magic[4], FileDictionary* out, const EncodingInfo** encoding) {
  Builder b{ctx, collector, options, *out, ctx.header.swapBytes != 0, Status(), nullptr, nullptr, {}, {}, {}, {}, {}, {}, {}, {}, {}};
  try {
    if (!b.run(magic)) return b.status;
  } catch (const std::bad_alloc&) {
    return Status{RC_OUT_OF_MEMORY, "out of memory while building the dictionary"};
  }
  *encoding = b.encoding;
  return Status();
}

}  // namespace modern
}  // namespace kova

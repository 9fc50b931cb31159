// Value-label records.
//
// Type 3, the pairs of one set (all integers 32-bit, file byte order):
//   record type 3 | pair count n | n pairs
// A pair, layout codes 2 and 3:
//   value   8 bytes: a double (numeric set) or 8 blank-padded characters
//   L       1 byte, unsigned: number of label characters
//   label   L characters, no terminator
//   padding blanks, so that L byte + label + padding fill a multiple of 8
// so every pair starts at a multiple of 8 bytes from the first pair. A pair,
// layout code 1 (read only): 8 value bytes and a 20-character blank-padded
// label field.
//
// Type 4, the variables of the preceding type-3 record:
//   record type 4 | variable count m | m case-slot indexes (1-based)
// The type class of a set is not stored; it is that of the variable whose
// first slot is the first listed index.
#include "records/value_label_records.h"

#include <cstring>

#include "dictionary/value_labels.h"
#include "core/byte_order.h"
#include "core/record_io.h"
#include "core/file_context.h"
#include "kovaio16.h"
#include "platform/memory.h"
#include "records/extension_collector.h"

namespace kova {
namespace {

// The stream a set is read from, its byte order and layout code, and the
// dictionary the set joins.
struct LabelInput {
  File& in;
  bool swap;
  std::int32_t layoutCode;
  Dictionary& dict;
  ExtensionCollector* collector;  // null for the classic open
  std::int32_t setNumber;         // of the set being read, for the collector
};

constexpr std::size_t kOldLabelField = 20;  // layout code 1
constexpr char kBlanks[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

// Blanks after the length byte and L label characters up to a multiple of 8.
std::size_t labelPadding(std::size_t L) noexcept { return (L + 1) % 8 == 0 ? 0 : 8 - (L + 1) % 8; }

bool writeSet(File& f, const ValueLabelSet& set) noexcept {
  if (!writeInt32(f, kRecordValueLabels)) return false;
  if (set.pairCount <= 0) return false;  // a record without pairs cannot be written
  if (!writeInt32(f, set.pairCount)) return false;
  for (std::int32_t i = 0; i < set.pairCount; ++i) {
    const unsigned char* value = set.values[i].bytes;
    if (set.typeClass == kNumericClass) {
      if (!f.write(value, 8)) return false;
    } else {
      std::size_t n = strnlen(reinterpret_cast<const char*>(value), 8);
      if (!f.write(value, n) || !f.write(kBlanks, 8 - n)) return false;
    }
    const std::size_t L = std::strlen(set.labels[i]);
    if (L == 0 || L > 255) return false;
    const unsigned char len = static_cast<unsigned char>(L);
    if (!f.write(&len, 1) || !f.write(set.labels[i], L) || !f.write(kBlanks, labelPadding(L))) return false;
  }
  std::int32_t members = 0;
  for (const LabelMember* m = set.members; m != nullptr; m = m->next) ++members;
  if (!writeInt32(f, kRecordLabelVariables) || !writeInt32(f, members)) return false;
  for (const LabelMember* m = set.members; m != nullptr; m = m->next)
    if (!writeInt32(f, m->slotIndex)) return false;
  return true;
}

// Reads the label of pair `pair` into *out (its first 60 bytes); with a
// collector a longer label is also kept whole there.
std::int16_t readLabel(LabelInput& ctx, std::int32_t pair, char** out) noexcept {
  if (ctx.layoutCode < 2) {
    char* label = static_cast<char*>(allocBlock(kOldLabelField + 1));
    if (label == nullptr) return RC_OUT_OF_MEMORY;
    *out = label;
    if (!ctx.in.readExact(label, kOldLabelField)) return RC_BAD_FILE;
    std::size_t n = kOldLabelField;
    while (n > 0 && label[n - 1] == ' ') --n;
    label[n] = '\0';
    return RC_OK;
  }
  unsigned char lenByte;
  if (!ctx.in.readExact(&lenByte, 1)) return RC_BAD_FILE;
  const std::size_t L = lenByte;
  const std::size_t kept = L < static_cast<std::size_t>(kMaxValueLabel) ? L : kMaxValueLabel;
  char* label = static_cast<char*>(allocBlock(kept + 1));
  if (label == nullptr) return RC_OUT_OF_MEMORY;
  *out = label;
  if (!ctx.in.readExact(label, kept)) return RC_BAD_FILE;
  label[kept] = '\0';
  // The characters beyond 60 and the padding are read, not sought past, so
  // that a file ending inside them is recognised as short.
  char skipped[255 + 8];
  if (!ctx.in.readExact(skipped, L - kept + labelPadding(L))) return RC_BAD_FILE;
  if (ctx.collector != nullptr && L > kept) {
    try {
      CollectedLabel whole;
      whole.set = ctx.setNumber;
      whole.pair = pair;
      whole.text.reserve(L);
      whole.text.append(label, kept).append(skipped, L - kept);
      ctx.collector->longLabels.push_back(std::move(whole));
    } catch (...) {
      return RC_OUT_OF_MEMORY;
    }
  }
  return RC_OK;
}

// The variable whose first slot is index, or null.
const VarEntry* varStartingAt(const LabelInput& ctx, const LabelSetReader* reader, std::int32_t index) noexcept {
  if (reader != nullptr) {
    if (index < 1 || index > reader->slots) return nullptr;
    return reader->slotVars[index - 1];
  }
  for (const VarEntry* v = ctx.dict.vars.firstVar; v != nullptr; v = v->next)
    if (v->slotIndex == index) return v;
  return nullptr;
}

// Whether the set being read has listed the variable starting at index
// already (index is one). With a reader, marks it as listed.
bool listedBefore(const ValueLabelSet& set, LabelSetReader* reader, std::int32_t index) noexcept {
  if (reader != nullptr) {
    std::int32_t& mark = reader->listedBy[index - 1];
    if (mark == reader->sets) return true;
    mark = reader->sets;
    return false;
  }
  for (const LabelMember* m = set.members; m != nullptr; m = m->next)
    if (m->slotIndex == index) return true;
  return false;
}

// Makes the reader's tables at its first set.
std::int16_t prepareReader(LabelInput& ctx, LabelSetReader& reader) noexcept {
  if (reader.tail == nullptr) {
    reader.tail = &ctx.dict.labelSets;
    while (*reader.tail != nullptr) reader.tail = &(*reader.tail)->next;
  }
  if (reader.slotVars != nullptr) return RC_OK;
  const std::int32_t slots = slotsInUse(ctx.dict.vars);
  const std::size_t n = slots > 0 ? static_cast<std::size_t>(slots) : 0;
  const VarEntry** vars = static_cast<const VarEntry**>(allocZeroed(n * sizeof(VarEntry*)));
  std::int32_t* listed = static_cast<std::int32_t*>(allocZeroed(n * sizeof(std::int32_t)));
  if (vars == nullptr || listed == nullptr || n * sizeof(VarEntry*) > kMaxBlock) {
    freeBlock(vars);
    freeBlock(listed);
    return RC_OUT_OF_MEMORY;
  }
  for (const VarEntry* v = ctx.dict.vars.firstVar; v != nullptr; v = v->next)
    if (v->slotIndex >= 1 && v->slotIndex <= slots && vars[v->slotIndex - 1] == nullptr) vars[v->slotIndex - 1] = v;
  reader.slotVars = vars;
  reader.listedBy = listed;
  reader.slots = slots;
  return RC_OK;
}

// Reads the type-3 body and its type-4 record into set; *first is the
// variable of the first listed index.
std::int16_t readSet(LabelInput& ctx, LabelSetReader* reader, ValueLabelSet& set, const VarEntry** first) noexcept {
  std::int32_t n;
  if (!readInt32(ctx.in, ctx.swap, &n)) return RC_BAD_FILE;
  if (n < 0 || static_cast<std::int64_t>(n) * 13 > static_cast<std::int64_t>(kMaxBlock)) return RC_BAD_FILE;
  if (n > 0 && pairsFitOneBlock(n)) {
    const std::size_t offset = labelsOffset(n);
    unsigned char* block = static_cast<unsigned char*>(allocBlock(offset + static_cast<std::size_t>(n) * sizeof(char*)));
    if (block == nullptr) return RC_OUT_OF_MEMORY;
    set.values = reinterpret_cast<LabelValue*>(block);
    set.labels = reinterpret_cast<char**>(block + offset);
    set.labelsInValues = 1;
    std::memset(set.labels, 0, static_cast<std::size_t>(n) * sizeof(char*));
    set.pairCount = n;
  } else if (n > 0) {
    set.values = allocArray<LabelValue>(static_cast<std::size_t>(n));
    set.labels = static_cast<char**>(allocZeroed(static_cast<std::size_t>(n) * sizeof(char*)));
    if (set.values == nullptr || set.labels == nullptr) return RC_OUT_OF_MEMORY;
    set.pairCount = n;
  }
  for (std::int32_t i = 0; i < n; ++i) {
    if (!ctx.in.readExact(set.values[i].bytes, 8)) return RC_BAD_FILE;
    set.values[i].bytes[8] = 0;
    std::int16_t rc = readLabel(ctx, i, &set.labels[i]);
    if (rc != RC_OK) return rc;
  }
  std::int32_t type, m;
  if (!readInt32(ctx.in, ctx.swap, &type) || type != kRecordLabelVariables) return RC_BAD_FILE;
  if (!readInt32(ctx.in, ctx.swap, &m) || m <= 0) return RC_BAD_FILE;
  LabelMember** tail = &set.members;
  for (std::int32_t i = 0; i < m; ++i) {
    std::int32_t index;
    if (!readInt32(ctx.in, ctx.swap, &index)) return RC_BAD_FILE;
    if (i == 0) {
      *first = varStartingAt(ctx, reader, index);
      if (*first == nullptr) continue;  // refused once the list is read
    } else if (varStartingAt(ctx, reader, index) == nullptr) {
      continue;
    }
    if (listedBefore(set, reader, index)) continue;
    LabelMember* member = set.members == nullptr ? &set.firstMember : create<LabelMember>();
    if (member == nullptr) return RC_OUT_OF_MEMORY;
    member->slotIndex = index;
    *tail = member;
    tail = &member->next;
  }
  return *first != nullptr ? RC_OK : RC_BAD_FILE;
}

}  // namespace

std::int16_t writeValueLabelRecords(File& out, const Dictionary& dict) noexcept {
  for (const ValueLabelSet* set = dict.labelSets; set != nullptr; set = set->next)
    if (!writeSet(out, *set)) return RC_WRITE_FAILED;
  return RC_OK;
}

LabelSetReader::~LabelSetReader() {
  freeBlock(slotVars);
  freeBlock(listedBy);
}

std::int16_t readValueLabelSet(File& in, bool swap, std::int32_t layoutCode, Dictionary& dict,
                               LabelSetReader* reader, ExtensionCollector* collector) noexcept {
  LabelInput ctx{in, swap, layoutCode, dict, collector, 1};
  if (reader != nullptr) {
    std::int16_t rc = prepareReader(ctx, *reader);
    if (rc != RC_OK) return rc;
    ctx.setNumber = ++reader->sets;
  }
  ValueLabelSet* set = create<ValueLabelSet>();
  if (set == nullptr) return RC_OUT_OF_MEMORY;
  const VarEntry* first = nullptr;
  std::int16_t rc = readSet(ctx, reader, *set, &first);
  if (rc != RC_OK) {
    releaseLabelSet(set);
    return rc;
  }
  set->typeClass = typeClassOf(*first);
  if (set->typeClass == kNumericClass && ctx.swap)
    for (std::int32_t i = 0; i < set->pairCount; ++i) swap64InPlace(set->values[i].bytes);
  if (reader != nullptr) {
    *reader->tail = set;
    reader->tail = &set->next;
  } else {
    ValueLabelSet** link = &ctx.dict.labelSets;
    while (*link != nullptr) link = &(*link)->next;
    *link = set;
  }
  return RC_OK;
}

}  // namespace kova

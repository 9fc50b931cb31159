// The value-label setters: one pair for one variable (edits the pending
// list), and many pairs for many variables (replaces their labels with one
// shared set).
#include <cstring>

#include "dictionary/value_labels.h"
#include "dictionary/var_names.h"
#include "core/file_context.h"
#include "kovaio16.h"
#include "platform/memory.h"

namespace kova {
namespace {

void discardPending(Dictionary& dict) noexcept {
  releasePendingLabels(dict.pendingLabels);
  dict.pendingLabels = nullptr;
}

// Gives the dictionary a pending list for var: merges another variable's
// list first, then creates the list and loads the variable's labels.
// *fresh tells whether the variable had no labels to load (so that a later
// failure of this call may discard the list again).
std::int16_t startPending(Dictionary& dict, const VarEntry& var, const char* normName, std::int32_t typeClass,
                          bool* fresh) noexcept {
  if (dict.pendingLabels != nullptr) {
    std::int16_t rc = mergePendingLabels(dict);
    if (rc != RC_OK && rc != RC_W_NO_VALUE_LABELS) return rc;
  }
  PendingValueLabels* pending = createPendingLabels(normName, typeClass);
  if (pending == nullptr) return RC_OUT_OF_MEMORY;
  dict.pendingLabels = pending;
  std::int16_t rc = loadVariableLabels(dict, var.slotIndex, typeClass);
  if (rc == RC_OUT_OF_MEMORY) {
    discardPending(dict);
    return rc;
  }
  *fresh = rc == RC_W_NO_VALUE_LABELS;
  return RC_OK;
}

// Sets value/label in the pending list; an equal value gets the new label
// (and the value as given, so -0 replaces 0). A new value beyond
// kMaxLabelPairs is refused with RC_OUT_OF_MEMORY, the list unchanged: no set
// could hold it. With discardOnFailure an allocation failure discards the
// whole list.
std::int16_t insertPending(Dictionary& dict, const LabelValue& value, const char* label,
                           bool discardOnFailure) noexcept {
  PendingValueLabels& pending = *dict.pendingLabels;
  bool cut = false;
  char* copy = copyLabel(label, &cut);
  if (copy == nullptr) {
    if (discardOnFailure) discardPending(dict);
    return RC_OUT_OF_MEMORY;
  }
  const std::int32_t pos = findPendingValue(pending, value);
  if (pos >= 0) {
    freeBlock(pending.labels[pos]);
    pending.labels[pos] = copy;
    pending.values[pos] = value;
  } else {
    if (pending.count >= kMaxLabelPairs) {
      freeBlock(copy);
      return RC_OUT_OF_MEMORY;
    }
    if (!reservePending(pending, pending.count + 1)) {
      freeBlock(copy);
      if (discardOnFailure) discardPending(dict);
      return RC_OUT_OF_MEMORY;
    }
    appendPending(pending, value, copy);
  }
  return cut ? RC_W_VALUE_LABEL_TRUNCATED : RC_OK;
}

}  // namespace

std::int16_t setNumericLabel(Dictionary& dict, const char* name, double value, const char* label) noexcept {
  char norm[9];
  std::int16_t rc = normalizeVarName(name, norm);
  if (rc != RC_OK) return rc;
  bool fresh = false;
  PendingValueLabels* pending = dict.pendingLabels;
  if (pending != nullptr && std::strcmp(pending->variableName, norm) == 0) {
    if (pending->typeClass != kNumericClass) return RC_NEEDS_NUMERIC;
  } else {
    const VarEntry* var = findVar(dict.vars, norm);
    if (var == nullptr) return RC_NO_SUCH_VARIABLE;
    if (var->varType != 0) return RC_NEEDS_NUMERIC;
    rc = startPending(dict, *var, norm, kNumericClass, &fresh);
    if (rc != RC_OK) return rc;
  }
  LabelValue v = {};
  std::memcpy(v.bytes, &value, 8);
  return insertPending(dict, v, label, fresh);
}

std::int16_t setStringLabel(Dictionary& dict, const char* name, const char* value, const char* label) noexcept {
  char norm[9];
  std::int16_t rc = normalizeVarName(name, norm);
  if (rc != RC_OK) return rc;
  const VarEntry* var = findVar(dict.vars, norm);
  if (var == nullptr) return RC_NO_SUCH_VARIABLE;
  if (var->varType == 0) return RC_NEEDS_STRING;
  if (var->varType > kMaxLabelledWidth) return RC_NEEDS_SHORT_STRING;
  LabelValue v;
  rc = normalizeStringValue(value, var->varType, v);
  if (rc != RC_OK) return rc;
  bool fresh = false;
  PendingValueLabels* pending = dict.pendingLabels;
  if (pending != nullptr && std::strcmp(pending->variableName, norm) == 0) {
    if (pending->typeClass == kNumericClass) return RC_NEEDS_STRING;
  } else {
    rc = startPending(dict, *var, norm, kStringClass, &fresh);
    if (rc != RC_OK) return rc;
  }
  return insertPending(dict, v, label, fresh);
}

namespace {

// The parts of a multi-pair call that differ between the two classes.
struct ManyLabelsCall {
  std::int32_t typeClass;
  const double* numbers;       // numeric call
  const char* const* texts;    // string call
};

// The value i of a call, normalised (string values against width).
std::int16_t callValue(const ManyLabelsCall& call, std::int32_t i, int width, LabelValue& out) noexcept {
  if (call.typeClass == kNumericClass) {
    std::memcpy(out.bytes, &call.numbers[i], 8);
    out.bytes[8] = 0;
    return RC_OK;
  }
  return normalizeStringValue(call.texts[i], width, out);
}

void releaseMembers(LabelMember* m) noexcept {
  while (m != nullptr) {
    LabelMember* next = m->next;
    destroy(m);
    m = next;
  }
}

// Working storage of a multi-pair call; whatever is still held at the end is
// released.
struct ManyLabelsWork {
  std::int32_t* slots = nullptr;
  ValueLabelSet* set = nullptr;  // the new set being built (owns values and labels)
  LabelMember* members = nullptr;
  ~ManyLabelsWork() {
    freeBlock(slots);
    releaseLabelSet(set);
    releaseMembers(members);
  }
};

bool setEqualsSorted(const ValueLabelSet& a, const ValueLabelSet& b) noexcept {
  if (a.pairCount != b.pairCount) return false;
  for (std::int32_t i = 0; i < a.pairCount; ++i) {
    if (std::memcmp(a.values[i].bytes, b.values[i].bytes, 8) != 0) return false;
    if (std::strcmp(a.labels[i], b.labels[i]) != 0) return false;
  }
  return true;
}

// Every allocation of the call is made before any variable is detached, so a
// failed call leaves every variable with the labels it had.
std::int16_t setManyLabels(Dictionary& dict, const char* const* names, std::int16_t varCount,
                           const ManyLabelsCall& call, const char* const* labels, std::int16_t pairCount) noexcept {
  if (varCount < 1) return RC_EMPTY_VAR_LIST;
  if (pairCount < 1) return RC_W_NO_VALUE_LABELS;
  if (varCount > kMaxLabelVars || pairCount > kMaxLabelPairs) return RC_OUT_OF_MEMORY;
  const std::size_t nVars = static_cast<std::size_t>(varCount);
  const std::size_t nPairs = static_cast<std::size_t>(pairCount);

  ManyLabelsWork work;
  work.slots = allocArray<std::int32_t>(nVars);
  work.set = create<ValueLabelSet>();
  if (work.slots == nullptr || work.set == nullptr) return RC_OUT_OF_MEMORY;
  ValueLabelSet& set = *work.set;
  set.typeClass = call.typeClass;
  set.values = allocArray<LabelValue>(nPairs);
  set.labels = static_cast<char**>(allocZeroed(nPairs * sizeof(char*)));
  if (set.values == nullptr || set.labels == nullptr) return RC_OUT_OF_MEMORY;
  set.pairCount = pairCount;

  int width = kMaxLabelledWidth;  // narrowest listed string variable
  for (std::size_t i = 0; i < nVars; ++i) {
    VarEntry* var = nullptr;
    std::int16_t rc = lookupVar(dict.vars, names[i], &var);
    if (rc != RC_OK) return rc;
    if (call.typeClass == kNumericClass) {
      if (var->varType != 0) return RC_NEEDS_NUMERIC;
    } else {
      if (var->varType == 0) return RC_NEEDS_STRING;
      if (var->varType > kMaxLabelledWidth) return RC_NEEDS_SHORT_STRING;
      if (var->varType < width) width = var->varType;
    }
    work.slots[i] = var->slotIndex;
  }

  std::int16_t rc = mergePendingLabels(dict);
  if (rc != RC_OK && rc != RC_W_NO_VALUE_LABELS) return rc;

  for (std::int32_t i = 0; i < pairCount; ++i) {
    rc = callValue(call, i, width, set.values[i]);
    if (rc != RC_OK) return rc;
  }
  sortLabelValues(set.values, pairCount, call.typeClass);
  for (std::int32_t i = 1; i < pairCount; ++i)
    if (std::memcmp(set.values[i - 1].bytes, set.values[i].bytes, 8) == 0) return RC_LABEL_VALUE_REPEATED;

  bool cut = false;
  for (std::int32_t i = 0; i < pairCount; ++i) {
    LabelValue v;
    callValue(call, i, width, v);  // succeeded above
    std::int32_t pos = 0;
    while (std::memcmp(set.values[pos].bytes, v.bytes, 8) != 0) ++pos;
    // A NaN orders against nothing, so the sort need not have put its copies
    // side by side: a position that already has its label is a repeat.
    if (set.labels[pos] != nullptr) return RC_LABEL_VALUE_REPEATED;
    bool thisCut = false;
    set.labels[pos] = copyLabel(labels[i], &thisCut);
    if (set.labels[pos] == nullptr) return RC_OUT_OF_MEMORY;
    cut = cut || thisCut;
  }

  // One member node per distinct variable: a variable named twice joins once.
  // Slots of a write-mode dictionary are 1..8188, marked in a bit set.
  std::uint64_t seenSlots[(kMaxCaseSlots + 64) / 64] = {};
  LabelMember** tail = &work.members;
  for (std::size_t i = 0; i < nVars; ++i) {
    const std::int32_t slot = work.slots[i];
    bool seen = false;
    if (slot >= 0 && slot <= kMaxCaseSlots) {
      std::uint64_t& word = seenSlots[slot / 64];
      const std::uint64_t bit = std::uint64_t{1} << (slot % 64);
      seen = (word & bit) != 0;
      word |= bit;
    } else {
      for (std::size_t j = 0; j < i && !seen; ++j) seen = work.slots[j] == slot;
    }
    if (seen) continue;
    LabelMember* m = create<LabelMember>();
    if (m == nullptr) return RC_OUT_OF_MEMORY;
    m->slotIndex = work.slots[i];
    *tail = m;
    tail = &m->next;
  }

  // From here on nothing can fail.
  for (std::size_t i = 0; i < nVars; ++i) detachVariable(dict, work.slots[i], call.typeClass);
  ValueLabelSet* equal = nullptr;
  for (ValueLabelSet* s = dict.labelSets; s != nullptr && equal == nullptr; s = s->next)
    if (sameTypeClass(s->typeClass, call.typeClass) && setEqualsSorted(*s, set)) equal = s;
  ValueLabelSet* target = equal;
  if (target == nullptr) {
    target = work.set;
    work.set = nullptr;
    ValueLabelSet** link = &dict.labelSets;
    while (*link != nullptr) link = &(*link)->next;
    *link = target;
  }
  LabelMember** link = &target->members;
  while (*link != nullptr) link = &(*link)->next;
  *link = work.members;
  work.members = nullptr;
  return cut ? RC_W_VALUE_LABEL_TRUNCATED : RC_OK;
}

}  // namespace

std::int16_t setNumericLabels(Dictionary& dict, const char* const* names, std::int16_t varCount,
                              const double* values, const char* const* labels, std::int16_t pairCount) noexcept {
  return setManyLabels(dict, names, varCount, ManyLabelsCall{kNumericClass, values, nullptr}, labels, pairCount);
}

std::int16_t setStringLabels(Dictionary& dict, const char* const* names, std::int16_t varCount,
                             const char* const* values, const char* const* labels, std::int16_t pairCount) noexcept {
  return setManyLabels(dict, names, varCount, ManyLabelsCall{kStringClass, nullptr, values}, labels, pairCount);
}

}  // namespace kova

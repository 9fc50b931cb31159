// The value-label queries: the label of one value, or all pairs of a
// variable as arrays the caller owns. They read the sets only; pending labels
// are not visible until they are merged.
#include <cstring>

#include "dictionary/value_labels.h"
#include "dictionary/var_names.h"
#include "core/byte_order.h"
#include "core/file_context.h"
#include "kovaio16.h"
#include "platform/memory.h"

namespace kova {
namespace {

// Searches every set of the class that lists the variable, in list order,
// for the first pair whose value matches; copies at most bufferLength - 1
// characters of its label.
template <class Match>
std::int16_t searchLabel(const Dictionary& dict, const VarEntry& var, std::int32_t typeClass, Match match,
                         char* buffer, std::int16_t bufferLength, std::int16_t* copied) noexcept {
  // Separates the two ways of finding nothing: the variable has label sets but none with this
  // value, or no set lists it at all.
  bool hasLabels = false;
  for (const ValueLabelSet* set = dict.labelSets; set != nullptr; set = set->next) {
    if (!sameTypeClass(set->typeClass, typeClass)) continue;
    bool member = false;
    for (const LabelMember* m = set->members; m != nullptr && !member; m = m->next)
      member = m->slotIndex == var.slotIndex;
    // The slot index is what ties a set to a variable, so names play no part in the search.
    if (!member) continue;
    hasLabels = true;
    for (std::int32_t i = 0; i < set->pairCount; ++i) {
      // When no pair of this set matches, the outer loop goes on, so a later set that lists the
      // same variable can still answer.
      if (!match(set->values[i])) continue;
      std::size_t n = std::strlen(set->labels[i]);
      // One place is held back for the terminator: a bufferLength of 5 gives room for 4
      // characters, so "a twelve chr" is cut to "a tw". Zero or a negative length gives no room
      // instead of wrapping to a huge size.
      std::size_t room = bufferLength > 0 ? static_cast<std::size_t>(bufferLength - 1) : 0;
      if (n > room) n = room;
      // Copies no terminator. The caller has to clear the buffer beforehand or end the text itself
      // at *copied.
      std::memcpy(buffer, set->labels[i], n);
      *copied = static_cast<std::int16_t>(n);
      return RC_OK;
    }
  }
  return hasLabels ? RC_W_NO_LABEL : RC_W_NO_VALUE_LABELS;
}

// Looks up a string variable that may carry labels.
std::int16_t shortStringVar(const Dictionary& dict, const char* name, VarEntry** var) noexcept {
  // A numeric variable and one that is too wide are told apart, so the caller can report which
  // rule was broken. *var is set by the lookup even when the type is then refused.
  std::int16_t rc = lookupVar(dict.vars, name, var);
  if (rc != RC_OK) return rc;
  if ((*var)->varType == 0) return RC_NEEDS_STRING;
  if ((*var)->varType > kMaxLabelledWidth) return RC_NEEDS_SHORT_STRING;
  return RC_OK;
}

// Frees the first n texts and then the array itself, so the array must not be used afterwards.
void releaseTexts(char** texts, std::int32_t n) noexcept {
  if (texts == nullptr) return;
  for (std::int32_t i = 0; i < n; ++i) freeBlock(texts[i]);
  freeBlock(texts);
}

// Copies the labels of a set into a new array of new texts; null on failure
// (nothing is left allocated).
char** copyLabels(const ValueLabelSet& set) noexcept {
  // The callers return early for a set without pairs, so null here means only that memory ran out.
  const std::size_t n = static_cast<std::size_t>(set.pairCount);
  char** out = static_cast<char**>(allocZeroed(n * sizeof(char*)));
  if (out == nullptr) return nullptr;
  for (std::int32_t i = 0; i < set.pairCount; ++i) {
    out[i] = copyText(set.labels[i]);
    if (out[i] == nullptr) {
      // Only the texts before index i exist, so i is the number to release.
      releaseTexts(out, i);
      return nullptr;
    }
  }
  return out;
}

}  // namespace

std::int16_t queryNumericLabel(const Dictionary& dict, const char* name, double value, char* buffer,
                               std::int16_t bufferLength, std::int16_t* copied) noexcept {
  VarEntry* var = nullptr;
  std::int16_t rc = lookupVar(dict.vars, name, &var);
  if (rc != RC_OK) return rc;
  if (var->varType != 0) return RC_NEEDS_NUMERIC;
  auto match = [value](const LabelValue& v) {
    double d;
    // The stored value is eight raw bytes; memcpy reads them as a double without aliasing or
    // alignment trouble.
    std::memcpy(&d, v.bytes, 8);
    // Compares as numbers, not bytes: 0.0 also finds a label stored for -0.0, and a NaN matches
    // nothing.
    return d == value;
  };
  return searchLabel(dict, *var, kNumericClass, match, buffer, bufferLength, copied);
}

std::int16_t queryStringLabel(const Dictionary& dict, const char* name, const char* value, char* buffer,
                              std::int16_t bufferLength, std::int16_t* copied) noexcept {
  VarEntry* var = nullptr;
  std::int16_t rc = shortStringVar(dict, name, &var);
  if (rc != RC_OK) return rc;
  LabelValue wanted;
  // Brings the value to the form the sets store: for a variable of width 3, "AB" and "AB " become
  // the same bytes. A value that is too long ends the query here.
  rc = normalizeStringValue(value, var->varType, wanted);
  if (rc != RC_OK) return rc;
  // Compares the full 8 bytes whatever the width, so both sides need the same fill behind a
  // shorter value.
  auto match = [&wanted](const LabelValue& v) { return std::memcmp(v.bytes, wanted.bytes, 8) == 0; };
  return searchLabel(dict, *var, kStringClass, match, buffer, bufferLength, copied);
}

std::int16_t queryNumericLabels(const Dictionary& dict, const char* name, double** values, char*** labels,
                                std::int16_t* count) noexcept {
  VarEntry* var = nullptr;
  std::int16_t rc = lookupVar(dict.vars, name, &var);
  if (rc != RC_OK) return rc;
  if (var->varType != 0) return RC_NEEDS_NUMERIC;
  // Works on a single set, unlike the query for one value, which goes on to further sets.
  const ValueLabelSet* set = findLabelSet(dict.labelSets, var->slotIndex, kNumericClass);
  if (set == nullptr) return RC_W_NO_VALUE_LABELS;
  // Returns with the outputs unwritten, so the caller must have set them to null and 0 before.
  if (set->pairCount == 0) return RC_OK;  // a set read from a file without pairs
  const std::size_t n = static_cast<std::size_t>(set->pairCount);
  // Checked before the size is computed, so n * 8 cannot exceed the largest block.
  if (n > kMaxBlock / 8) return RC_OUT_OF_MEMORY;
  double* outValues = allocArray<double>(n);
  // Labels are copied only once the values have their block. A null outLabels therefore stands for
  // either failure, and one test covers both.
  char** outLabels = outValues != nullptr ? copyLabels(*set) : nullptr;
  if (outLabels == nullptr) {
    freeBlock(outValues);
    return RC_OUT_OF_MEMORY;
  }
  // No step after this point can fail. The caller's pointers are set only now, so a failed call
  // never hands out half a result.
  for (std::size_t i = 0; i < n; ++i) std::memcpy(&outValues[i], set->values[i].bytes, 8);
  *values = outValues;
  *labels = outLabels;
  *count = static_cast<std::int16_t>(n);
  return RC_OK;
}

std::int16_t queryStringLabels(const Dictionary& dict, const char* name, char*** values, char*** labels,
                               std::int16_t* count) noexcept {
  VarEntry* var = nullptr;
  std::int16_t rc = shortStringVar(dict, name, &var);
  if (rc != RC_OK) return rc;
  const ValueLabelSet* set = findLabelSet(dict.labelSets, var->slotIndex, kStringClass);
  if (set == nullptr) return RC_W_NO_VALUE_LABELS;
  if (set->pairCount == 0) return RC_OK;
  const std::size_t n = static_cast<std::size_t>(set->pairCount);
  if (n > kMaxBlock / sizeof(char*)) return RC_OUT_OF_MEMORY;
  const int width = var->varType;
  // Zeroed so that entries not reached yet are null if a later allocation fails.
  char** outValues = static_cast<char**>(allocZeroed(n * sizeof(char*)));
  char** outLabels = nullptr;
  bool ok = outValues != nullptr;
  for (std::size_t i = 0; ok && i < n; ++i) {
    // One byte more than the width for the terminator: a variable of width 3 gets 4 bytes, such as
    // "AB " and its end.
    outValues[i] = static_cast<char*>(allocBlock(static_cast<std::size_t>(width) + 1));
    ok = outValues[i] != nullptr;
    if (ok) copyPadded(outValues[i], reinterpret_cast<const char*>(set->values[i].bytes), width);
  }
  if (ok) outLabels = copyLabels(*set);
  // Still null if a value failed or copyLabels did, so both cases end here.
  if (outLabels == nullptr) {
    // Passes the full n even when the loop stopped early; the entries behind the failure are the
    // nulls from allocZeroed.
    releaseTexts(outValues, static_cast<std::int32_t>(n));
    return RC_OUT_OF_MEMORY;
  }
  *values = outValues;
  *labels = outLabels;
  *count = static_cast<std::int16_t>(n);
  return RC_OK;
}

}  // namespace kova

// The value-label store: shared ValueLabelSets and the pending list edited by
// the single-pair setters.
//
// Variables whose labels are identical share one set; a set names its
// variables by case-slot index (VarEntry::slotIndex). A variable belongs to at
// most one set of its type class, and every set has at least one member.
//
// The single-pair setters never touch a set: they copy the variable's labels
// into the pending list and edit the copy. mergePendingLabels folds the copy
// back (detaching the variable from its old set, discarding that set when it
// loses its last member, and joining an equal set or appending a new one at
// the end of the list). The merge runs when another variable is addressed,
// when a multi-pair setter runs, and at the commit.
//
// Limits: no block exceeds kMaxBlock (65504 bytes, platform/memory.h). A set
// holds at most 5038 pairs, the pairs of one set having been sized to fit one
// block at 13 bytes a pair (13 * 5038 <= 65504); today its values (9 bytes
// each) and label pointers (8 bytes each) take a block apiece, which the
// limit keeps within kMaxBlock too. The pending list holds no more: the
// single-pair setters refuse a new value beyond 5038 with RC_OUT_OF_MEMORY
// when it is set, instead of the merge refusing the whole list later. A multi-pair call names at most 8188 variables
// (8 * variables <= 65504).
#ifndef KOVA_DICTIONARY_VALUE_LABELS_H
#define KOVA_DICTIONARY_VALUE_LABELS_H

#include <cstddef>
#include <cstdint>

#include "platform/memory.h"

namespace kova {

struct Dictionary;
struct VarEntry;

constexpr std::int32_t kNumericClass = 0;
constexpr std::int32_t kStringClass = 1;
constexpr int kMaxValueLabel = 60;     // characters kept of a label
constexpr int kMaxLabelPairs = 5038;   // 13 * pairs <= 65504
constexpr int kMaxLabelVars = 8188;    // 8 * variables <= 65504
constexpr int kMaxLabelledWidth = 8;   // widest string variable with labels

// One value of a set. Numeric class: an IEEE double in machine byte order in
// bytes 0..7. String class: exactly 8 characters, blank-padded, and a NUL in
// byte 8, so the value reads as a text.
struct LabelValue {
  unsigned char bytes[9];
};

// A variable of a set, by case-slot index.
struct LabelMember {
  LabelMember* next = nullptr;
  std::int32_t slotIndex = 0;
};

// One set of pairs shared by its members. The values and the labels are two
// parallel arrays (values[i] goes with labels[i]): a pair record holding a
// 64-bit label pointer would take 24 bytes and 5038 of them would not fit one
// block. Both are null when pairCount is 0 (only a file can hold such a set).
//
// A set read from a file keeps its two arrays in one block when they fit
// (labels then points into the values block, and labelsInValues is set), and
// its first member in firstMember, so that a file of many one-pair sets costs
// four blocks a set rather than six.
struct ValueLabelSet {
  ValueLabelSet* next = nullptr;
  LabelValue* values = nullptr;  // block of pairCount values
  char** labels = nullptr;       // pairCount owned texts of 0..60 chars (a block, or in the values block)
  LabelMember* members = nullptr;  // in the order the variables joined
  LabelMember firstMember;         // the first member when members points here
  std::int16_t typeClass = kNumericClass;
  std::int16_t labelsInValues = 0;  // labels lies in the values block
  std::int32_t pairCount = 0;
};

// Byte offset of the labels behind pairCount values in one block, and
// whether both fit one block.
inline std::size_t labelsOffset(std::int32_t pairCount) noexcept {
  return (static_cast<std::size_t>(pairCount) * sizeof(LabelValue) + 7) & ~static_cast<std::size_t>(7);
}
inline bool pairsFitOneBlock(std::int32_t pairCount) noexcept {
  return labelsOffset(pairCount) + static_cast<std::size_t>(pairCount) * sizeof(char*) <= kMaxBlock;
}

// A view of pair i of a set.
struct ValueLabelPair {
  const LabelValue* value;
  const char* label;
};
inline ValueLabelPair pairAt(const ValueLabelSet& set, std::int32_t i) noexcept {
  return ValueLabelPair{&set.values[i], set.labels[i]};
}

constexpr int kPendingIndexSize = 8192;  // open-addressed slots, over 1.6 per pair

// The labels of one variable being edited by the single-pair setters. At most
// one per context. The pairs stand in two parallel blocks in the order their
// values were first set (the ascending order of the set they were loaded
// from, then each new value behind); an open-addressed index of the values
// finds an equal value in constant time, so that setting n pairs costs time
// linear in n. mergePendingLabels sorts the pairs (in place, when they did
// not arrive in ascending order) before it compares or stores them.
struct PendingValueLabels {
  std::int32_t typeClass = kNumericClass;
  std::int32_t count = 0;        // pairs held
  std::int32_t capacity = 0;     // pairs the two blocks have room for, at most kMaxLabelPairs
  bool ascending = true;         // the pairs are in ascending value order
  LabelValue* values = nullptr;  // block of capacity values
  char** labels = nullptr;       // block of capacity owned labels; labels[i] goes with values[i]
  std::uint16_t* index = nullptr;  // kPendingIndexSize entries: 1 + position of a value, 0 free
  char variableName[9] = {};     // normalised name of the variable
};

// Ordering of two values of a class: negative, 0 or positive. Numeric values
// compare as doubles (0 and -0 are equal); a NaN sorts after every number and
// NaNs by their bytes, so the order is total. String values compare as
// unsigned byte strings.
int compareLabelValues(const LabelValue& a, const LabelValue& b, std::int32_t typeClass) noexcept;

// Creates an empty pending list for a variable; null on allocation failure.
PendingValueLabels* createPendingLabels(const char* normName, std::int32_t typeClass) noexcept;

// The position of the pair whose value equals value, or -1.
std::int32_t findPendingValue(const PendingValueLabels& pending, const LabelValue& value) noexcept;

// Makes room for `need` pairs (at most kMaxLabelPairs); false on allocation
// failure, with the list unchanged.
bool reservePending(PendingValueLabels& pending, std::int32_t need) noexcept;

// Appends a pair whose value is not held yet; the list takes the label.
// Room must have been reserved.
void appendPending(PendingValueLabels& pending, const LabelValue& value, char* label) noexcept;

// Puts the pairs into ascending value order (no allocation).
void sortPending(PendingValueLabels& pending) noexcept;

// Type classes match when equal or both string.
inline bool sameTypeClass(std::int32_t a, std::int32_t b) noexcept { return a == b || (a > 0 && b > 0); }

// kStringClass for a string variable, else kNumericClass.
std::int32_t typeClassOf(const VarEntry& var) noexcept;

// Normalises a string value for a variable of width 1..8: at most width
// characters (anything beyond them must be blanks), blank-padded to width,
// then to 8 characters and a NUL. RC_OK or RC_STRING_TOO_LONG.
std::int16_t normalizeStringValue(const char* text, int width, LabelValue& out) noexcept;

// Copies a label cut to 60 characters into a new block; *cut tells whether
// it was cut. Null on allocation failure.
char* copyLabel(const char* label, bool* cut) noexcept;

// The first set of a matching type class in list order that lists slotIndex,
// or null.
ValueLabelSet* findLabelSet(ValueLabelSet* head, std::int32_t slotIndex, std::int32_t typeClass) noexcept;

// Removes the variable from the first set of a matching class that lists it,
// discarding the set when it has no member left. Whether a member was
// removed.
bool detachVariable(Dictionary& dict, std::int32_t slotIndex, std::int32_t typeClass) noexcept;

// Fills the (empty) pending list with copies of the pairs of the variable's
// set. RC_OK, RC_W_NO_VALUE_LABELS when the variable is in no set (the list
// stays empty), RC_OUT_OF_MEMORY (the list is left empty).
std::int16_t loadVariableLabels(Dictionary& dict, std::int32_t slotIndex, std::int32_t typeClass) noexcept;

// Stable ascending insertion sort; numeric values compare as doubles, string
// values as unsigned byte strings.
void sortLabelValues(LabelValue* values, std::int32_t count, std::int32_t typeClass) noexcept;

// Releases one set with its pairs, labels and members.
void releaseLabelSet(ValueLabelSet* set) noexcept;
// Releases a chain of sets with their pairs, labels and members.
void releaseLabelSets(ValueLabelSet* head) noexcept;
// Releases a pending list with its labels.
void releasePendingLabels(PendingValueLabels* pending) noexcept;

// Folds the pending list (if any) back into the shared sets. RC_OK, or
// RC_W_NO_VALUE_LABELS when nothing was pending; RC_OUT_OF_MEMORY or
// RC_LABEL_SETS_INCONSISTENT on failure, and then the pending list remains.
std::int16_t mergePendingLabels(Dictionary& dict) noexcept;

// The setters behind the exported functions; the handle, mode and commit
// checks have been made. Statuses as the exported functions report them.
std::int16_t setNumericLabel(Dictionary& dict, const char* name, double value, const char* label) noexcept;
std::int16_t setStringLabel(Dictionary& dict, const char* name, const char* value, const char* label) noexcept;
std::int16_t setNumericLabels(Dictionary& dict, const char* const* names, std::int16_t varCount,
                              const double* values, const char* const* labels, std::int16_t pairCount) noexcept;
std::int16_t setStringLabels(Dictionary& dict, const char* const* names, std::int16_t varCount,
                             const char* const* values, const char* const* labels, std::int16_t pairCount) noexcept;

// The queries behind the exported functions (any mode). The single-value
// queries put the copied length into *copied (the caller terminates the
// buffer); the multi-pair queries fill the outputs only on RC_OK.
std::int16_t queryNumericLabel(const Dictionary& dict, const char* name, double value, char* buffer,
                               std::int16_t bufferLength, std::int16_t* copied) noexcept;
std::int16_t queryStringLabel(const Dictionary& dict, const char* name, const char* value, char* buffer,
                              std::int16_t bufferLength, std::int16_t* copied) noexcept;
std::int16_t queryNumericLabels(const Dictionary& dict, const char* name, double** values, char*** labels,
                                std::int16_t* count) noexcept;
std::int16_t queryStringLabels(const Dictionary& dict, const char* name, char*** values, char*** labels,
                               std::int16_t* count) noexcept;

}  // namespace kova

#endif

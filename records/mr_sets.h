// Multiple-response sets: 7/7 (category and dichotomy sets) and 7/19
// (dichotomy sets whose categories are labelled with the counted values).
//
// Both records have element size 1 and the same text form: zero or more LF,
// then one entry per set, each ended by one or more LF:
//
//   entry      = setname "=" kind rest LF { LF }
//   C rest     = " " counted(label) vars
//   D rest     = counted(value) " " counted(label) vars
//   E rest     = " " ("1" | "11") " " counted(value) " " counted(label) vars
//   counted(x) = decimal byte count, " ", exactly that many bytes of x
//   vars       = { " " short-name-in-lower-case }
//
// 7/7 holds C and D entries, 7/19 E entries. A label of length 0 means none
// (or one taken from a variable label); in E, "11" takes the label from the
// first variable's label and "1" does not.
//
// Texts are the file's bytes; nothing is converted here. Parsing never
// fails: a line that cannot be used is skipped with a warning appended to
// the caller's list. Allocation failure surfaces as std::bad_alloc.
#ifndef KOVA_RECORDS_MR_SETS_H
#define KOVA_RECORDS_MR_SETS_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kova {

constexpr std::int32_t kSubtypeMrSets = 7;
constexpr std::int32_t kSubtypeMrSetsCountedLabels = 19;

enum class MrSetKind : std::int8_t {
  MultipleCategory,   // C
  MultipleDichotomy,  // D, or E when labelsFromCountedValues
};

struct MrSet {
  std::string name;  // with its leading '$', case as written
  MrSetKind kind = MrSetKind::MultipleCategory;
  // Dichotomy sets: the counted value, trailing blanks trimmed (integer
  // digits for a numeric set, the string for a string set).
  std::string countedValue;
  std::string label;  // empty: no label of its own
  // Dichotomy sets only: categories labelled with the counted values (the
  // E entries of 7/19).
  bool labelsFromCountedValues = false;
  // The set's label is the first variable's label ("11" in an E entry; a C
  // or D entry can only say so by an empty label, which the emitter writes).
  bool labelFromFirstVariable = false;
  std::vector<std::string> variables;  // short names, lower case
};

// Parses a 7/7 or 7/19 text. Every kind is accepted from either record.
// Variable names are lower-cased (ASCII); an entry may have none. A line
// without '=', with an unknown kind or a bad count, or whose counted bytes
// run past the line is skipped with a warning.
std::vector<MrSet> parseMrSets(std::string_view payload, std::vector<std::string>& warnings);

// Whether a set is written to 7/19 rather than 7/7.
inline bool belongsToCountedLabelsRecord(const MrSet& set) noexcept {
  return set.kind == MrSetKind::MultipleDichotomy && set.labelsFromCountedValues;
}

// Appends one record of subtype 7 or 19 (head and text) with the sets that
// belong to it, in their order, one LF after each; nothing when none does.
// Variable names are written lower-cased. False, with out unchanged and
// *error (when given) set, for another subtype, a set name that does not
// start with '$' or holds '=', a blank or a control byte, a counted value or label holding
// LF, a variable name that is empty or holds a blank or a control byte, or a
// text too long for a record.
bool emitMrSets(const std::vector<MrSet>& sets, std::int32_t subtype, bool swap, std::string& out,
                std::string* error = nullptr);

}  // namespace kova

#endif

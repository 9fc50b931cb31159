// The list of variables of a dictionary: adding a variable, counting the
// variables and copying their names out.
#ifndef KOVA_DICTIONARY_VAR_LIST_H
#define KOVA_DICTIONARY_VAR_LIST_H

#include <cstdint>

namespace kova {

struct Dictionary;
struct VarTable;

// Adds a variable named varName (normalised and checked by the name rules)
// of type varType (0 numeric, 1..255 string width) behind the last one, with
// the default formats. RC_OK, RC_BAD_VAR_TYPE, RC_BAD_VAR_NAME,
// RC_VAR_NAME_TAKEN, RC_OUT_OF_MEMORY (also when the case would exceed the
// case-size limit). A failure leaves the dictionary as it was.
std::int16_t addVariable(Dictionary& dict, const char* varName, std::int16_t varType) noexcept;

// Number of variables in table.
std::int16_t countVariables(const VarTable& table) noexcept;

// Fresh copies of every name (9 bytes each) and of the low 16 bits of every
// type, in dictionary order, released with freeVarNameArrays. RC_BAD_FILE
// when the table is empty, RC_OUT_OF_MEMORY; outputs are 0 and null on
// failure.
std::int16_t copyVarNames(const VarTable& table, std::int16_t* count, char*** names,
                          std::int16_t** types) noexcept;

}  // namespace kova

#endif

// Variable names and the variable table: name normalisation and rules, the
// 53-bucket hash with the name index beside it (core/variables.h), lookup,
// and the repair of unusable names read from a file.
#ifndef KOVA_DICTIONARY_VAR_NAMES_H
#define KOVA_DICTIONARY_VAR_NAMES_H

#include <cstddef>
#include <cstdint>

#include "core/variables.h"

namespace kova {

// Normalises a caller's name into out (9 bytes): at most 8 characters up to
// the first NUL or blank, uppercased; trailing blanks dropped. RC_OK or
// RC_BAD_VAR_NAME (empty, leading or inner blank, a ninth character).
std::int16_t normalizeVarName(const char* name, char out[9]) noexcept;

// Whether a name of length n obeys the naming rules.
bool checkVarName(const char* name, std::size_t n) noexcept;

// Bucket 0..52 of a NUL-terminated name.
int hashVarName(const char* name) noexcept;

// The entry named exactly name (normalised), or null; of several entries of
// one name, the first entered. Constant time on average: through the index
// once the first entry is in.
VarEntry* findVar(const VarTable& table, const char* name) noexcept;

// Enters entry into its bucket and, unless an entry of its name is there
// already, into the index (made, one block, at the first call). Constant
// time on average. RC_OK or RC_OUT_OF_MEMORY (nothing entered).
std::int16_t addVarToTable(VarTable& table, VarEntry* entry) noexcept;

// After a file's variable records are read into table: replaces names that
// break the rules and enters every entry into the hash. RC_OK, RC_BAD_FILE or
// RC_OUT_OF_MEMORY.
std::int16_t repairReadNames(VarTable& table) noexcept;

// Normalises name and finds its entry: RC_OK with *out set, RC_BAD_VAR_NAME
// or RC_NO_SUCH_VARIABLE.
std::int16_t lookupVar(const VarTable& table, const char* name, VarEntry** out) noexcept;

// Releases the bucket nodes, then the entries with their labels.
void releaseVarTable(VarTable& table) noexcept;

// Releases name and type arrays handed out by KOVAGETVARNAMES (the cached
// arrays of KOVAGETVARINFO too). Returns RC_OK or RC_NOTHING_TO_FREE.
std::int16_t freeVarNameArrays(char** names, std::int16_t* types, std::int16_t count) noexcept;

}  // namespace kova

#endif

// Variable records (type 2) with their continuation records.
#ifndef KOVA_RECORDS_VAR_RECORDS_H
#define KOVA_RECORDS_VAR_RECORDS_H

#include <cstdint>

#include "dictionary/var_entry.h"

namespace kova {

struct FileContext;

// Writes the variable records of every variable in dictionary order and sets
// each variable's slots in ctx.initialCase to its initial value (the
// system-missing value for a numeric variable, blanks for a string).
// RC_OK, RC_WRITE_FAILED.
std::int16_t writeVarRecords(FileContext& ctx) noexcept;

// Called by the dictionary reader after it has read a record type 2 and
// appended entry (slotIndex already set): reads the body of the record and
// all of its continuation records into entry, leaving the stream before the
// next record type. RC_OK, RC_BAD_FILE, RC_OUT_OF_MEMORY.
std::int16_t readVarRecord(FileContext& ctx, VarEntry& entry) noexcept;

}  // namespace kova

#endif

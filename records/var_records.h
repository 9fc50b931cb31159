// Variable records (type 2) with their continuation records.
#ifndef KOVA_RECORDS_VAR_RECORDS_H
#define KOVA_RECORDS_VAR_RECORDS_H

#include <cstdint>

#include "core/variables.h"

namespace kova {

struct FileContext;
struct Dictionary;
class File;

// Writes the variable records of every variable of dict in dictionary order
// to out. RC_OK, RC_WRITE_FAILED.
std::int16_t writeVarRecords(File& out, const Dictionary& dict) noexcept;

// Called by the dictionary reader after it has read a record type 2 and
// appended entry (slotIndex already set): reads the body of the record and
// all of its continuation records into entry, leaving the stream before the
// next record type. RC_OK, RC_BAD_FILE, RC_OUT_OF_MEMORY.
std::int16_t readVarRecord(FileContext& ctx, VarEntry& entry) noexcept;

}  // namespace kova

#endif

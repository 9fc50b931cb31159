// Variable records (type 2) with their continuation records.
#ifndef KOVA_RECORDS_VAR_RECORDS_H
#define KOVA_RECORDS_VAR_RECORDS_H

#include <cstdint>

#include "core/variables.h"

namespace kova {

struct Dictionary;
struct ExtensionCollector;
class File;

// Writes the variable records of every variable of dict in dictionary order
// to out. RC_OK, RC_WRITE_FAILED.
std::int16_t writeVarRecords(File& out, const Dictionary& dict) noexcept;

// Called by the dictionary reader after it has read a record type 2 and
// appended entry (slotIndex already set): reads the body of the record and
// all of its continuation records from in into entry, leaving the stream
// before the next record type. swap and layoutCode are the header's: the
// file's byte order is the opposite of ours, and the label layout (below 2:
// a fixed 40-character field). With a collector (a reader of today's files),
// the name as stored and the old form of missing values on strings wider
// than 8 are kept by it; without one such missing values are refused.
// RC_OK, RC_BAD_FILE, RC_OUT_OF_MEMORY.
std::int16_t readVarRecord(File& in, bool swap, std::int32_t layoutCode, VarEntry& entry,
                           ExtensionCollector* collector = nullptr) noexcept;

}  // namespace kova

#endif

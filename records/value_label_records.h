// Value-label records: type 3 (the pairs) and type 4 (the variables).
#ifndef KOVA_RECORDS_VALUE_LABEL_RECORDS_H
#define KOVA_RECORDS_VALUE_LABEL_RECORDS_H

#include <cstdint>

namespace kova {

class File;
struct Dictionary;

// Writes one type-3/type-4 pair per set of dict.labelSets, in list order, to
// out. RC_OK, RC_WRITE_FAILED (also a set without pairs or with an empty
// label), RC_OUT_OF_MEMORY.
std::int16_t writeValueLabelRecords(File& out, const Dictionary& dict) noexcept;

// Called by the dictionary reader after it has read a record type 3: reads
// the type-3 body and the type-4 record that must follow from in, completes
// the set (type class from its first variable in dict.vars, values
// byte-reversed for a numeric set when swap says the file is in the opposite
// byte order) and appends it to dict.labelSets. layoutCode is the header's
// (below 2: fixed 20-character labels). RC_OK, RC_BAD_FILE, RC_OUT_OF_MEMORY.
std::int16_t readValueLabelSet(File& in, bool swap, std::int32_t layoutCode, Dictionary& dict) noexcept;

}  // namespace kova

#endif

// Value-label records: type 3 (the pairs) and type 4 (the variables).
#ifndef KOVA_RECORDS_VALUE_LABEL_RECORDS_H
#define KOVA_RECORDS_VALUE_LABEL_RECORDS_H

#include <cstdint>

namespace kova {

struct FileContext;

// Writes one type-3/type-4 pair per set of ctx.dict.labelSets, in list order.
// RC_OK, RC_WRITE_FAILED (also a set without pairs or with an empty label),
// RC_OUT_OF_MEMORY.
std::int16_t writeValueLabelRecords(FileContext& ctx) noexcept;

// Called by the dictionary reader after it has read a record type 3: reads
// the type-3 body and the type-4 record that must follow, completes the set
// (type class from its first variable, values byte-reversed for a numeric set
// of a swapped file) and appends it to ctx.dict.labelSets. RC_OK, RC_BAD_FILE,
// RC_OUT_OF_MEMORY.
std::int16_t readValueLabelSet(FileContext& ctx) noexcept;

}  // namespace kova

#endif

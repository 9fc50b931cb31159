// Value-label records: type 3 (the pairs) and type 4 (the variables).
#ifndef KOVA_RECORDS_VALUE_LABEL_RECORDS_H
#define KOVA_RECORDS_VALUE_LABEL_RECORDS_H

#include <cstdint>

namespace kova {

class File;
struct Dictionary;
struct ExtensionCollector;
struct ValueLabelSet;
struct VarEntry;

// What the dictionary reader keeps across the type-3/type-4 records of one
// file, so that each set costs time linear in its own records: where the
// next set is appended, the variable whose first slot each case slot is,
// and for each slot the number of the last set that listed it. The tables
// are made at the first set (one block each, caseSize entries) and released
// with the reader.
struct LabelSetReader {
  LabelSetReader() noexcept = default;
  ~LabelSetReader();
  LabelSetReader(const LabelSetReader&) = delete;
  LabelSetReader& operator=(const LabelSetReader&) = delete;

  ValueLabelSet** tail = nullptr;      // the link the next set goes into
  const VarEntry** slotVars = nullptr;  // [slot - 1]: the variable starting there, or null
  std::int32_t* listedBy = nullptr;    // [slot - 1]: number of the last set listing it, 0 none
  std::int32_t slots = 0;              // entries of the two tables
  std::int32_t sets = 0;               // sets read so far
};

// Writes one type-3/type-4 pair per set of dict.labelSets, in list order, to
// out. RC_OK, RC_WRITE_FAILED (also a set without pairs or with an empty
// label), RC_OUT_OF_MEMORY.
std::int16_t writeValueLabelRecords(File& out, const Dictionary& dict) noexcept;

// Called by the dictionary reader after it has read a record type 3: reads
// the type-3 body and the type-4 record that must follow from in, completes
// the set (type class from its first variable in dict.vars, values
// byte-reversed for a numeric set when swap says the file is in the opposite
// byte order) and appends it to dict.labelSets. layoutCode is the header's
// (below 2: fixed 20-character labels). RC_OK, RC_BAD_FILE,
// RC_OUT_OF_MEMORY.
//
// The set keeps of its listed indexes only those where a variable starts,
// each once, in the order of their first listing: no lookup can find a set
// by any other index, so a hostile list of millions of indexes costs memory
// for at most one member per variable. The first listed index must be a
// variable's (else RC_BAD_FILE), as before.
//
// With a reader the lookups go through its tables and the append through
// its tail; without one (a single record) they walk the lists.
//
// With a collector, a label longer than the set keeps is also kept whole in
// collector->longLabels, numbered by the reader's count of sets (1 without
// a reader); the set itself is as without.
std::int16_t readValueLabelSet(File& in, bool swap, std::int32_t layoutCode, Dictionary& dict,
                               LabelSetReader* reader = nullptr,
                               ExtensionCollector* collector = nullptr) noexcept;

}  // namespace kova

#endif

// What the dictionary reader hands to a reader of today's files besides the
// classic structures: the records the classic open passes over.
//
// The collector is optional: FileContext::collector is null for every open
// of the classic interface, and then the dictionary reader allocates, reads
// and refuses exactly as it always has. When it is set, the reader also
//   - keeps the raw payload of every extension record it does not keep
//     itself (every subtype but 4 to 8), and of 7/3;
//   - keeps the document lines (type 6) instead of dropping them;
//   - keeps each variable record's name as stored, and leaves the names
//     of the classic entries unrepaired and unindexed (nothing looks them
//     up by name);
//   - takes missing values on a string record wider than 8 (an old form:
//     their first 8 bytes) instead of refusing the file, and keeps them
//     here, leaving the classic entry without missing values;
//   - accepts an extension record whose element size or count is 0, and
//     passes over a 7/3 record of the wrong shape with a warning;
//   - keeps the whole text of every value label (type 3) longer than the
//     classic set keeps, which keeps its first 60 bytes as always.
// Collected data live in std containers; the reader turns std::bad_alloc
// into RC_OUT_OF_MEMORY.
#ifndef KOVA_RECORDS_EXTENSION_COLLECTOR_H
#define KOVA_RECORDS_EXTENSION_COLLECTOR_H

#include <cstdint>
#include <string>
#include <vector>

namespace kova {

struct CollectedExtension {
  std::int32_t subtype = 0;
  std::int32_t size = 0;
  std::int32_t count = 0;
  std::int64_t offset = 0;  // file offset of the record's type field
  std::string payload;      // size * count bytes, as stored
};

struct CollectedVariable {
  std::string name;  // the 8 name bytes of the record, trailing blanks removed
  // Missing values of a string record wider than 8: 8 bytes each.
  std::vector<std::string> wideMissing;
};

// A value label longer than the classic set keeps: pair `pair` (from 0) of
// the `set`-th type-3 record of the file (from 1), as stored.
struct CollectedLabel {
  std::int32_t set = 0;
  std::int32_t pair = 0;
  std::string text;
};

struct ExtensionCollector {
  std::vector<CollectedExtension> extensions;  // file order
  std::vector<std::string> documentLines;      // 80 bytes each, as stored
  std::vector<CollectedVariable> variables;    // one per record of type >= 0
  std::vector<std::string> warnings;           // what was accepted that the classic open refuses
  std::vector<CollectedLabel> longLabels;      // in file order
};

}  // namespace kova

#endif

// The 64-bit number of cases (record 7/16): two 64-bit integers, the first
// always 1 (its meaning is unknown; readers ignore it), the second the
// number of cases, -1 when unknown.
#ifndef KOVA_RECORDS_CASE_COUNT64_H
#define KOVA_RECORDS_CASE_COUNT64_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "records/extension_framing.h"

namespace kova {

constexpr std::int32_t kSubtypeCaseCount64 = 16;
// Offset of the number of cases from the start of the record, where a writer
// puts the final count at close.
constexpr std::size_t kCaseCount64ValueOffset = 24;

struct CaseCount64 {
  std::int64_t first = 1;
  std::int64_t cases = -1;
};

// Reads the record; false with a warning (ignore the record) unless the
// element size is 8, the count 2, and both values are present.
bool parseCaseCount64(const ExtensionPayload& p, CaseCount64* out, RecordWarnings& warnings);

// The record with 1 and the given number of cases (0 at commit time).
std::string encodeCaseCount64(std::int64_t cases, bool swap);

// The number of cases to report before the data are read: the record's if
// it is there (record non-null) and >= 0, else the header's if >= 0, else -1
// (unknown: count by reading).
std::int64_t chooseCaseCount(const CaseCount64* record, std::int32_t headerCount) noexcept;

// The 32-bit count for the header: cases, or -1 when above 2147483647 or
// negative.
std::int32_t headerCaseCount(std::int64_t cases) noexcept;

}  // namespace kova

#endif

// Whether the number of cases a file records agrees with what an export
// found in its data.
#ifndef KOVA_TOOLS_CASE_COUNT_H
#define KOVA_TOOLS_CASE_COUNT_H

#include <cstdint>
#include <string>

namespace kova_tool {

// What one export saw: it began at case first (1-based), wrote written
// cases, and either met the end of the data (reachedEnd) or stopped at its
// limit.
struct ExportExtent {
  long first = 1;
  long written = 0;
  bool reachedEnd = false;
};

// How the recorded count (-1: not recorded) and the data disagree, as far
// as the export shows ("the header records 5 cases but the data hold 3"),
// or "" when they do not. An export stopped by its limit shows only that
// the data hold at least the cases up to the last one written; one that
// wrote nothing from a first case behind the end shows only that the data
// end before it.
std::string countDisagreement(std::int64_t recorded, const ExportExtent& seen);

}  // namespace kova_tool

#endif

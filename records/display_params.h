// Variable display parameters (record 7/11): measurement level, display
// width and alignment of every variable record of type >= 0.
//
// Payload: 32-bit integers in groups, one group per variable record that is
// not a continuation record (a very long string has one per segment), in
// the order of those records: measure, width, alignment (count 3N), or in
// an older form measure, alignment (count 2N).
//
//   measure    0 unknown, 1 nominal, 2 ordinal, 3 scale
//   width      display width in characters
//   alignment  0 left, 1 right, 2 centre
#ifndef KOVA_RECORDS_DISPLAY_PARAMS_H
#define KOVA_RECORDS_DISPLAY_PARAMS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "records/extension_framing.h"
#include "records/very_long_strings.h"

namespace kova {

constexpr std::int32_t kSubtypeDisplayParams = 11;

constexpr std::int32_t kMeasureUnknown = 0;
constexpr std::int32_t kMeasureNominal = 1;
constexpr std::int32_t kMeasureOrdinal = 2;
constexpr std::int32_t kMeasureScale = 3;
constexpr std::int32_t kAlignLeft = 0;
constexpr std::int32_t kAlignRight = 1;
constexpr std::int32_t kAlignCentre = 2;
constexpr std::int32_t kDefaultNumericDisplayWidth = 8;

struct DisplayParams {
  std::int32_t measure = kMeasureUnknown;
  std::int32_t width = 0;  // 0 in a record of the two-value form
  std::int32_t alignment = kAlignLeft;
};

// The groups of one record, as read.
struct DisplayParamsRecord {
  bool hasWidths = true;              // three values per group
  std::vector<DisplayParams> groups;  // one per variable record of type >= 0
};

// Reads the groups of a record written for rawCount variable records of
// type >= 0. False with a warning (the record is then of no use) when the
// element size is not 4, the payload is shorter than announced, or the count
// is neither 3 * rawCount nor 2 * rawCount. Values are kept as read.
bool parseDisplayParams(const ExtensionPayload& p, std::size_t rawCount, DisplayParamsRecord* out,
                        RecordWarnings& warnings);

// What a variable of the given width (0 numeric, else string) with the
// given print format width gets when the client sets nothing: numeric scale,
// width 8, right; string nominal, the print width, left.
DisplayParams defaultDisplayParams(std::int32_t varWidth, std::int32_t printWidth) noexcept;

// The parameters of each merged variable from its first segment's group:
// measure outside 0..3 becomes unknown, an alignment outside 0..2 the type's
// default (left for strings, right for numbers), a width <= 0 or absent the
// default width. Without a record (null) every variable gets measure
// unknown and the default width and alignment.
std::vector<DisplayParams> displayParamsOfVariables(const DisplayParamsRecord* record,
                                                    const std::vector<MergedVariable>& vars,
                                                    const std::vector<std::int32_t>& printWidths);

// A variable as the writer sees it.
struct DisplayVariable {
  std::int32_t width = 0;  // 0 numeric, 1..32767 string
  DisplayParams params;
};

// The groups a writer emits: one per variable, and for a very long string one
// per segment repeating measure and alignment, with the variable's display
// width in the first and the segment's own width in the others.
std::vector<DisplayParams> displayGroupsForWriting(const std::vector<DisplayVariable>& vars);

// The record of the given groups, three values each (count 3N), or without
// widths in the older two-value form (count 2N) when withWidths is false.
std::string encodeDisplayParams(const std::vector<DisplayParams>& groups, bool swap,
                                bool withWidths = true);

}  // namespace kova

#endif

// Value labels of strings wider than 8 bytes (7/21).
//
// Element size 1; the payload is one block per variable, until the count is
// used, with no padding anywhere (integers are not aligned):
//
//   int32  name length L
//   L      the variable's long name, no terminator
//   int32  the variable's width, 9..32767
//   int32  number of labels k
//   k times:
//     int32  value length (the width)
//     bytes  the value, blank-padded to the width
//     int32  label length (at most 120 when written)
//     bytes  the label
//
// Integers in the file's byte order (swap), text never reversed. Parsing
// never fails: what cannot be used becomes a warning appended to the
// caller's list. Allocation failure surfaces as std::bad_alloc.
#ifndef KOVA_RECORDS_LONG_STRING_LABELS_H
#define KOVA_RECORDS_LONG_STRING_LABELS_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kova {

constexpr std::int32_t kSubtypeLongStringLabels = 21;

constexpr std::int32_t kMinLongStringWidth = 9;
constexpr std::int32_t kMaxLongStringWidth = 32767;
constexpr std::size_t kMaxLongStringLabelBytes = 120;
constexpr std::size_t kMaxLongStringNameBytes = 64;

struct LongStringLabel {
  std::string value;  // exactly the set's width bytes after parsing
  std::string label;  // as in the file; the caller cuts it to what it keeps
};

struct LongStringLabelSet {
  std::string variable;  // long name, as spelled in the file
  std::int32_t width = 0;
  std::vector<LongStringLabel> labels;
};

// Parses a 7/21 payload into its blocks, in file order. A value whose length
// differs from the width is blank-padded or cut to the width (a warning when
// the cut drops other bytes than blanks). A block with a width outside
// 9..32767 is dropped with a warning. A block that runs past the payload
// ends the parse with a warning; the earlier blocks are kept.
std::vector<LongStringLabelSet> parseLongStringLabels(std::string_view payload, bool swap,
                                                      std::vector<std::string>& warnings);

// Appends one 7/21 record (head and blocks) for the sets that have labels;
// nothing when none has. Values are blank-padded to the width. False, with
// out unchanged and *error (when given) set, for a name empty or longer than
// 64 bytes, a width outside 9..32767, a value longer than the width, a label
// longer than 120 bytes, or a record too long.
bool emitLongStringLabels(const std::vector<LongStringLabelSet>& sets, bool swap, std::string& out,
                          std::string* error = nullptr);

}  // namespace kova

#endif

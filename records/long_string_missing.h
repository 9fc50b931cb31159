// Missing values of strings wider than 8 bytes (7/22).
//
// Element size 1; the payload is one block per variable, until the count is
// used, with no padding:
//
//   int32  name length L
//   L      the variable's long name, no terminator
//   1 byte number of values n, 1..3
//   int32  value length, 8
//   8 * n  the values, one after the other
//
// Only discrete values exist, and only their first 8 bytes: a value of the
// variable is missing when its first 8 bytes equal one of them and the rest
// is blank. An older form repeats the value length before every value; the
// parser takes both forms, the emitter writes the one above.
//
// Integers in the file's byte order (swap), text never reversed. Parsing
// never fails: what cannot be used becomes a warning appended to the
// caller's list. Allocation failure surfaces as std::bad_alloc.
#ifndef KOVA_RECORDS_LONG_STRING_MISSING_H
#define KOVA_RECORDS_LONG_STRING_MISSING_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kova {

constexpr std::int32_t kSubtypeLongStringMissing = 22;

constexpr std::size_t kLongStringMissingValueBytes = 8;
constexpr std::size_t kMaxLongStringMissingValues = 3;

struct LongStringMissing {
  std::string variable;             // long name, as spelled in the file
  std::vector<std::string> values;  // 1..3 values of 8 bytes each after parsing
};

// Parses a 7/22 payload into its blocks, in file order. A number of values
// outside 1..3 or a value length other than 8 ends the parse with a warning,
// as does a block that runs past the payload; the earlier blocks are kept.
std::vector<LongStringMissing> parseLongStringMissing(std::string_view payload, bool swap,
                                                      std::vector<std::string>& warnings);

// Appends one 7/22 record (head and blocks, value length once per block) for
// the variables that have values; nothing when none has. Values shorter than
// 8 bytes are blank-padded; bytes beyond the 8th must be blanks and are not
// written. False, with out unchanged and *error (when given) set, for a name
// empty or longer than 64 bytes, more than 3 values, a value with other than
// blanks beyond its 8th byte, or a record too long.
bool emitLongStringMissing(const std::vector<LongStringMissing>& variables, bool swap, std::string& out,
                           std::string* error = nullptr);

}  // namespace kova

#endif

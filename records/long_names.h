// Long variable names (record 7/13), and the short names a writer gives the
// variables in their variable records.
//
// Payload (elements of one byte): pairs "SHORT=Long" separated by one tab,
// no separator after the last and no terminator. SHORT is the name of a
// variable record without trailing blanks (1 to 8 bytes), Long the
// variable's name (1 to 64 bytes, mixed case, unique without regard to
// case). A very long string appears once, under its first segment's name.
#ifndef KOVA_RECORDS_LONG_NAMES_H
#define KOVA_RECORDS_LONG_NAMES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/extension_framing.h"
#include "text/encoding_names.h"

namespace kova {

constexpr std::int32_t kSubtypeLongNames = 13;
constexpr std::size_t kMaxLongName = 64;  // bytes
constexpr std::size_t kMaxShortName = 8;  // bytes

// How name bytes are read: an 8-bit code page (the library's, see
// platform/codepage.h), UTF-8, or a code page of one- and two-byte (EUC-JP
// up to three, GB18030 up to four) characters, after the scheme of that
// name in text/encoding_names.h. The characters of UTF-8 and of the
// multi-byte code pages are never split, and every character of more than
// one byte, as every byte of 0x80 and above that is a character by itself,
// counts as a letter; the bytes of such a character that look like ASCII
// are never read as ASCII.
enum class NameEncoding { SingleByte, Utf8, ShiftJis, DoubleByte, Gb18030, Euc, EucJp };

// The NameEncoding of a file encoding: Utf8 for UTF-8, SingleByte for every
// 8-bit one, the multi-byte kind of its scheme otherwise.
NameEncoding nameEncodingOf(const EncodingInfo& encoding) noexcept;

struct LongNamePair {
  std::string shortName;
  std::string longName;
};

// Reads the pairs. Tolerated: a trailing tab or NUL, empty pieces between
// tabs, trailing blanks of a key. Skipped with a warning: a pair without
// "=", with an empty key or value, a value longer than 64 bytes, a second
// pair for a key (compared without regard to ASCII case; the first is kept).
std::vector<LongNamePair> parseLongNames(const ExtensionPayload& p, RecordWarnings& warnings);

// The same pairs as views of the payload's bytes.
struct LongNameView {
  std::string_view shortName;
  std::string_view longName;
};
std::vector<LongNameView> parseLongNameViews(const ExtensionPayload& p, RecordWarnings& warnings);

// Whether name is a usable variable name of up to 64 bytes: the first byte a
// letter or "@", the others letters, digits or "@#$_.", not one of the
// reserved words (without regard to case).
bool isValidLongName(std::string_view name, NameEncoding encoding);

// Whether name is a usable short name: 1 to 8 bytes, upper case, the rules
// above. With SingleByte these are exactly the rules of the variable table.
bool isValidShortName(std::string_view name, NameEncoding encoding);

// name upper-cased in the given encoding (same length in bytes).
std::string upperName(std::string_view name, NameEncoding encoding);

// The name of every variable (shortNames: the merged variables' short names
// in dictionary order) after the pairs are applied. A pair whose key names
// no variable, or whose value is not a valid name, is skipped with a
// warning. A long name that another variable already bears (without regard
// to case; short names of variables without a pair count first) leaves the
// variable its short name, with a warning.
std::vector<std::string> applyLongNames(const std::vector<LongNamePair>& pairs,
                                        const std::vector<std::string>& shortNames,
                                        NameEncoding encoding, RecordWarnings& warnings);

// Whether a file needs the record: some variable's name is not its short
// name as it stands (longer than 8 bytes, or not all upper case).
bool longNamesNeeded(const std::vector<LongNamePair>& pairs);

// The record of the given pairs (one per variable, in dictionary order);
// empty for no pairs or when a pair cannot be written (an empty or too long
// name, "=" in a short name, tab or NUL in either).
std::string encodeLongNames(const std::vector<LongNamePair>& pairs, bool swap);

// A variable that needs short names.
struct ShortNameRequest {
  std::string longName;           // its name, bytes in the file's encoding
  std::string previousShortName;  // its short name when read from a file, else empty
  std::int32_t width = 0;         // 0 numeric, 1..32767 string (very long ones get segment names)
};

struct ShortNames {
  std::string shortName;
  std::vector<std::string> segmentNames;  // names of segments 2..n of a very long string
};

// Unique, valid, upper-case short names of at most 8 bytes for the variables
// in dictionary order, deterministic:
//  0. a variable keeps its previous short name when that is valid and free,
//     so a file read and written again keeps its names;
//  1. then every variable whose upper-cased name is at most 8 bytes and
//     valid takes it when free;
//  2. then for the others, in dictionary order: the name cut to 8 bytes (at
//     a character boundary) when free, else for k = 2, 3, ... the name cut to
//     8 - len("_k") bytes followed by "_k", the first free one;
//  3. then, after all variables, the segments 2..n of every very long
//     string: the variable's short name cut to leave room for the segment's
//     number s (1 for segment 2) followed by s ("COMMENT1"), or when that is
//     taken the "_k" names of step 2 made from the short name.
// A name that yields no valid candidate (it does not obey the rules) is
// replaced by "V" and its 1-based position before steps 2 and 3; when no
// "_k" candidate is valid, "@1", "@2", ... are tried. Free means not yet
// taken by a variable or segment.
std::vector<ShortNames> generateShortNames(const std::vector<ShortNameRequest>& vars,
                                           NameEncoding encoding);

}  // namespace kova

#endif

// Very long strings (record 7/14): strings of width 256 to 32767, stored as
// several string variables, their segments, that follow each other in the
// dictionary.
//
// A string of width w > 255 has n = (w + 251) / 252 segments; segments 1 to
// n - 1 are 255 wide, the last w - (n - 1) * 252. Each segment is an ordinary
// string variable of its width: one variable record and (width + 7) / 8 - 1
// continuation records, i.e. (width + 7) / 8 slots.
//
// In a case the value is packed 255 bytes per segment: byte i of the value
// lies in segment i / 255 at offset i % 255. A 255-wide segment has 32 slots,
// so one byte of padding follows its 255 bytes; everything of the segments
// beyond the w bytes of the value is unused (blanks when written).
//
// Payload of 7/14 (elements of one byte): tuples "SHORT=WWWWW", the short
// name of the first segment without trailing blanks and the width as five
// decimal digits, each followed by the bytes 0x00 0x09.
#ifndef KOVA_RECORDS_VERY_LONG_STRINGS_H
#define KOVA_RECORDS_VERY_LONG_STRINGS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/extension_framing.h"

namespace kova {

constexpr std::int32_t kSubtypeVeryLongStrings = 14;
constexpr std::int32_t kMaxSegmentWidth = 255;   // the widest string a variable record holds
constexpr std::int32_t kSegmentStep = 252;       // width counted per segment but the last
constexpr std::int32_t kSegmentDataBytes = 255;  // value bytes stored per segment
constexpr std::int32_t kMaxStringWidth = 32767;

// Segment arithmetic. A width w of 0 (numeric) or 1..255 is one segment of
// its own width; widths outside 0..32767 have no segments (0 returned).
std::int32_t segmentCount(std::int32_t width) noexcept;
// Width of segment k (0-based) of a variable of the given width, 0 when k is
// out of range. A numeric variable's only segment has width 0.
std::int32_t segmentWidth(std::int32_t width, std::int32_t k) noexcept;
// Slots (8-byte units) of one variable record of width w (0..255): numeric
// 1, string (w + 7) / 8.
std::int32_t slotsOfRecordWidth(std::int32_t w) noexcept;
// Slots of segment k, 0 when out of range.
std::int32_t segmentSlots(std::int32_t width, std::int32_t k) noexcept;
// Slots of the whole variable (all its segments), 0 for an invalid width.
std::int32_t totalSlots(std::int32_t width) noexcept;

// Where one segment's share of a value lies in the variable's slots.
struct SegmentPlacement {
  std::int32_t width = 0;        // the segment's width
  std::int32_t slotOffset = 0;   // byte offset of its first slot from the variable's first slot
  std::int32_t slotBytes = 0;    // bytes of its slots (slots * 8)
  std::int32_t valueOffset = 0;  // first byte of the value it holds
  std::int32_t valueBytes = 0;   // bytes of the value it holds (0..255), at slotOffset
};

// The placement of every segment of a string of the given width (1..32767);
// empty for other widths.
std::vector<SegmentPlacement> segmentPlacements(std::int32_t width);

// Lays out a value of a string of the given width (1..32767) into out, which
// holds totalSlots(width) * 8 bytes: the first `width` bytes of value (blank-
// padded when shorter) as placed above, every other byte a blank. False (out
// untouched) for an invalid width.
bool packStringValue(std::string_view value, std::int32_t width, unsigned char* out) noexcept;

// The reverse: the width bytes of the value from the slots at in
// (totalSlots(width) * 8 bytes). Empty for an invalid width.
std::string unpackStringValue(const unsigned char* in, std::int32_t width);

// The same into out (room for width bytes), without allocating: the number
// of bytes written, width, or 0 for an invalid width.
std::size_t unpackStringValueInto(const unsigned char* in, std::int32_t width, char* out) noexcept;

// One tuple of 7/14.
struct VeryLongString {
  std::string shortName;  // of the first segment, without trailing blanks
  std::int32_t width = 0;
};

// Reads the tuples. Tolerated: tuples separated by 0x00 0x09, by either byte
// alone, or not terminated at the end; widths with other than five digits.
// A tuple without "=", with an empty name, a width that is not a decimal
// number or lies outside 256..32767, or a name given before, is skipped with
// a warning.
std::vector<VeryLongString> parseVeryLongStrings(const ExtensionPayload& p,
                                                 RecordWarnings& warnings);

// The record listing the given strings (each "NAME=WWWWW" then 0x00 0x09).
// Empty for an empty list, or when an entry's width is outside 256..32767
// or its name is empty, longer than 8 bytes or holds "=", NUL or tab.
std::string encodeVeryLongStrings(const std::vector<VeryLongString>& strings, bool swap);

// One variable record of type >= 0, as read, in dictionary order.
struct RawVariable {
  std::string shortName;       // trailing blanks are ignored
  std::int32_t width = 0;      // 0 numeric, 1..255 string
  std::int32_t dictIndex = 0;  // 1-based position among all type-2 records
};

// A variable after its segments are merged.
struct MergedVariable {
  std::string shortName;       // the first segment's, trailing blanks removed
  std::int32_t width = 0;      // 0 numeric, 1..32767 string
  std::int32_t dictIndex = 0;  // the first segment's
  std::size_t firstRaw = 0;    // index of its first record in the raw list
  std::size_t rawCount = 1;    // records it is made of (segments)
};

// Merges the segments of every very long string in strings into one
// variable, the raw records being in dictionary order. A tuple is used when
// a record not yet merged has its name (compared without regard to ASCII
// case and trailing blanks), is a string of width 255, and is followed by the
// other n - 1 segments: strings, those before the last of width 255, the last
// with the slots of the last segment's width. A tuple that fails is ignored
// with a warning and its records stay separate strings, as does every tuple
// whose name no record bears.
std::vector<MergedVariable> mergeSegments(const std::vector<RawVariable>& raw,
                                          const std::vector<VeryLongString>& strings,
                                          RecordWarnings& warnings);

}  // namespace kova

#endif

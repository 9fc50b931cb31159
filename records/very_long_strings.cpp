/*
 * Splits strings wider than 255 into segments that each fit an ordinary variable record, and joins
 * them again. The width functions settle the number of segments and the 8-byte slots they take,
 * and placement and packing build on them. Two steps must be kept apart: declared widths advance
 * by 252 per segment, the value's bytes by 255. When a file is read, parseVeryLongStrings turns
 * the record's text into name and width tuples, with which mergeSegments joins neighbouring raw
 * variables. encodeVeryLongStrings produces the same text form for writing.
 */
#include "records/very_long_strings.h"

#include <cstdio>
#include <cstring>
#include <map>

#include "records/record_text.h"

namespace kova {
namespace {

constexpr std::int32_t kSlotBytes = 8;
constexpr std::int32_t kMinVeryLongWidth = kMaxSegmentWidth + 1;
constexpr std::size_t kMaxShortName = 8;
constexpr const char* kWhat = "very long strings";

bool validVeryLongWidth(std::int64_t w) noexcept {
  return w >= kMinVeryLongWidth && w <= kMaxStringWidth;
}

}  // namespace

// An invalid width gives 0, which the functions below turn into their own empty result. Width 256
// gives (256 + 251) / 252 = 2 and width 600 gives 3.
std::int32_t segmentCount(std::int32_t width) noexcept {
  if (width < 0 || width > kMaxStringWidth) return 0;
  if (width <= kMaxSegmentWidth) return 1;
  return (width + kSegmentStep - 1) / kSegmentStep;  // (w + 251) / 252
}

// Segments before the last are declared 255 wide and the last gets what 252 per segment leaves
// over: 600 splits into 255, 255 and 600 - 504 = 96.
std::int32_t segmentWidth(std::int32_t width, std::int32_t k) noexcept {
  std::int32_t n = segmentCount(width);
  if (k < 0 || k >= n) return 0;
  if (n == 1) return width;
  return k < n - 1 ? kMaxSegmentWidth : width - (n - 1) * kSegmentStep;
}

std::int32_t slotsOfRecordWidth(std::int32_t w) noexcept {
  if (w < 0 || w > kMaxSegmentWidth) return 0;
  // A number has width 0 but still takes one slot.
  return w == 0 ? 1 : (w + kSlotBytes - 1) / kSlotBytes;
}

std::int32_t segmentSlots(std::int32_t width, std::int32_t k) noexcept {
  std::int32_t n = segmentCount(width);
  if (k < 0 || k >= n) return 0;
  return slotsOfRecordWidth(segmentWidth(width, k));
}

// For width 600 this is 2 * 32 + 12 = 76. It has to equal the sum of segmentSlots, because
// packStringValue blanks this many slots and then advances by the others.
std::int32_t totalSlots(std::int32_t width) noexcept {
  std::int32_t n = segmentCount(width);
  if (n == 0) return 0;
  return (n - 1) * slotsOfRecordWidth(kMaxSegmentWidth) +
         slotsOfRecordWidth(segmentWidth(width, n - 1));
}

std::vector<SegmentPlacement> segmentPlacements(std::int32_t width) {
  std::vector<SegmentPlacement> out;
  if (width < 1 || width > kMaxStringWidth) return out;
  std::int32_t n = segmentCount(width);
  out.reserve(static_cast<std::size_t>(n));
  // Counted in bytes, not in slots.
  std::int32_t slotOffset = 0;
  for (std::int32_t k = 0; k < n; ++k) {
    SegmentPlacement s;
    s.width = segmentWidth(width, k);
    s.slotOffset = slotOffset;
    s.slotBytes = segmentSlots(width, k) * kSlotBytes;
    std::int32_t start = k * kSegmentDataBytes;
    // The data runs ahead of the declared widths, so the last segments of a wide string can be
    // empty. Width 32767 has 131 segments, but k = 128 starts at 32640 and holds the final 127
    // bytes; the two after it get valueOffset 32767 and valueBytes 0.
    s.valueOffset = start < width ? start : width;
    std::int32_t left = width - s.valueOffset;
    std::int32_t room = n == 1 ? width : kSegmentDataBytes;
    s.valueBytes = left < room ? left : room;
    if (s.valueBytes > s.width) s.valueBytes = s.width;
    out.push_back(s);
    slotOffset += s.slotBytes;
  }
  return out;
}

// out needs room for totalSlots(width) * 8 bytes. A longer value is cut at width, a shorter one is
// filled up with blanks, and the 256th byte of a full segment stays blank because it holds no
// data.
bool packStringValue(std::string_view value, std::int32_t width, unsigned char* out) noexcept {
  if (width < 1 || width > kMaxStringWidth || out == nullptr) return false;
  std::memset(out, ' ', static_cast<std::size_t>(totalSlots(width)) * kSlotBytes);
  std::size_t have = value.size() < static_cast<std::size_t>(width)
                         ? value.size()
                         : static_cast<std::size_t>(width);
  std::int32_t n = segmentCount(width);
  std::int32_t slotOffset = 0;
  for (std::int32_t k = 0; k < n; ++k) {
    std::size_t start = static_cast<std::size_t>(k) * kSegmentDataBytes;
    if (start < have) {
      std::size_t len = have - start;
      std::size_t room = n == 1 ? static_cast<std::size_t>(width) : kSegmentDataBytes;
      if (len > room) len = room;
      std::memcpy(out + slotOffset, value.data() + start, len);
    }
    slotOffset += segmentSlots(width, k) * kSlotBytes;
  }
  return true;
}

// Writes exactly width bytes, with trailing blanks and without a NUL. The loop ends with the
// value, so segments that hold no data are not read.
std::size_t unpackStringValueInto(const unsigned char* in, std::int32_t width, char* out) noexcept {
  if (in == nullptr || width < 1 || width > kMaxStringWidth) return 0;
  // Segment k starts at slot 32 * k and holds bytes 255 * k onwards.
  const std::size_t w = static_cast<std::size_t>(width);
  std::size_t done = 0;
  for (std::size_t k = 0; done < w; ++k) {
    const std::size_t take = w - done < static_cast<std::size_t>(kSegmentDataBytes)
                                 ? w - done
                                 : static_cast<std::size_t>(kSegmentDataBytes);
    // A segment of width 255 fills 32 slots, so the input advances by 256 bytes while the output
    // advances by 255.
    std::memcpy(out + done, in + k * 256, take);
    done += take;
  }
  return w;
}

std::string unpackStringValue(const unsigned char* in, std::int32_t width) {
  std::string value;
  if (in == nullptr || width < 1 || width > kMaxStringWidth) return value;
  value.resize(static_cast<std::size_t>(width));
  unpackStringValueInto(in, width, &value[0]);
  return value;
}

std::vector<VeryLongString> parseVeryLongStrings(const ExtensionPayload& p,
                                                 RecordWarnings& warnings) {
  std::vector<VeryLongString> out;
  std::string_view text = textPayload(p, kWhat, warnings);
  std::map<std::string, bool> seen;
  std::size_t i = 0;
  while (i < text.size()) {
    // Tuples are separated by runs of NUL and tab bytes.
    if (text[i] == '\0' || text[i] == '\t') {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && text[end] != '\0' && text[end] != '\t') ++end;
    std::string_view tuple = text.substr(i, end - i);
    i = end;

    std::size_t eq = tuple.find('=');
    std::string quoted = "\"" + std::string(tuple) + "\"";
    if (eq == std::string_view::npos) {
      warnings.push_back(recordWarning(kWhat, p.subtype, "no \"=\" in " + quoted + "; skipped"));
      continue;
    }
    std::string_view name = trimTrailingBlanks(tuple.substr(0, eq));
    std::string_view digits = tuple.substr(eq + 1);
    if (name.empty()) {
      warnings.push_back(recordWarning(kWhat, p.subtype, "empty name in " + quoted + "; skipped"));
      continue;
    }
    std::int64_t w = 0;
    bool number = !digits.empty();
    for (char c : digits) {
      if (c < '0' || c > '9') {
        number = false;
        break;
      }
      // w is at most 32767 * 10 + 9 after this, so a long run of digits cannot overflow and still
      // fails the range check.
      if (w <= kMaxStringWidth) w = w * 10 + (c - '0');  // stops growing once out of range
    }
    if (!number || !validVeryLongWidth(w)) {
      warnings.push_back(
          recordWarning(kWhat, p.subtype, "width not in 256..32767 in " + quoted + "; skipped"));
      continue;
    }
    std::string key = shortNameKey(name);
    // Only accepted tuples are remembered: the first valid one wins, and a refused one leaves its
    // name free for a later tuple.
    if (seen.count(key) != 0) {
      warnings.push_back(
          recordWarning(kWhat, p.subtype, "second tuple for " + quoted + "; skipped"));
      continue;
    }
    seen[key] = true;
    out.push_back(VeryLongString{std::string(name), static_cast<std::int32_t>(w)});
  }
  return out;
}

// One entry that cannot be stored makes the whole result empty, so a partial list is not returned.
// LONG with width 600 becomes LONG=00600 followed by a NUL and a tab.
std::string encodeVeryLongStrings(const std::vector<VeryLongString>& strings, bool swap) {
  std::string text;
  for (const VeryLongString& s : strings) {
    std::string_view name = trimTrailingBlanks(s.shortName);
    // An equals sign, NUL or tab in a name would split the tuple differently when read back. The
    // set is given with its length 3 because it contains a NUL.
    if (name.empty() || name.size() > kMaxShortName || !validVeryLongWidth(s.width) ||
        name.find_first_of(std::string_view("=\0\t", 3)) != std::string_view::npos)
      return std::string();
    char digits[8];
    std::snprintf(digits, sizeof digits, "%05d", static_cast<int>(s.width));
    text.append(name.data(), name.size());
    text += '=';
    text += digits;
    text += '\0';
    text += '\t';
  }
  if (text.empty()) return std::string();
  return encodeTextRecord(kSubtypeVeryLongStrings, text, swap);
}

std::vector<MergedVariable> mergeSegments(const std::vector<RawVariable>& raw,
                                          const std::vector<VeryLongString>& strings,
                                          RecordWarnings& warnings) {
  // Tuples by name; the flag marks a tuple already tried.
  std::map<std::string, std::pair<std::int32_t, bool>> tuples;
  // emplace keeps the first width when two names give the same key.
  for (const VeryLongString& s : strings)
    tuples.emplace(shortNameKey(s.shortName), std::make_pair(s.width, false));

  std::vector<MergedVariable> out;
  out.reserve(raw.size());
  std::size_t i = 0;
  while (i < raw.size()) {
    const RawVariable& first = raw[i];
    MergedVariable m;
    m.shortName = std::string(trimTrailingBlanks(first.shortName));
    m.width = first.width;
    m.dictIndex = first.dictIndex;
    m.firstRaw = i;
    // Stays 1 unless the merge succeeds. The loop advances by rawCount, so after a failed merge
    // the following segments are visited as variables of their own.
    m.rawCount = 1;

    auto t = tuples.find(shortNameKey(first.shortName));
    if (t != tuples.end() && !t->second.second) {
      // Marked before the checks, so a tuple is tried only on the first variable with its name,
      // even if that attempt fails.
      t->second.second = true;
      std::int32_t w = t->second.first;
      std::size_t n = static_cast<std::size_t>(segmentCount(w));
      std::string problem;
      if (first.width != kMaxSegmentWidth) {
        problem = "first segment has width " + std::to_string(first.width) + ", not 255";
      } else if (n < 2 || raw.size() - i < n) {
        problem = "fewer than " + std::to_string(n) + " segments in the dictionary";
      } else {
        for (std::size_t k = 1; k < n && problem.empty(); ++k) {
          const RawVariable& seg = raw[i + k];
          // The last segment is compared by slots and not by exact width: for 600 the expected 96
          // takes 12 slots, so 89 to 96 are accepted. The others must be exactly 255.
          bool last = k == n - 1;
          bool fits =
              last ? seg.width > 0 && seg.width <= kMaxSegmentWidth &&
                         slotsOfRecordWidth(seg.width) ==
                             slotsOfRecordWidth(segmentWidth(w, static_cast<std::int32_t>(k)))
                   : seg.width == kMaxSegmentWidth;
          if (!fits)
            problem =
                "segment " + std::to_string(k + 1) + " has width " + std::to_string(seg.width);
        }
      }
      if (problem.empty()) {
        m.width = w;
        m.rawCount = n;
      } else {
        warnings.push_back(recordWarning(kWhat, kSubtypeVeryLongStrings,
                                         "\"" + m.shortName + "\" of width " + std::to_string(w) +
                                             ": " + problem + "; kept as separate strings"));
      }
    }
    out.push_back(m);
    i += m.rawCount;
  }
  // What is still unmarked matched no variable; a tuple that failed its checks already has a
  // warning.
  for (const auto& t : tuples)
    if (!t.second.second)
      warnings.push_back(recordWarning(kWhat, kSubtypeVeryLongStrings,
                                       "no variable named \"" + t.first + "\"; tuple ignored"));
  return out;
}

}  // namespace kova

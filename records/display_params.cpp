/*
 * Turns display records into DisplayParams lists and back. On reading, parseDisplayParams accepts
 * or rejects a record as a whole and keeps its values raw; displayParamsOfVariables then picks one
 * group per merged variable and repairs it field by field. On writing, displayGroupsForWriting
 * expands variables into one group per segment, and encodeDisplayParams serialises that list. The
 * steps share no state, so the group order alone ties values to variables.
 */
#include "records/display_params.h"

#include <limits>
#include <utility>

namespace kova {
namespace {

constexpr const char* kWhat = "display parameters";
constexpr std::int32_t kElementSize = 4;

DisplayParams normalized(const DisplayParams& g, bool hasWidth, std::int32_t varWidth,
                         std::int32_t printWidth) noexcept {
  // Each field is judged alone, so one bad value doesn't discard its neighbours: {7, -1, 9} on a
  // numeric variable becomes {0, 8, 1}. A bad measure turns into unknown, not into the type's
  // default d.measure.
  DisplayParams d = defaultDisplayParams(varWidth, printWidth);
  DisplayParams r;
  r.measure =
      g.measure >= kMeasureUnknown && g.measure <= kMeasureScale ? g.measure : kMeasureUnknown;
  r.width = hasWidth && g.width > 0 ? g.width : d.width;
  r.alignment =
      g.alignment >= kAlignLeft && g.alignment <= kAlignCentre ? g.alignment : d.alignment;
  return r;
}

}  // namespace

bool parseDisplayParams(const ExtensionPayload& p, std::size_t rawCount, DisplayParamsRecord* out,
                        RecordWarnings& warnings) {
  auto ignore = [&](const std::string& why) {
    warnings.push_back(recordWarning(kWhat, p.subtype, why + "; record ignored"));
    return false;
  };
  if (p.size != kElementSize)
    return ignore("element size " + std::to_string(p.size) + ", expected 4");
  // The element size is 4 by now, so a negative result can only come from the count.
  std::int64_t announced = announcedLength(p);
  if (announced < 0) return ignore("negative count");
  // Null data is refused even for a count of 0, while bytes beyond the announced length are
  // tolerated. The cast is sound because negatives have already returned.
  if (p.data == nullptr || static_cast<std::uint64_t>(announced) > p.length)
    return ignore("truncated: " + std::to_string(p.length) + " of " + std::to_string(announced) +
                  " bytes");
  // More records than a 32-bit count can describe cannot match (and 3 * n
  // below must not wrap).
  if (rawCount > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    return ignore("more variable records than a record can describe");
  const std::uint64_t count = static_cast<std::uint64_t>(p.count);
  const std::uint64_t n = rawCount;
  std::size_t perGroup;
  // For n = 2, a count of 6 selects three values, 4 selects two, and 5 is refused. Both forms fit
  // only when n and count are 0; the three-value form then wins with no groups.
  if (count == 3 * n) {
    perGroup = 3;
  } else if (count == 2 * n) {
    perGroup = 2;
  } else {
    return ignore("count " + std::to_string(p.count) + " fits neither 3 nor 2 values for " +
                  std::to_string(rawCount) + " variable records");
  }
  // count == perGroup * rawCount <= INT32_MAX and all of it is present, so
  // the groups below are bounded by the payload.
  DisplayParamsRecord r;
  // r reaches *out only after every group is read, so a throwing resize leaves the caller's object
  // as it was.
  r.hasWidths = perGroup == 3;
  r.groups.resize(rawCount);
  const unsigned char* q = p.data;
  for (DisplayParams& g : r.groups) {
    g.measure = loadInt32(q, p.swap);
    if (r.hasWidths) {
      g.width = loadInt32(q + 4, p.swap);
      g.alignment = loadInt32(q + 8, p.swap);
    } else {
      g.width = 0;
      g.alignment = loadInt32(q + 4, p.swap);
    }
    q += perGroup * 4;
  }
  *out = std::move(r);
  return true;
}

DisplayParams defaultDisplayParams(std::int32_t varWidth, std::int32_t printWidth) noexcept {
  DisplayParams d;
  if (varWidth == 0) {
    d.measure = kMeasureScale;
    d.width = kDefaultNumericDisplayWidth;
    d.alignment = kAlignRight;
  } else {
    d.measure = kMeasureNominal;
    // Falls back from print width to variable width to 1, so the result is positive for any input:
    // (20, 0) gives 20.
    d.width = printWidth > 0 ? printWidth : (varWidth > 0 ? varWidth : 1);
    d.alignment = kAlignLeft;
  }
  return d;
}

std::vector<DisplayParams> displayParamsOfVariables(const DisplayParamsRecord* record,
                                                    const std::vector<MergedVariable>& vars,
                                                    const std::vector<std::int32_t>& printWidths) {
  std::vector<DisplayParams> out;
  out.reserve(vars.size());
  for (std::size_t i = 0; i < vars.size(); ++i) {
    const MergedVariable& v = vars[i];
    // A missing print width counts as 0, which makes a string's default fall back to its own
    // width.
    std::int32_t printWidth = i < printWidths.size() ? printWidths[i] : 0;
    // Indexed by firstRaw, not i, because continuation segments own groups too: after a
    // two-segment string the next variable's group is one further on.
    if (record != nullptr && v.firstRaw < record->groups.size()) {
      out.push_back(normalized(record->groups[v.firstRaw], record->hasWidths, v.width, printWidth));
    } else {
      DisplayParams d = defaultDisplayParams(v.width, printWidth);
      d.measure = kMeasureUnknown;
      out.push_back(d);
    }
  }
  return out;
}

std::vector<DisplayParams> displayGroupsForWriting(const std::vector<DisplayVariable>& vars) {
  std::vector<DisplayParams> groups;
  groups.reserve(vars.size());
  for (const DisplayVariable& v : vars) {
    groups.push_back(v.params);
    // Starts at 1 because the push above covers segment 0. A width of 600 displayed at 50 yields
    // widths 50, 255 and 96.
    std::int32_t n = segmentCount(v.width);
    for (std::int32_t k = 1; k < n; ++k) {
      DisplayParams s = v.params;
      s.width = segmentWidth(v.width, k);
      groups.push_back(s);
    }
  }
  return groups;
}

std::string encodeDisplayParams(const std::vector<DisplayParams>& groups, bool swap,
                                bool withWidths) {
  std::string out;
  const std::size_t perGroup = withWidths ? 3 : 2;
  // Dividing the limit keeps the product below within int32. The empty string signals failure
  // unambiguously, since an empty list still produces a 16-byte header.
  if (groups.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) / perGroup)
    return out;
  std::int32_t count = static_cast<std::int32_t>(groups.size() * perGroup);
  out.reserve(kExtensionHeaderSize + groups.size() * perGroup * 4);
  appendExtensionHeader(out, kSubtypeDisplayParams, kElementSize, count, swap);
  for (const DisplayParams& g : groups) {
    appendInt32(out, g.measure, swap);
    if (withWidths) appendInt32(out, g.width, swap);
    appendInt32(out, g.alignment, swap);
  }
  return out;
}

}  // namespace kova

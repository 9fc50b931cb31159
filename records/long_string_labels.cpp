/*
 * Converts between the payload of a 7/21 record and label sets, in both directions. Parsing moves
 * one cursor over the payload block by block, checks each width before the values are read, and
 * turns what it cannot use into warnings. Emitting checks the sets while it builds the whole
 * payload in a local string, and touches the caller's output only after every check has passed.
 */
#include "records/long_string_labels.h"

#include <limits>
#include <utility>

#include "records/extension_framing.h"
#include "records/payload_cursor.h"

namespace kova {
namespace {

// Returns false so that a caller can set the message and fail in one statement; a null error just
// drops the message.
bool refuse(std::string* error, std::string what) {
  if (error != nullptr) *error = std::move(what);
  return false;
}

// True for an empty view as well, since nothing but blanks is found in it.
bool onlyBlanks(std::string_view s) noexcept { return s.find_first_not_of(' ') == std::string_view::npos; }

// Reads one block into set; false when it runs past the payload.
bool readBlock(PayloadCursor& c, LongStringLabelSet& set, bool keepValues, std::vector<std::string>& warnings) {
  std::int32_t nameLength, width, count;
  std::string_view name;
  // A negative count must fail here: the label loop would run zero times and the block would pass
  // as one without labels.
  if (!c.int32(nameLength) || !c.bytes(nameLength, name) || !c.int32(width) || !c.int32(count) || count < 0)
    return false;
  set.variable.assign(name);
  set.width = width;
  bool cutWarned = false;
  // Each label takes at least 8 bytes, so a count beyond the payload ends
  // the loop on a failed read rather than on the count.
  for (std::int32_t i = 0; i < count; ++i) {
    std::int32_t valueLength, labelLength;
    std::string_view value, label;
    if (!c.int32(valueLength) || !c.bytes(valueLength, value) || !c.int32(labelLength) ||
        !c.bytes(labelLength, label))
      return false;
    // The lengths and bytes are still read, so the cursor ends at the next block. Leaving before
    // the cast below also keeps a negative width from becoming a huge size.
    if (!keepValues) continue;
    LongStringLabel l;
    const std::size_t w = static_cast<std::size_t>(width);
    if (value.size() > w) {
      // One warning per block is enough, however many of its values are cut. With width 10,
      // "Paris-Orly-Sud" loses "-Sud" and warns; trailing blanks go quietly.
      if (!cutWarned && !onlyBlanks(value.substr(w))) {
        warnings.push_back("7/21: variable " + set.variable + " has a value longer than its width " +
                           std::to_string(width) + "; cut");
        cutWarned = true;
      }
      value = value.substr(0, w);
    }
    l.value.assign(value);
    // The value is at most w bytes by now, so this only ever pads.
    l.value.resize(w, ' ');
    l.label.assign(label);
    set.labels.push_back(std::move(l));
  }
  return true;
}

}  // namespace

std::vector<LongStringLabelSet> parseLongStringLabels(std::string_view payload, bool swap,
                                                      std::vector<std::string>& warnings) {
  std::vector<LongStringLabelSet> out;
  PayloadCursor c(payload, swap);
  // Each round either stops or consumes at least the 12 bytes of a block's three integers, so the
  // loop ends.
  while (!c.atEnd()) {
    const std::size_t start = c.pos();
    // The width is only known after the name; peek at it so that values are
    // never padded to a width out of range.
    std::int32_t nameLength = 0, width = 0;
    bool widthOk = false;
    // The sum is taken in 64 bits so that a name length near the int32 limit cannot overflow; the
    // 4 is the width behind the name.
    if (c.int32(nameLength) && nameLength >= 0 && static_cast<std::uint64_t>(nameLength) + 4 <= c.left()) {
      c.seek(c.pos() + static_cast<std::size_t>(nameLength));
      widthOk = c.int32(width) && width >= kMinLongStringWidth && width <= kMaxLongStringWidth;
    }
    // Back to the block's start, because readBlock reads the name and width again.
    c.seek(start);
    LongStringLabelSet set;
    // Tested before widthOk, so a block that is both cut short and of a bad width gets only the
    // overrun warning.
    if (!readBlock(c, set, widthOk, warnings)) {
      warnings.push_back("7/21: the block at offset " + std::to_string(start) +
                         " runs past the record; it and the rest are ignored");
      // Without a complete block there is no known start for the next one.
      break;
    }
    if (!widthOk) {
      warnings.push_back("7/21: variable " + set.variable + " has width " + std::to_string(set.width) +
                         ", not 9..32767; its labels are ignored");
      continue;
    }
    out.push_back(std::move(set));
  }
  return out;
}

bool emitLongStringLabels(const std::vector<LongStringLabelSet>& sets, bool swap, std::string& out,
                          std::string* error) {
  std::string payload;
  for (const LongStringLabelSet& set : sets) {
    // Skipped before the checks, so a set without labels cannot cause a refusal.
    if (set.labels.empty()) continue;
    if (set.variable.empty() || set.variable.size() > kMaxLongStringNameBytes)
      return refuse(error, "variable name '" + set.variable + "' is empty or longer than 64 bytes");
    if (set.width < kMinLongStringWidth || set.width > kMaxLongStringWidth)
      return refuse(error, "variable " + set.variable + " has a width outside 9..32767");
    const std::size_t w = static_cast<std::size_t>(set.width);
    appendInt32(payload, static_cast<std::int32_t>(set.variable.size()), swap);
    payload += set.variable;
    appendInt32(payload, set.width, swap);
    appendInt32(payload, static_cast<std::int32_t>(set.labels.size()), swap);
    for (const LongStringLabel& l : set.labels) {
      // Must come before the padding, where w minus a larger size would wrap around.
      if (l.value.size() > w) return refuse(error, "variable " + set.variable + " has a value longer than its width");
      if (l.label.size() > kMaxLongStringLabelBytes)
        return refuse(error, "variable " + set.variable + " has a label longer than 120 bytes");
      appendInt32(payload, set.width, swap);
      payload += l.value;
      payload.append(w - l.value.size(), ' ');
      appendInt32(payload, static_cast<std::int32_t>(l.label.size()), swap);
      payload += l.label;
    }
    // Keeps the cast of the payload size to int32 for the header in range.
    if (payload.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
      return refuse(error, "value labels too long for a record");
  }
  if (payload.empty()) return true;
  appendExtensionHeader(out, kSubtypeLongStringLabels, 1, static_cast<std::int32_t>(payload.size()), swap);
  out += payload;
  return true;
}

}  // namespace kova

/*
 * Turns the 7/22 payload into LongStringMissing entries and back. The parser walks the payload
 * with one PayloadCursor: it reads a block head, checks it, decides how the values are laid out,
 * then copies them. No resynchronising is tried, so the first bad block ends the walk with one
 * warning. The emitter collects its blocks in a local string and touches out after the last check
 * has passed, which is what keeps out unchanged on failure.
 */
#include "records/long_string_missing.h"

#include <limits>
#include <utility>

#include "records/extension_framing.h"
#include "records/long_string_labels.h"
#include "records/payload_cursor.h"

namespace kova {
namespace {

// Signed copy of the width, to match the int32 lengths read from and written to the payload.
constexpr std::int32_t kValueLength = static_cast<std::int32_t>(kLongStringMissingValueBytes);

bool refuse(std::string* error, std::string what) {
  if (error != nullptr) *error = std::move(what);
  return false;
}

// The head of a block at c's position: name, number of values, value
// length. False when it runs past the payload.
bool readBlockHead(PayloadCursor& c, std::string_view& name, unsigned char& n, std::int32_t& length) {
  std::int32_t nameLength;
  // The order of the calls is the layout of the head, and && stops at the first short read, so
  // nameLength is set before it is used.
  return c.int32(nameLength) && c.bytes(nameLength, name) && c.byte(n) && c.int32(length);
}

// Whether a block ending at end fits exactly: end is the end of the
// payload, or a well-formed block head begins there.
bool endsBlock(std::string_view payload, bool swap, std::size_t end) {
  if (end == payload.size()) return true;
  if (end > payload.size()) return false;
  // A cursor of its own, so that looking ahead does not move the parser's position.
  PayloadCursor c(payload, swap);
  c.seek(end);
  std::string_view name;
  unsigned char n;
  std::int32_t length;
  return readBlockHead(c, name, n, length) && n >= 1 && n <= kMaxLongStringMissingValues &&
         length == kValueLength;
}

// Whether the n values starting at base are in the older form, a value
// length before each value after the first.
bool olderForm(std::string_view payload, bool swap, std::size_t base, unsigned n) {
  if (n < 2) return false;
  // The first value takes 8 bytes and each later one 4 + 8, so n values take 12n - 4: for n = 2
  // that is 20 bytes, against 16 in the usual form. Testing end against the payload here also
  // keeps the loads below within bounds.
  const std::size_t end = base + 12 * n - 4;
  if (end > payload.size()) return false;
  for (unsigned i = 1; i < n; ++i)
    if (loadInt32(payload.data() + base + 12 * i - 4, swap) != kValueLength) return false;
  // Matching lengths are not proof, since a value in the usual form could hold the same four
  // bytes; the block must also end at a plausible place.
  return endsBlock(payload, swap, end);
}

}  // namespace

std::vector<LongStringMissing> parseLongStringMissing(std::string_view payload, bool swap,
                                                      std::vector<std::string>& warnings) {
  std::vector<LongStringMissing> out;
  PayloadCursor c(payload, swap);
  while (!c.atEnd()) {
    const std::size_t start = c.pos();
    std::string_view name;
    unsigned char n = 0;
    std::int32_t length = 0;
    if (!readBlockHead(c, name, n, length)) {
      warnings.push_back("7/22: the block at offset " + std::to_string(start) +
                         " runs past the record; it and the rest are ignored");
      break;
    }
    // This must come before olderForm and the value loop, which rely on n being 1 to 3.
    if (n < 1 || n > kMaxLongStringMissingValues || length != kValueLength) {
      warnings.push_back("7/22: variable " + std::string(name) + " has " + std::to_string(n) +
                         " values of length " + std::to_string(length) +
                         ", not 1..3 of 8; it and the rest are ignored");
      break;
    }
    const std::size_t step = olderForm(payload, swap, c.pos(), n) ? 12 : 8;
    LongStringMissing m;
    m.variable.assign(name);
    bool complete = true;
    for (unsigned i = 0; i < n; ++i) {
      std::string_view value;
      // The first value's length belongs to the head already read, so there is a length to skip
      // from the second value on.
      if (i > 0 && step == 12) c.seek(c.pos() + 4);
      if (!c.bytes(kValueLength, value)) {
        complete = false;
        break;
      }
      m.values.emplace_back(value);
    }
    if (!complete) {
      warnings.push_back("7/22: the block at offset " + std::to_string(start) +
                         " runs past the record; it and the rest are ignored");
      break;
    }
    out.push_back(std::move(m));
  }
  return out;
}

bool emitLongStringMissing(const std::vector<LongStringMissing>& variables, bool swap, std::string& out,
                           std::string* error) {
  std::string payload;
  for (const LongStringMissing& m : variables) {
    // Skipped before the name is checked, so a variable without values cannot cause a refusal.
    if (m.values.empty()) continue;
    if (m.variable.empty() || m.variable.size() > kMaxLongStringNameBytes)
      return refuse(error, "variable name '" + m.variable + "' is empty or longer than 64 bytes");
    if (m.values.size() > kMaxLongStringMissingValues)
      return refuse(error, "variable " + m.variable + " has more than 3 missing values");
    appendInt32(payload, static_cast<std::int32_t>(m.variable.size()), swap);
    payload += m.variable;
    payload += static_cast<char>(m.values.size());
    appendInt32(payload, kValueLength, swap);
    for (const std::string& v : m.values) {
      if (v.size() > kLongStringMissingValueBytes &&
          v.find_first_not_of(' ', kLongStringMissingValueBytes) != std::string::npos)
        return refuse(error, "variable " + m.variable + " has a missing value with more than 8 significant bytes");
      // "NONE" keeps 4 bytes and gets 4 blanks; "NONE" with six blanks behind it keeps 8 and gets
      // none.
      const std::size_t kept = v.size() < kLongStringMissingValueBytes ? v.size() : kLongStringMissingValueBytes;
      payload.append(v, 0, kept);
      payload.append(kLongStringMissingValueBytes - kept, ' ');
    }
    // The element size is 1, so the byte count goes into the record head as an int32 and must fit
    // one.
    if (payload.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
      return refuse(error, "missing values too long for a record");
  }
  if (payload.empty()) return true;
  appendExtensionHeader(out, kSubtypeLongStringMissing, 1, static_cast<std::int32_t>(payload.size()), swap);
  out += payload;
  return true;
}

}  // namespace kova

/*
 * Converts the case count to and from its 32-byte record and reconciles it with the header's
 * 32-bit count. Parsing checks shape and length before it loads anything, so a refused record adds
 * one warning and leaves the output untouched.
 */
#include "records/case_count64.h"

#include <limits>

namespace kova {
namespace {

constexpr const char* kWhat = "64-bit case count";
constexpr std::int32_t kElementSize = 8;
constexpr std::int32_t kElementCount = 2;

}  // namespace

bool parseCaseCount64(const ExtensionPayload& p, CaseCount64* out, RecordWarnings& warnings) {
  if (p.size != kElementSize || p.count != kElementCount) {
    warnings.push_back(recordWarning(kWhat, p.subtype,
                                     "element size " + std::to_string(p.size) + " and count " +
                                         std::to_string(p.count) +
                                         ", expected 8 and 2; record ignored"));
    return false;
  }
  // Size and count can be right while the bytes are cut short: 12 bytes hold the first integer but
  // half of the second.
  if (p.data == nullptr || p.length < 16) {
    warnings.push_back(
        recordWarning(kWhat, p.subtype,
                      "truncated: " + std::to_string(p.length) + " of 16 bytes; record ignored"));
    return false;
  }
  out->first = loadInt64(p.data, p.swap);
  out->cases = loadInt64(p.data + 8, p.swap);
  return true;
}

std::string encodeCaseCount64(std::int64_t cases, bool swap) {
  std::string out;
  out.reserve(kExtensionHeaderSize + 16);
  appendExtensionHeader(out, kSubtypeCaseCount64, kElementSize, kElementCount, swap);
  appendInt64(out, 1, swap);
  appendInt64(out, cases, swap);
  return out;
}

std::int64_t chooseCaseCount(const CaseCount64* record, std::int32_t headerCount) noexcept {
  // A stored 0 is a known count and wins; a stored -1 falls through to the header.
  if (record != nullptr && record->cases >= 0) return record->cases;
  if (headerCount >= 0) return headerCount;
  return -1;
}

std::int32_t headerCaseCount(std::int64_t cases) noexcept {
  // 2147483647 still fits; 2147483648 gives -1 instead of a changed number from the cast.
  if (cases < 0 || cases > std::numeric_limits<std::int32_t>::max()) return -1;
  return static_cast<std::int32_t>(cases);
}

}  // namespace kova

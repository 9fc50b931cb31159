/*
 * Splits raw bytes into an ExtensionPayload and reads text out of one, with recordWarning giving
 * the messages their common form. Payloads point into the caller's bytes without copying, so those
 * bytes must outlive them.
 */
#include "records/extension_framing.h"

namespace kova {

bool splitExtensionRecord(const void* bytes, std::size_t length, bool swap,
                          ExtensionPayload* out) noexcept {
  if (bytes == nullptr || length < kExtensionHeaderSize) return false;
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  if (loadInt32(p, swap) != kRecordExtension) return false;
  ExtensionPayload r;
  r.swap = swap;
  r.subtype = loadInt32(p + 4, swap);
  r.size = loadInt32(p + 8, swap);
  r.count = loadInt32(p + 12, swap);
  r.data = p + kExtensionHeaderSize;
  // Cannot wrap, as shorter input has already returned.
  std::size_t present = length - kExtensionHeaderSize;
  std::int64_t announced = announcedLength(r);
  // Takes the smaller of announced and present: 12 announced with 24 present gives 12. A negative
  // announcement keeps everything present, leaving the refusal to the decoder.
  r.length = announced >= 0 && static_cast<std::uint64_t>(announced) < present
                 ? static_cast<std::size_t>(announced)
                 : present;
  *out = r;
  return true;
}

std::string recordWarning(const char* what, std::int32_t subtype, const std::string& detail) {
  std::string text = what;
  text += " (7/";
  text += std::to_string(subtype);
  text += "): ";
  text += detail;
  return text;
}

std::string_view textPayload(const ExtensionPayload& p, const char* what,
                             RecordWarnings& warnings) {
  std::int64_t announced = announcedLength(p);
  if (announced < 0 || p.data == nullptr) {
    // Null data with a valid announcement returns empty without a warning.
    if (announced < 0)
      warnings.push_back(recordWarning(what, p.subtype, "negative element size or count; ignored"));
    return {};
  }
  if (p.size != 1)
    warnings.push_back(recordWarning(
        what, p.subtype,
        "element size " + std::to_string(p.size) + ", expected 1; bytes taken as text"));
  std::size_t n = p.length;
  // The length is compared again because a payload need not come from splitExtensionRecord.
  // Surplus bytes are dropped silently; only a shortfall warns.
  if (static_cast<std::uint64_t>(announced) < n) {
    n = static_cast<std::size_t>(announced);
  } else if (static_cast<std::uint64_t>(announced) > n) {
    warnings.push_back(recordWarning(
        what, p.subtype,
        "truncated: " + std::to_string(n) + " of " + std::to_string(announced) + " bytes"));
  }
  return std::string_view(reinterpret_cast<const char*>(p.data), n);
}

}  // namespace kova

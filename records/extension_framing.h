// The 16-byte framing of an extension record, and the integer and text
// pieces shared by the codecs of the extension records in this folder.
//
//   offset size          field
//        0    4          record type, 7
//        4    4          subtype
//        8    4          element size in bytes
//       12    4          element count
//       16    size*count the elements (the payload)
//
// Every integer, also inside a payload, is in the file's byte order: with
// swap set, each 32-bit and 64-bit integer is reversed; text never is.
//
// Decoders take the payload as an ExtensionPayload and report what they
// could not use as texts in a RecordWarnings list: a record that makes no
// sense is ignored, never a reason to refuse the file. Encoders return the
// whole record, framing included, as a string of bytes.
#ifndef KOVA_RECORDS_EXTENSION_FRAMING_H
#define KOVA_RECORDS_EXTENSION_FRAMING_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_order.h"
#include "core/record_io.h"

namespace kova {

constexpr std::size_t kExtensionHeaderSize = 16;
constexpr std::size_t kExtensionHeaderBytes = kExtensionHeaderSize;

// Warnings of a decoder, one text each, in the order they arose.
using RecordWarnings = std::vector<std::string>;

// A record's payload as it lies in memory: the framing's subtype, size and
// count, and the bytes that follow (length of them are readable at data,
// normally size * count); swap when the file's byte order is the opposite
// of this machine's.
struct ExtensionPayload {
  bool swap = false;
  std::int32_t subtype = 0;
  std::int32_t size = 0;
  std::int32_t count = 0;
  const unsigned char* data = nullptr;
  std::size_t length = 0;
};

// Reads the 32-bit integer at p (4 readable bytes).
inline std::int32_t loadInt32(const unsigned char* p, bool swap) noexcept {
  std::int32_t v;
  std::memcpy(&v, p, 4);
  return swap32(v, swap);
}

inline std::int32_t loadInt32(const char* p, bool swap) noexcept {
  return loadInt32(reinterpret_cast<const unsigned char*>(p), swap);
}

// Reads the 64-bit integer at p (8 readable bytes).
inline std::int64_t loadInt64(const unsigned char* p, bool swap) noexcept {
  std::int64_t v;
  copy64(&v, p, swap);
  return v;
}

inline void appendInt32(std::string& out, std::int32_t v, bool swap) {
  v = swap32(v, swap);
  out.append(reinterpret_cast<const char*>(&v), 4);
}

inline void appendInt64(std::string& out, std::int64_t v, bool swap) {
  char bytes[8];
  copy64(bytes, &v, swap);
  out.append(bytes, 8);
}

// Appends the framing: type 7, subtype, element size, element count.
inline void appendExtensionHeader(std::string& out, std::int32_t subtype, std::int32_t size,
                                  std::int32_t count, bool swap) {
  appendInt32(out, kRecordExtension, swap);
  appendInt32(out, subtype, swap);
  appendInt32(out, size, swap);
  appendInt32(out, count, swap);
}

// A whole record of elements of one byte holding text: framing with size 1
// and count = the text's length, then the text. Empty when the text is too
// long for a 32-bit count.
inline std::string encodeTextRecord(std::int32_t subtype, std::string_view text, bool swap) {
  std::string out;
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return out;
  out.reserve(kExtensionHeaderSize + text.size());
  appendExtensionHeader(out, subtype, 1, static_cast<std::int32_t>(text.size()), swap);
  out.append(text.data(), text.size());
  return out;
}

// The number of payload bytes the framing announces (size * count, computed
// without overflow), or -1 when size or count is negative.
inline std::int64_t announcedLength(const ExtensionPayload& p) noexcept {
  if (p.size < 0 || p.count < 0) return -1;
  return static_cast<std::int64_t>(p.size) * static_cast<std::int64_t>(p.count);
}

// Splits a record that starts at bytes (length readable) into its framing
// and payload. False when fewer than 16 bytes are there or the record type
// is not 7. The payload is cut to the bytes present; out->length below
// announcedLength(*out) means a truncated record.
bool splitExtensionRecord(const void* bytes, std::size_t length, bool swap,
                          ExtensionPayload* out) noexcept;

// The framing of a record as numbers.
struct ExtensionHeader {
  std::int32_t subtype = 0;
  std::int32_t size = 0;
  std::int32_t count = 0;
};

// Splits bytes that begin with an extension record into its head and its
// payload (a view into bytes). False, with the outputs untouched, when the
// bytes are shorter than a head, the type is not 7, size or count is
// negative, or the payload they give runs past the end of bytes.
inline bool splitExtensionRecord(std::string_view bytes, bool swap, ExtensionHeader& head,
                                 std::string_view& payload) noexcept {
  if (bytes.size() < kExtensionHeaderSize) return false;
  if (loadInt32(bytes.data(), swap) != kRecordExtension) return false;
  const std::int32_t size = loadInt32(bytes.data() + 8, swap);
  const std::int32_t count = loadInt32(bytes.data() + 12, swap);
  if (size < 0 || count < 0) return false;
  const std::uint64_t n = static_cast<std::uint64_t>(size) * static_cast<std::uint64_t>(count);
  if (n > bytes.size() - kExtensionHeaderSize) return false;
  head.subtype = loadInt32(bytes.data() + 4, swap);
  head.size = size;
  head.count = count;
  payload = bytes.substr(kExtensionHeaderSize, static_cast<std::size_t>(n));
  return true;
}

// The bytes of a text payload (elements of one byte). Warns, naming what,
// when the element size is not 1 (the bytes are still taken as text) or the
// payload is shorter than announced (the bytes present are taken). Empty
// with a warning when size or count is negative.
std::string_view textPayload(const ExtensionPayload& p, const char* what, RecordWarnings& warnings);

// Text for a warning: what, then the subtype as "(7/n)", then detail.
std::string recordWarning(const char* what, std::int32_t subtype, const std::string& detail);

}  // namespace kova

#endif

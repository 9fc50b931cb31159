// The 16-byte head of an extension record and the 32-bit integers inside
// record payloads, for the record codecs of this folder.
//
//   offset size          field
//        0    4          record type, 7
//        4    4          subtype
//        8    4          element size in bytes
//       12    4          element count
//       16    size*count the payload
//
// Every integer is in the file's byte order: swap set means the opposite of
// this machine's. Text is never reversed.
#ifndef KOVA_RECORDS_EXTENSION_FRAMING_B_H
#define KOVA_RECORDS_EXTENSION_FRAMING_B_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/byte_order.h"

namespace kova {

constexpr std::size_t kExtensionHeaderBytes = 16;

// Appends v as 4 bytes in the file's byte order.
inline void appendInt32(std::string& out, std::int32_t v, bool swap) {
  const std::int32_t w = swap32(v, swap);
  char bytes[4];
  std::memcpy(bytes, &w, 4);
  out.append(bytes, 4);
}

// Reads the 4 bytes at p (any alignment) in the file's byte order.
inline std::int32_t loadInt32(const char* p, bool swap) noexcept {
  std::int32_t v;
  std::memcpy(&v, p, 4);
  return swap32(v, swap);
}

// Appends the head of an extension record: type 7, subtype, element size,
// element count.
inline void appendExtensionHeader(std::string& out, std::int32_t subtype, std::int32_t size,
                                  std::int32_t count, bool swap) {
  appendInt32(out, 7, swap);
  appendInt32(out, subtype, swap);
  appendInt32(out, size, swap);
  appendInt32(out, count, swap);
}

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
  if (bytes.size() < kExtensionHeaderBytes) return false;
  if (loadInt32(bytes.data(), swap) != 7) return false;
  const std::int32_t size = loadInt32(bytes.data() + 8, swap);
  const std::int32_t count = loadInt32(bytes.data() + 12, swap);
  if (size < 0 || count < 0) return false;
  const std::uint64_t n = static_cast<std::uint64_t>(size) * static_cast<std::uint64_t>(count);
  if (n > bytes.size() - kExtensionHeaderBytes) return false;
  head.subtype = loadInt32(bytes.data() + 4, swap);
  head.size = size;
  head.count = count;
  payload = bytes.substr(kExtensionHeaderBytes, static_cast<std::size_t>(n));
  return true;
}

}  // namespace kova

#endif

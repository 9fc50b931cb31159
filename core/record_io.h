// Record types of the dictionary and the 32-bit fields every record is made
// of.
//
// Each record after the 176-byte header begins with its 32-bit type:
//
//   type  record
//      2  variable (and its continuation records)
//      3  value labels, always followed by
//      4  the variables the labels of the preceding type 3 apply to
//      5  index list (read and kept, never written)
//      6  document lines (skipped, never written)
//      7  extension record, framed as below
//    999  terminator, followed by a 32-bit filler of 0; the case data begins
//         directly behind it
//
// Extension record (type 7):
//
//   offset size          field
//        0    4          record type, 7
//        4    4          subtype
//        8    4          element size in bytes
//       12    4          element count
//       16    size*count the elements
//
// Integers are written in this machine's byte order; a file of the opposite
// order has every integer field reversed (the readers below take that as
// swap, from the header's swapBytes).
#ifndef KOVA_CORE_RECORD_IO_H
#define KOVA_CORE_RECORD_IO_H

#include <cstddef>
#include <cstdint>

#include "core/byte_order.h"
#include "platform/file.h"

namespace kova {

constexpr std::int32_t kRecordVariable = 2;
constexpr std::int32_t kRecordValueLabels = 3;
constexpr std::int32_t kRecordLabelVariables = 4;
constexpr std::int32_t kRecordIndexList = 5;
constexpr std::int32_t kRecordDocument = 6;
constexpr std::int32_t kRecordExtension = 7;
constexpr std::int32_t kRecordTerminator = 999;

// Reads one 32-bit field of the dictionary from in into *out, reversed when
// swap says the file's byte order is the opposite of ours. False on a short
// read (*out is then unchanged).
inline bool readInt32(File& in, bool swap, std::int32_t* out) noexcept {
  std::int32_t v;
  if (!in.readExact(&v, 4)) return false;
  *out = swap32(v, swap);
  return true;
}

// Reads and drops n bytes (none when n <= 0); false on a short read. Used
// for the parts of a record nobody keeps: reading them, rather than seeking
// past them, makes a record the file cuts short fail where it is cut.
inline bool dropBytes(File& stream, std::int64_t n) noexcept {
  unsigned char scratch[512];
  while (n > 0) {
    const std::size_t take = n > static_cast<std::int64_t>(sizeof scratch) ? sizeof scratch
                                                                           : static_cast<std::size_t>(n);
    if (!stream.readExact(scratch, take)) return false;
    n -= static_cast<std::int64_t>(take);
  }
  return true;
}

// Writes one 32-bit field in this machine's byte order.
inline bool writeInt32(File& out, std::int32_t v) noexcept { return out.write(&v, 4); }

// Writes the 16-byte head of an extension record (type 7, subtype, element
// size, element count) as one write.
inline bool writeExtensionHead(File& out, std::int32_t subtype, std::int32_t size,
                               std::int32_t count) noexcept {
  const std::int32_t head[4] = {kRecordExtension, subtype, size, count};
  return out.write(head, sizeof head);
}

}  // namespace kova

#endif

// ZEB data (record 7/8): opaque bytes set and read in pieces, held in memory
// up to one block and spooled to a temporary file beyond.
//
// Record 7/8 (32-bit integers in the file's byte order; written
// little-endian):
//
//   offset  field          value
//   0       record type    7
//   4       subtype        8
//   8       element size   1
//   12      element count  total
//   16      data           total bytes
//
// Storage: the data lives either in buffer (at most kMaxBlock bytes) or in a
// spool file, never in both, and moves from memory to the spool file at most
// once. The spool file is created exclusively with owner-only permissions
// under a unique name beginning with "kov" in the temporary directory
// (TMPDIR, else /tmp); it holds the data bytes from offset 0 and is removed
// whenever the data is discarded. Every transfer positions the spool stream
// explicitly (writes at total, reads at readPos), so reading back while
// setting never moves where the next piece lands.
#ifndef KOVA_EXTENSIONS_ZEB_DATA_H
#define KOVA_EXTENSIONS_ZEB_DATA_H

#include <cstdint>

#include "platform/file.h"

namespace kova {

struct AuxRecords;

constexpr std::int32_t kSubtypeZeb = 8;
// Prefix of spool file names.
constexpr const char kSpoolPrefix[] = "kov";

struct ZebData {
  std::int32_t total = 0;       // bytes of data held
  std::int32_t readPos = 0;     // offset of the next byte a getter returns
  std::uint32_t tail = 0;       // the last four bytes of the data, as stored
  std::uint16_t capacity = 0;   // size of buffer
  unsigned char* buffer = nullptr;  // the data while it is held in memory
  char* spoolName = nullptr;        // owned name of the spool file, or null
  File spoolStream;                 // the spool file while it is open
};

// Releases the ZEB data of aux (spool file closed and removed) and forgets it.
void discardZebData(AuxRecords& aux) noexcept;

// Whether non-empty ZEB data is held (layout code 3).
bool hasZebData(const AuxRecords& aux) noexcept;

// KOVASETZEBFIRST after the checks: discards what is held; an absent data
// pointer or a length of 0 returns RC_W_ZEB_CLEARED and leaves none; else
// starts new data with this piece (as appendZeb). RC_OUT_OF_MEMORY when the
// holder cannot be made.
std::int16_t startZeb(AuxRecords& aux, const void* data, std::int32_t length) noexcept;

// KOVASETZEBNEXT after the checks: appends a piece. None started:
// RC_ZEB_NOT_STARTED. An absent pointer or a length <= 0 is ignored (RC_OK).
// RC_SPOOL_FILE_FAILED when the spool file cannot take the data (or the total
// would pass 2^31 - 1); the held data is then discarded, so later pieces get
// RC_ZEB_NOT_STARTED until new data is started.
std::int16_t appendZeb(AuxRecords& aux, const void* data, std::int32_t length) noexcept;

// KOVAGETZEBINFO after the checks. RC_W_NO_ZEB_DATA when none is held.
std::int16_t zebInfo(const AuxRecords& aux, std::int32_t* total, std::int32_t* tail) noexcept;

// KOVAGETZEBFIRST after the checks: rewinds and reads as readZebNext.
// RC_W_NO_ZEB_DATA when none is held; RC_SPOOL_FILE_FAILED when the spool
// file cannot be reopened.
std::int16_t readZebFirst(AuxRecords& aux, void* dst, std::int32_t maxLength, std::int32_t* got) noexcept;

// KOVAGETZEBNEXT after the checks: transfers up to maxLength further bytes
// into dst (skips them when dst is null; *got stays 0) and adds the bytes
// transferred to *got, which the caller has set to 0. RC_OK (0 bytes once
// everything was returned), RC_ZEB_NOT_STARTED when there is nothing to read
// from, RC_SPOOL_FILE_FAILED.
std::int16_t readZebNext(AuxRecords& aux, void* dst, std::int32_t maxLength, std::int32_t* got) noexcept;

// Writes record 7/8 of the data of aux to out at the commit (nothing when
// there is no data); the spool stream is closed afterwards, the file stays
// until the data is discarded. RC_OK, RC_WRITE_FAILED, RC_SPOOL_FILE_FAILED.
std::int16_t writeZebRecord(File& out, AuxRecords& aux) noexcept;

// Reads the body of record 7/8 (after type and subtype) from in into
// aux.zebData, replacing earlier data; swap says the file's byte order is the
// opposite of ours. Element size must be 1 and the count at least 1.
// Data of a file in the opposite byte order is skipped and dropped. Up to
// kMaxBlock bytes are held in memory, more are spooled. On failure the data
// is discarded. RC_OK, RC_BAD_FILE, RC_READ_FAILED, RC_SPOOL_FILE_FAILED,
// RC_OUT_OF_MEMORY.
std::int16_t readZebRecord(File& in, bool swap, AuxRecords& aux) noexcept;

}  // namespace kova

#endif

#include "extensions/zeb_data.h"

#include <climits>
#include <cstring>

#include "core/byte_order.h"
#include "core/record_io.h"
#include "core/file_context.h"
#include "kovaio16.h"
#include "platform/memory.h"

namespace kova {
namespace {

// The in-memory buffer grows in steps of this size.
constexpr std::size_t kGrowStep = 8192;
// Pieces in which data moves through the spool file when set and read.
constexpr std::size_t kSpoolPiece = 8192;
// Pieces in which data is copied between the spool file and the system file.
constexpr std::size_t kCopyPiece = 512;
// Room for the spool file name.
constexpr std::size_t kSpoolPathCap = 4096;

// tail after n more bytes p: the last four bytes of the data so far, byte 0
// the least significant.
std::uint32_t shiftIntoTail(std::uint32_t tail, const unsigned char* p, std::size_t n) noexcept {
  std::size_t from = n > 4 ? n - 4 : 0;
  for (std::size_t i = from; i < n; ++i) tail = (tail >> 8) | (static_cast<std::uint32_t>(p[i]) << 24);
  return tail;
}

// Creates the spool file and keeps its name. On failure nothing is left on
// disk.
bool createSpool(ZebData& z) noexcept {
  char path[kSpoolPathCap];
  if (!z.spoolStream.createTemporary(kSpoolPrefix, path, sizeof path)) return false;
  z.spoolName = copyText(path);
  if (z.spoolName == nullptr) {
    z.spoolStream.close();
    File::remove(path);
    return false;
  }
  return true;
}

// Makes sure the spool stream is open: reopened by name when it was closed.
bool openSpool(ZebData& z) noexcept {
  if (z.spoolStream.isOpen()) return true;
  return z.spoolName != nullptr && z.spoolStream.open(z.spoolName, File::Access::Update);
}

// Moves the bytes held in memory to a new spool file. The buffer is released
// whatever the outcome.
bool moveToSpool(ZebData& z) noexcept {
  bool ok = createSpool(z);
  if (ok && z.total > 0) ok = z.spoolStream.write(z.buffer, static_cast<std::size_t>(z.total));
  freeBlock(z.buffer);
  z.buffer = nullptr;
  z.capacity = 0;
  return ok;
}

// Makes room in memory for t bytes: grows the buffer by the missing bytes
// rounded up to whole steps, at most kMaxBlock. False when it cannot.
bool growBuffer(ZebData& z, std::size_t t) noexcept {
  if (t > kMaxBlock) return false;
  std::size_t missing = t - z.capacity;
  std::size_t cap = z.capacity + (missing + kGrowStep - 1) / kGrowStep * kGrowStep;
  if (cap > kMaxBlock) cap = kMaxBlock;
  unsigned char* grown = static_cast<unsigned char*>(allocBlock(cap));
  if (grown == nullptr) return false;
  if (z.total > 0) std::memcpy(grown, z.buffer, static_cast<std::size_t>(z.total));
  freeBlock(z.buffer);
  z.buffer = grown;
  z.capacity = static_cast<std::uint16_t>(cap);
  return true;
}

// Stores n > 0 bytes behind the data held. False on any spool failure.
bool storePiece(ZebData& z, const unsigned char* p, std::size_t n) noexcept {
  std::size_t t = static_cast<std::size_t>(z.total) + n;
  if (z.spoolName == nullptr) {
    if (t > z.capacity && !growBuffer(z, t) && !moveToSpool(z)) return false;
    if (z.buffer != nullptr) {
      std::memcpy(z.buffer + z.total, p, n);
      return true;
    }
  }
  // Pieces land at the end even after the getters moved the stream.
  if (!openSpool(z)) return false;
  if (z.spoolStream.tell() != z.total && !z.spoolStream.seek(z.total, File::Whence::Set)) return false;
  for (std::size_t done = 0; done < n;) {
    std::size_t piece = n - done < kSpoolPiece ? n - done : kSpoolPiece;
    if (!z.spoolStream.write(p + done, piece)) return false;
    done += piece;
  }
  return true;
}

// Loads count bytes of ZEB data from the system file into z.
std::int16_t loadZeb(File& in, bool swap, AuxRecords& aux, ZebData& z) noexcept {
  std::int32_t v[2];
  if (!in.readExact(v, sizeof v)) return RC_BAD_FILE;
  std::int32_t size = swap32(v[0], swap);
  std::int32_t count = swap32(v[1], swap);
  if (size != 1 || count < 1) return RC_BAD_FILE;
  if (swap) {
    // Data of the opposite byte order is dropped; the file opens without it.
    if (!in.seek(count, File::Whence::Current)) return RC_BAD_FILE;
    discardZebData(aux);
    return RC_OK;
  }
  z.total = count;
  std::size_t n = static_cast<std::size_t>(count);
  if (n <= kMaxBlock) {
    z.buffer = static_cast<unsigned char*>(allocBlock(n));
    if (z.buffer != nullptr) {
      z.capacity = static_cast<std::uint16_t>(n);
      if (!in.readExact(z.buffer, n)) return RC_BAD_FILE;
      z.tail = shiftIntoTail(0, z.buffer, n);
      return RC_OK;
    }
  }
  if (!createSpool(z)) return RC_SPOOL_FILE_FAILED;
  unsigned char piece[kCopyPiece];
  for (std::size_t done = 0; done < n;) {
    std::size_t k = n - done < kCopyPiece ? n - done : kCopyPiece;
    if (!in.readExact(piece, k)) return RC_READ_FAILED;
    if (!z.spoolStream.write(piece, k)) return RC_SPOOL_FILE_FAILED;
    z.tail = shiftIntoTail(z.tail, piece, k);
    done += k;
  }
  if (!z.spoolStream.close()) return RC_SPOOL_FILE_FAILED;
  return RC_OK;
}

}  // namespace

void discardZebData(AuxRecords& aux) noexcept {
  ZebData* z = aux.zebData;
  if (z == nullptr) return;
  freeBlock(z->buffer);
  z->spoolStream.close();
  if (z->spoolName != nullptr) File::remove(z->spoolName);
  freeBlock(z->spoolName);
  destroy(z);
  aux.zebData = nullptr;
}

bool hasZebData(const AuxRecords& aux) noexcept { return aux.zebData != nullptr && aux.zebData->total > 0; }

std::int16_t startZeb(AuxRecords& aux, const void* data, std::int32_t length) noexcept {
  discardZebData(aux);
  if (data == nullptr || length == 0) return RC_W_ZEB_CLEARED;
  aux.zebData = create<ZebData>();
  if (aux.zebData == nullptr) return RC_OUT_OF_MEMORY;
  return appendZeb(aux, data, length);
}

std::int16_t appendZeb(AuxRecords& aux, const void* data, std::int32_t length) noexcept {
  ZebData* z = aux.zebData;
  if (z == nullptr) return RC_ZEB_NOT_STARTED;
  if (data == nullptr || length <= 0) return RC_OK;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  std::size_t n = static_cast<std::size_t>(length);
  // Data that is no longer whole is not kept: the client starts again.
  if (length > INT32_MAX - z->total || !storePiece(*z, p, n)) {
    discardZebData(aux);
    return RC_SPOOL_FILE_FAILED;
  }
  z->tail = shiftIntoTail(z->tail, p, n);
  z->total += length;
  return RC_OK;
}

std::int16_t zebInfo(const AuxRecords& aux, std::int32_t* total, std::int32_t* tail) noexcept {
  if (!hasZebData(aux)) return RC_W_NO_ZEB_DATA;
  *total = aux.zebData->total;
  *tail = static_cast<std::int32_t>(aux.zebData->tail);
  return RC_OK;
}

std::int16_t readZebFirst(AuxRecords& aux, void* dst, std::int32_t maxLength, std::int32_t* got) noexcept {
  if (!hasZebData(aux)) return RC_W_NO_ZEB_DATA;
  ZebData& z = *aux.zebData;
  z.readPos = 0;
  if (z.spoolName != nullptr) {
    bool ok = z.spoolStream.isOpen() ? z.spoolStream.seek(0, File::Whence::Set) : openSpool(z);
    if (!ok) return RC_SPOOL_FILE_FAILED;
  }
  return readZebNext(aux, dst, maxLength, got);
}

std::int16_t readZebNext(AuxRecords& aux, void* dst, std::int32_t maxLength, std::int32_t* got) noexcept {
  ZebData* z = aux.zebData;
  if (z == nullptr || z->total == 0 || (z->buffer == nullptr && !z->spoolStream.isOpen()))
    return RC_ZEB_NOT_STARTED;
  std::int32_t r = z->total - z->readPos;
  if (r <= 0) return RC_OK;
  std::int32_t k = r < maxLength ? r : maxLength;
  if (k <= 0) return RC_OK;
  if (dst == nullptr) {
    if (z->buffer == nullptr && !z->spoolStream.seek(z->readPos + k, File::Whence::Set))
      return RC_SPOOL_FILE_FAILED;
    z->readPos += k;
    return RC_OK;
  }
  unsigned char* out = static_cast<unsigned char*>(dst);
  if (z->buffer != nullptr) {
    std::memcpy(out, z->buffer + z->readPos, static_cast<std::size_t>(k));
    z->readPos += k;
    *got += k;
    return RC_OK;
  }
  if (!z->spoolStream.seek(z->readPos, File::Whence::Set)) return RC_SPOOL_FILE_FAILED;
  for (std::int32_t done = 0; done < k;) {
    std::int32_t piece = k - done < static_cast<std::int32_t>(kSpoolPiece) ? k - done
                                                                          : static_cast<std::int32_t>(kSpoolPiece);
    if (!z->spoolStream.readExact(out + done, static_cast<std::size_t>(piece))) return RC_SPOOL_FILE_FAILED;
    done += piece;
    z->readPos += piece;
    *got += piece;
  }
  return RC_OK;
}

std::int16_t writeZebRecord(File& out, AuxRecords& aux) noexcept {
  if (!hasZebData(aux)) return RC_OK;
  ZebData& z = *aux.zebData;
  if (!writeExtensionHead(out, kSubtypeZeb, 1, z.total)) return RC_WRITE_FAILED;
  std::size_t n = static_cast<std::size_t>(z.total);
  if (z.buffer != nullptr) return out.write(z.buffer, n) ? RC_OK : RC_WRITE_FAILED;
  bool ok = z.spoolStream.isOpen() ? z.spoolStream.seek(0, File::Whence::Set) : openSpool(z);
  if (!ok) return RC_SPOOL_FILE_FAILED;
  unsigned char piece[kCopyPiece];
  for (std::size_t done = 0; done < n;) {
    std::size_t k = n - done < kCopyPiece ? n - done : kCopyPiece;
    if (!z.spoolStream.readExact(piece, k)) return RC_SPOOL_FILE_FAILED;
    if (!out.write(piece, k)) return RC_WRITE_FAILED;
    done += k;
  }
  z.spoolStream.close();
  return RC_OK;
}

std::int16_t readZebRecord(File& in, bool swap, AuxRecords& aux) noexcept {
  discardZebData(aux);
  aux.zebData = create<ZebData>();
  if (aux.zebData == nullptr) return RC_OUT_OF_MEMORY;
  std::int16_t rc = loadZeb(in, swap, aux, *aux.zebData);
  if (rc != RC_OK) discardZebData(aux);
  return rc;
}

}  // namespace kova

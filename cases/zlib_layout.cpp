/*
 * Converts the data header and the trailer of a zlib-compressed case between file bytes and
 * structs, and checks what was read before it is relied on. Reading runs in a fixed order: decode
 * the header, check it against the file size, load the trailer at the place it names, then walk
 * the entries. Each step uses bounds set by the one before, so the order matters for allocation
 * size and for overflow. Findings that leave the data readable go into a list of warnings; the
 * others end the read with a status and a message. No state is kept between calls.
 */
#include "cases/zlib_layout.h"

#include <cstring>
#include <new>

#include "kovaio16.h"
#include "platform/file.h"

namespace kova {
namespace {

// The bytes go through memcpy because p need not be aligned for a 64-bit load. swap is relative to
// this machine: true means the file has the opposite byte order, not a particular one.
std::int64_t get64(const unsigned char* p, bool swap) noexcept {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  if (swap) v = __builtin_bswap64(v);
  return static_cast<std::int64_t>(v);
}

std::int32_t get32(const unsigned char* p, bool swap) noexcept {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  if (swap) v = __builtin_bswap32(v);
  return static_cast<std::int32_t>(v);
}

// Swapping is done on the unsigned value, so negative fields keep their bit pattern and get64 with
// the same swap gives the value back.
void put64(unsigned char* p, std::int64_t value, bool swap) noexcept {
  std::uint64_t v = static_cast<std::uint64_t>(value);
  if (swap) v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}

void put32(unsigned char* p, std::int32_t value, bool swap) noexcept {
  std::uint32_t v = static_cast<std::uint32_t>(value);
  if (swap) v = __builtin_bswap32(v);
  std::memcpy(p, &v, 4);
}

std::string str(std::int64_t v) { return std::to_string(v); }

// Used for contents that break the format's rules. Memory and trailer read failures build their
// own result, so callers can tell a bad file from a failed operation.
ZlibResult reject(std::string message) { return ZlibResult{RC_BAD_FILE, std::move(message)}; }

}  // namespace

// The last entry alone is enough because parseZlibTrailer accepts only entries whose uncompressed
// ranges follow each other without a hole. With data at 64 and 3500 bytes of byte code the result
// is 64 + 3500 = 3564, a virtual offset and not a position in the compressed file.
std::int64_t ZlibLayout::dataEnd() const noexcept {
  if (trailer.entries.empty()) return dataStart;
  const ZlibEntry& e = trailer.entries.back();
  return e.uncompressedOfs + e.uncompressedSize;
}

void encodeZlibHeader(const ZlibHeader& h, bool swap, unsigned char out[kZlibHeaderSize]) noexcept {
  put64(out + kZhHeaderOfs, h.zheaderOfs, swap);
  put64(out + kZhTrailerOfs, h.ztrailerOfs, swap);
  put64(out + kZhTrailerLen, h.ztrailerLen, swap);
}

ZlibHeader decodeZlibHeader(const unsigned char in[kZlibHeaderSize], bool swap) noexcept {
  ZlibHeader h;
  h.zheaderOfs = get64(in + kZhHeaderOfs, swap);
  h.ztrailerOfs = get64(in + kZhTrailerOfs, swap);
  h.ztrailerLen = get64(in + kZhTrailerLen, swap);
  return h;
}

// The block count comes from the entries themselves and t.nBlocks is ignored, so a caller need not
// keep that field in step. Four entries give 24 + 4 * 24 = 120 bytes.
std::vector<unsigned char> encodeZlibTrailer(const ZlibTrailer& t, bool swap) {
  std::vector<unsigned char> out(kZlibTrailerHeadSize + kZlibEntrySize * t.entries.size());
  unsigned char* p = out.data();
  put64(p + kZtIntBias, t.intBias, swap);
  put64(p + kZtZero, t.zero, swap);
  put32(p + kZtBlockSize, t.blockSize, swap);
  put32(p + kZtBlockCount, static_cast<std::int32_t>(t.entries.size()), swap);
  p += kZlibTrailerHeadSize;
  for (const ZlibEntry& e : t.entries) {
    put64(p + kZeUncompressedOfs, e.uncompressedOfs, swap);
    put64(p + kZeCompressedOfs, e.compressedOfs, swap);
    put32(p + kZeUncompressedSize, e.uncompressedSize, swap);
    put32(p + kZeCompressedSize, e.compressedSize, swap);
    p += kZlibEntrySize;
  }
  return out;
}

// Changes h when its own offset is wrong, and appends to warnings without clearing them. Success
// means the trailer lies inside the file and its length fits a whole number of entries; the
// trailer's contents are still unchecked.
ZlibResult checkZlibHeader(ZlibHeader& h, std::int64_t dataStart, std::int64_t fileSize,
                           const ZlibCheckOptions& opt, std::vector<std::string>& warnings) {
  const std::int64_t ofs = h.ztrailerOfs, len = h.ztrailerLen;
  // Only a warning, since the caller already knows where the data starts and nothing else depends
  // on the stored copy.
  if (h.zheaderOfs != dataStart) {
    warnings.push_back("zlib header: zheader_ofs " + str(h.zheaderOfs) + " is not the data start " +
                       str(dataStart) + "; using " + str(dataStart));
    h.zheaderOfs = dataStart;
  }
  if (ofs < dataStart + static_cast<std::int64_t>(kZlibHeaderSize))
    return reject("zlib header: ztrailer_ofs " + str(ofs) + " is before the first block at " +
                  str(dataStart + static_cast<std::int64_t>(kZlibHeaderSize)));
  if (len < static_cast<std::int64_t>(kZlibTrailerHeadSize))
    return reject("zlib header: ztrailer_len " + str(len) + " is shorter than the trailer head (24)");
  if ((len - static_cast<std::int64_t>(kZlibTrailerHeadSize)) % static_cast<std::int64_t>(kZlibEntrySize) != 0)
    return reject("zlib header: ztrailer_len " + str(len) + " is not 24 + a multiple of 24");
  // ofs >= 24 and len >= 24 here; compare without forming a sum that overflows.
  if (ofs > fileSize || len > fileSize - ofs)
    return reject("zlib header: trailer at ztrailer_ofs " + str(ofs) + " with ztrailer_len " +
                  str(len) + " reaches beyond the end of the file (" + str(fileSize) + " bytes)");
  // A block is a zlib stream of at least 8 bytes, so the block area bounds
  // the number of entries, and with it what the trailer may cost in memory.
  const std::int64_t entries = (len - static_cast<std::int64_t>(kZlibTrailerHeadSize)) / static_cast<std::int64_t>(kZlibEntrySize);
  // Not negative, because ztrailer_ofs was checked above. With data at 64 and the trailer at 112
  // the area is 112 - 64 - 24 = 24 bytes, room for at most 3 entries.
  const std::int64_t area = ofs - dataStart - static_cast<std::int64_t>(kZlibHeaderSize);
  if (entries > area / 8)
    return reject("zlib header: ztrailer_len " + str(len) + " claims " + str(entries) + " blocks, more than the " +
                  str(area) + " bytes before ztrailer_ofs can hold");
  // The sum cannot overflow, as len is at most fileSize - ofs by now. A difference therefore means
  // bytes behind the trailer, as after an append whose data header has not been switched yet.
  if (ofs + len != fileSize) {
    std::string m = "zlib header: ztrailer_ofs " + str(ofs) + " + ztrailer_len " + str(len) +
                    " = " + str(ofs + len) + " is not the file size " + str(fileSize);
    if (!opt.allowTrailingBytes) return reject(m);
    warnings.push_back(m);
  }
  return {};
}

// Expects h to have passed checkZlibHeader. out is reset first, but after a rejection it may hold
// the fields and entries decoded so far, so use it only when the result is ok.
ZlibResult parseZlibTrailer(const unsigned char* p, std::size_t n, bool swap,
                            const ZlibHeader& h, std::int64_t dataStart,
                            const ZlibCheckOptions& opt, ZlibTrailer& out,
                            std::vector<std::string>& warnings) {
  out = ZlibTrailer{};
  if (n < kZlibTrailerHeadSize || static_cast<std::int64_t>(n) != h.ztrailerLen)
    return reject("zlib trailer: " + str(static_cast<std::int64_t>(n)) +
                  " bytes given, ztrailer_len is " + str(h.ztrailerLen));
  out.intBias = get64(p + kZtIntBias, swap);
  out.zero = get64(p + kZtZero, swap);
  out.blockSize = get32(p + kZtBlockSize, swap);
  out.nBlocks = get32(p + kZtBlockCount, swap);
  // A wrong bias or zero field only warns: neither value is used to locate or size a block.
  if (out.intBias != kZlibIntBias)
    warnings.push_back("zlib trailer: int_bias " + str(out.intBias) + " is not " + str(kZlibIntBias));
  if (out.zero != 0) warnings.push_back("zlib trailer: zero field is " + str(out.zero));
  if (out.blockSize <= 0) return reject("zlib trailer: block_size " + str(out.blockSize) + " is not positive");
  const std::size_t count = (n - kZlibTrailerHeadSize) / kZlibEntrySize;
  if (out.nBlocks < 0 || static_cast<std::uint64_t>(out.nBlocks) != count)
    return reject("zlib trailer: n_blocks " + str(out.nBlocks) + " does not match ztrailer_len " +
                  str(h.ztrailerLen) + " (" + str(static_cast<std::int64_t>(count)) + " entries)");
  // count is bounded by the trailer's bytes, which are in memory already.
  try {
    out.entries.resize(count);
  } catch (const std::bad_alloc&) {
    // Saved first because the reset on the next line clears nBlocks, which the message needs.
    const std::int32_t claimed = out.nBlocks;
    out = ZlibTrailer{};
    return ZlibResult{RC_OUT_OF_MEMORY, "zlib trailer: no memory for " + str(claimed) + " entries"};
  }
  // Where the next entry has to begin, in virtual and in file offsets. Both count from the data
  // start, but the compressed side skips the data header: with data at 64 the first entry must say
  // 64 and 88.
  std::int64_t nextU = dataStart;
  std::int64_t nextC = dataStart + static_cast<std::int64_t>(kZlibHeaderSize);
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char* q = p + kZlibTrailerHeadSize + i * kZlibEntrySize;
    ZlibEntry& e = out.entries[i];
    e.uncompressedOfs = get64(q + kZeUncompressedOfs, swap);
    e.compressedOfs = get64(q + kZeCompressedOfs, swap);
    e.uncompressedSize = get32(q + kZeUncompressedSize, swap);
    e.compressedSize = get32(q + kZeCompressedSize, swap);
    const std::string name = "zlib trailer: entry " + str(static_cast<std::int64_t>(i)) + " ";
    const std::string prev = i == 0 ? std::string("the data header")
                                    : "entry " + str(static_cast<std::int64_t>(i) - 1);
    // allowGaps has no effect here; a hole in the virtual stream would leave offsets with no data
    // behind them.
    if (e.uncompressedOfs != nextU)
      return reject(name + "uncompressed_ofs " + str(e.uncompressedOfs) + " does not follow " + prev +
                    " (ends at " + str(nextU) + ")");
    if (e.compressedOfs != nextC) {
      std::string m = name + "compressed_ofs " + str(e.compressedOfs) + " does not follow " + prev +
                      " (ends at " + str(nextC) + ")";
      // Even with gaps allowed an entry may only jump forward. Starting before nextC would overlap
      // the previous block or the data header.
      if (!opt.allowGaps || e.compressedOfs < nextC) return reject(m);
      warnings.push_back(m);
    }
    if (e.uncompressedSize <= 0)
      return reject(name + "uncompressed_size " + str(e.uncompressedSize) + " is not positive");
    if (e.compressedSize <= 0)
      return reject(name + "compressed_size " + str(e.compressedSize) + " is not positive");
    const bool last = i + 1 == count;
    // Only the last block may be short: 3500 bytes at block size 1000 must be 1000, 1000, 1000,
    // 500. This lets a block be found by division, as virtual offset 2564 with data at 64 lies in
    // block 2500 / 1000 = 2.
    if (last ? e.uncompressedSize > out.blockSize : e.uncompressedSize != out.blockSize)
      return reject(name + "uncompressed_size " + str(e.uncompressedSize) +
                    (last ? " is larger than block_size " : " is not block_size ") + str(out.blockSize));
    // compressedOfs >= H + 24 >= 24 and the end must not pass ztrailer_ofs,
    // so neither sum below can overflow once this holds.
    if (e.compressedOfs > h.ztrailerOfs || e.compressedSize > h.ztrailerOfs - e.compressedOfs)
      return reject(name + "compressed_ofs " + str(e.compressedOfs) + " + compressed_size " +
                    str(e.compressedSize) + " runs past ztrailer_ofs " + str(h.ztrailerOfs));
    // The size is known to be positive here, so the subtraction cannot overflow, and the sum for
    // nextU below is covered.
    if (e.uncompressedOfs > INT64_MAX - e.uncompressedSize)
      return reject(name + "uncompressed_ofs " + str(e.uncompressedOfs) + " + uncompressed_size overflows");
    nextU = e.uncompressedOfs + e.uncompressedSize;
    nextC = e.compressedOfs + e.compressedSize;
  }
  // The trailer follows the last block directly, gaps allowed or not.
  if (nextC != h.ztrailerOfs)
    return reject(count == 0 ? "zlib trailer: no blocks, but ztrailer_ofs " + str(h.ztrailerOfs) +
                                   " is not right behind the data header (" + str(nextC) + ")"
                             : "zlib trailer: entry " + str(static_cast<std::int64_t>(count) - 1) +
                                   " ends at " + str(nextC) + ", not at ztrailer_ofs " +
                                   str(h.ztrailerOfs));
  return {};
}

// out is reset first and gets the warnings of both checks. fileSize is the limit for every offset,
// so it has to be the current size of f.
ZlibResult readZlibLayout(File& f, std::int64_t dataStart, std::int64_t fileSize, bool swap,
                          const ZlibCheckOptions& opt, ZlibLayout& out) {
  out = ZlibLayout{};
  out.dataStart = dataStart;
  unsigned char raw[kZlibHeaderSize];
  // A header that cannot be read counts as a bad file, while a failed trailer read below is a read
  // error, since its range was already found to lie within fileSize.
  if (dataStart < 0 || !f.seek(dataStart, File::Whence::Set) || !f.readExact(raw, sizeof raw))
    return reject("zlib header: 24 bytes cannot be read at offset " + str(dataStart));
  out.header = decodeZlibHeader(raw, swap);
  ZlibResult r = checkZlibHeader(out.header, dataStart, fileSize, opt, out.warnings);
  if (!r.ok()) return r;
  // The length is within the file now: allocation is bounded by the file size.
  std::vector<unsigned char> bytes;
  try {
    bytes.resize(static_cast<std::size_t>(out.header.ztrailerLen));
  } catch (const std::bad_alloc&) {
    return ZlibResult{RC_OUT_OF_MEMORY, "zlib trailer: no memory for ztrailer_len " + str(out.header.ztrailerLen)};
  }
  if (!f.seek(out.header.ztrailerOfs, File::Whence::Set) || !f.readExact(bytes.data(), bytes.size()))
    return ZlibResult{RC_READ_FAILED, "zlib trailer: cannot read " + str(out.header.ztrailerLen) +
                                          " bytes at ztrailer_ofs " + str(out.header.ztrailerOfs)};
  // The buffer was sized from ztrailerLen, which meets the length check at the start of
  // parseZlibTrailer.
  return parseZlibTrailer(bytes.data(), bytes.size(), swap, out.header, dataStart, opt, out.trailer,
                          out.warnings);
}

}  // namespace kova

// The layout around zlib-compressed case data.
//
// The data section of a file with compression 2 is, from its start H:
//   a 24-byte data header  int64 zheader_ofs (= H), int64 ztrailer_ofs,
//                          int64 ztrailer_len;
//   n compressed blocks    each a complete zlib stream, from H + 24 on;
//   the trailer            at ztrailer_ofs: a 24-byte head (int64 int_bias,
//                          int64 zero, int32 block_size, int32 n_blocks) and
//                          one 24-byte entry per block (int64
//                          uncompressed_ofs, int64 compressed_ofs, int32
//                          uncompressed_size, int32 compressed_size).
// Inflating the blocks one after the other gives the byte-code stream a file
// with compression 1 would hold from H on; uncompressed_ofs is the offset a
// block's first byte would have there.
//
// All integers are in the file's byte order. Parsing checks every field and
// never allocates more than the file's size allows; a failed check is a
// status and a message that names the field, a doubtful value a warning.
#ifndef KOVA_CASES_ZLIB_LAYOUT_H
#define KOVA_CASES_ZLIB_LAYOUT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kova {

class File;

constexpr std::int32_t kZlibBlockSize = 0x3FF000;  // 4 190 208 bytes
constexpr std::int64_t kZlibIntBias = -100;        // minus the header's bias
constexpr std::size_t kZlibHeaderSize = 24;
constexpr std::size_t kZlibTrailerHeadSize = 24;
constexpr std::size_t kZlibEntrySize = 24;
// Offsets of the fields, from the start of their part.
constexpr std::size_t kZhHeaderOfs = 0, kZhTrailerOfs = 8, kZhTrailerLen = 16;
constexpr std::size_t kZtIntBias = 0, kZtZero = 8, kZtBlockSize = 16, kZtBlockCount = 20;
constexpr std::size_t kZeUncompressedOfs = 0, kZeCompressedOfs = 8, kZeUncompressedSize = 16,
                      kZeCompressedSize = 20;

// A status (RC_* of kovaio16.h) and, when it is not RC_OK, what failed.
struct ZlibResult {
  std::int16_t status = 0;
  std::string message;
  bool ok() const noexcept { return status == 0; }
};

struct ZlibHeader {
  std::int64_t zheaderOfs = 0;
  std::int64_t ztrailerOfs = 0;
  std::int64_t ztrailerLen = 0;
};

struct ZlibEntry {
  std::int64_t uncompressedOfs = 0;
  std::int64_t compressedOfs = 0;
  std::int32_t uncompressedSize = 0;
  std::int32_t compressedSize = 0;
};

struct ZlibTrailer {
  std::int64_t intBias = kZlibIntBias;
  std::int64_t zero = 0;
  std::int32_t blockSize = kZlibBlockSize;
  std::int32_t nBlocks = 0;
  std::vector<ZlibEntry> entries;
};

// Header and trailer of one file, as validated.
struct ZlibLayout {
  std::int64_t dataStart = 0;  // H
  ZlibHeader header;
  ZlibTrailer trailer;
  std::vector<std::string> warnings;
  // Offset just behind the virtual byte-code stream (H when there is no block).
  std::int64_t dataEnd() const noexcept;
};

// Departures from the strict checks that a caller may allow.
struct ZlibCheckOptions {
  // Bytes behind ztrailer_ofs + ztrailer_len: a warning instead of a reject.
  bool allowTrailingBytes = false;
  // Unused bytes between blocks (as an append that keeps the old blocks
  // leaves them): a warning instead of a reject. Blocks must still follow
  // one another in the file, and the last must end at ztrailer_ofs.
  bool allowGaps = false;
};

// Encoding and decoding of the fixed parts; swap = the file's byte order is
// the opposite of this machine's.
void encodeZlibHeader(const ZlibHeader& h, bool swap, unsigned char out[kZlibHeaderSize]) noexcept;
ZlibHeader decodeZlibHeader(const unsigned char in[kZlibHeaderSize], bool swap) noexcept;
// The whole trailer: head (nBlocks taken from entries.size()) and entries.
std::vector<unsigned char> encodeZlibTrailer(const ZlibTrailer& t, bool swap);

// Checks a data header read at dataStart in a file of fileSize bytes.
// zheader_ofs != dataStart is a warning (and is set to dataStart).
ZlibResult checkZlibHeader(ZlibHeader& h, std::int64_t dataStart, std::int64_t fileSize,
                           const ZlibCheckOptions& opt, std::vector<std::string>& warnings);

// Decodes and checks a trailer of n bytes at p for the checked header h.
ZlibResult parseZlibTrailer(const unsigned char* p, std::size_t n, bool swap,
                            const ZlibHeader& h, std::int64_t dataStart,
                            const ZlibCheckOptions& opt, ZlibTrailer& out,
                            std::vector<std::string>& warnings);

// Reads the data header at dataStart and the trailer it points to from f,
// whose size is fileSize, and checks both. The trailer is read only after
// its length has been checked against fileSize.
ZlibResult readZlibLayout(File& f, std::int64_t dataStart, std::int64_t fileSize, bool swap,
                          const ZlibCheckOptions& opt, ZlibLayout& out);

}  // namespace kova

#endif

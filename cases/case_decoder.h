// Reading compressed case data.
//
// Compressed data is the byte code of byte_code.h, read from a ByteSource:
// the file itself (compression 1) or its zlib blocks inflated (compression
// 2). Offsets are those of the byte-code stream as a file with compression 1
// holds it, whichever the source.
//
// A decoder position is the offset of the last code used
// (blockPos + next - 1); it identifies the decoder's state exactly and is
// what the case index records. Right after a rewind it is dataStart - 1.
// Positions and offsets are 64-bit.
#ifndef KOVA_CASES_CASE_DECODER_H
#define KOVA_CASES_CASE_DECODER_H

#include <cstddef>
#include <cstdint>

#include "cases/block_decoder.h"
#include "cases/byte_code.h"

namespace kova {

struct FileContext;
class ByteSource;

// Decoder statuses.
enum DecodeStatus : int {
  kDecodeOk = 0,
  kDecodeEnd = 1,      // the data ended (before the first slot of the case)
  kDecodeFailed = 2,   // a read failed, or the data ended inside a case
  kDecodeRestore = 3,  // the decoder could not be put back (case count estimate)
  kDecodeCorrupt = 4,  // the source found its data damaged (a zlib block)
  kDecodeNoMemory = 5, // the source had no memory (for a zlib block)
};

// The status of the public interface for a decoder status.
std::int16_t decodeStatusToRc(int status) noexcept;

constexpr std::size_t kDecoderBufferSize = 8192;

// The decoder reads the data through a read-ahead buffer of its own, so a
// block and its items cost no call into the stream, and jumping back into
// what the buffer holds costs no I/O.
struct CaseDecoder {
  unsigned char sysmis[8] = {};  // produced for code 255: the file's system-missing value
  unsigned char block[8] = {};   // current control block (meaningful while next < 8)
  // The data items of the current block, read together with it: in place in
  // the buffer when it holds them whole, else copied into items.
  const unsigned char* itemData = nullptr;
  unsigned char items[8][8] = {};
  ByteSource* stream = nullptr;
  std::int64_t dataStart = 0;    // offset of the first control block
  std::int64_t blockPos = 0;     // offset of block
  std::int64_t streamPos = -1;   // where the stream stands, -1 = unknown (seek first)
  std::int16_t next = 8;         // index in block of the next code; 8 = used up
  std::int16_t swap = 0;         // the file's byte order is the opposite of ours
  std::int16_t itemsRead = 0;    // whole items that could be read behind block
  std::int16_t itemNext = 0;     // next item to hand out
  std::int16_t itemShort = 0;    // status of asking for an item beyond itemsRead
  bool plainBlock = false;       // block holds only slot codes and all its items
  // Set when a decode or a skip stopped part way -- a failed read, a case
  // cut short, or the end of the data. The state then stands inside or
  // behind a case, and what the buffer holds may be out of date (another
  // handle may have appended since). The next decodeCase first goes back to
  // resumeAt, the case boundary where the failed call began, and the next
  // seek does not take the decoder's state for the position asked for; both
  // read the file afresh.
  bool stale = false;
  std::int64_t resumeAt = 0;
  // Read-ahead: buffer[0 .. bufferLen) holds the file from bufferStart on;
  // the next byte to consume is buffer[bufferNext], at offset
  // bufferStart + bufferNext.
  std::int64_t bufferStart = 0;
  std::size_t bufferLen = 0;
  std::size_t bufferNext = 0;
  // The slot value of each single-byte code (1..251, 254, 255).
  BlockTable table;
  // The block kernel decodeCase runs over the buffer at a block boundary:
  // the wide or the vector path where the processor has it, else the
  // portable one (setupDecoder chooses). Null decodes code by code only.
  BlockRun (*blockRun)(const unsigned char* in, std::size_t len, const BlockTable& table, bool swap,
                       unsigned char* dst, std::size_t maxSlots) noexcept = nullptr;
  unsigned char buffer[kDecoderBufferSize];
};

// Allocates ctx.reader.decoder and sets it up from ctx.reader.source,
// dataStart, sysmisValue and swapBytes, rewound. RC_OK or RC_OUT_OF_MEMORY.
std::int16_t initDecoder(FileContext& ctx) noexcept;

void releaseDecoder(CaseDecoder* decoder) noexcept;

// Fills the fields of a decoder reading stream and rewinds it.
void setupDecoder(CaseDecoder& d, ByteSource* stream, std::int64_t dataStart, double sysmis,
                  bool swap) noexcept;

// Back to the start of the data; the next read seeks to dataStart.
void rewindDecoder(CaseDecoder& d) noexcept;

inline std::int64_t decoderPosition(const CaseDecoder& d) noexcept {
  return d.blockPos + d.next - 1;
}

// Fills slots 8-byte slots of dst with the next case. A case cut short by
// the end of the data is kDecodeFailed; kDecodeEnd means no slot was filled.
// After any status but kDecodeOk the decoder is stale: the next call starts
// again at the same case, read afresh from the file, so a retry gives that
// case (or a failure), and a reader that met the end goes on with cases
// appended since.
int decodeCase(CaseDecoder& d, unsigned char* dst, std::int32_t slots) noexcept;

// Uses up count slot codes without storing them; an end met on the way is
// kDecodeEnd. A failed skip leaves the decoder stale.
int skipValues(CaseDecoder& d, std::int32_t count) noexcept;

// Restores the state identified by a decoder position (one recorded by
// decoderPosition): the control block holding that code is read again and
// exactly the codes up to it are used, fillers included. Positions before
// dataStart rewind. A block holding the end code before the position, or
// lacking the data items of its codes up to it, is kDecodeRestore /
// the status of the short read.
int seekDecoder(CaseDecoder& d, std::int64_t position) noexcept;

// Offset of the first byte behind the codes used so far: behind the
// current block and the items handed out from it.
std::int64_t decoderConsumed(const CaseDecoder& d) noexcept;


}  // namespace kova

#endif

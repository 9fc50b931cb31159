// Decoding runs of whole control blocks of byte code (byte_code.h) from a
// contiguous buffer straight into 8-byte slots.
//
// decodeCase (case_decoder.h) runs them over its read-ahead buffer. A run
// starts at a control block. Blocks of slot codes only (1..251, 253, 254,
// 255) are decoded without a branch per code: each code looks up its slot
// value in a 256-entry table (or works it out), and the data items of the
// codes 253 are put in place from the positions of the 253s. A block
// holding a filler (0) or the end code (252) is decoded code by code: a
// filler gives no slot, the end code stops the run where it stands.
//
// Slots are produced exactly as decodeCase does: codes 1..251 give the
// double code - 100, 254 eight blanks, 255 the file's system-missing value
// (all in host byte order), and a 253 the data item as stored, byte-reversed
// when swap is set (as copy64 does).
#ifndef KOVA_CASES_BLOCK_DECODER_H
#define KOVA_CASES_BLOCK_DECODER_H

#include <cstddef>
#include <cstdint>

#include "cases/byte_code.h"

namespace kova {

// The slot value of each code; entries 0, 252 and 253 are unused.
struct BlockTable {
  std::uint64_t value[256] = {};
};

// The table for a file whose system-missing value is sysmis (host order).
BlockTable makeBlockTable(double sysmis) noexcept;

enum BlockStop : int {
  kBlocksInput = 0,  // the input holds no further whole block with its items
  kBlocksRoom = 1,   // the next block has more slots than the room left
  kBlocksEnd = 2,    // an end code: at block `consumed`, code endCode
};

struct BlockRun {
  std::size_t consumed = 0;  // bytes of whole blocks and their items used
  std::size_t slots = 0;     // slots written
  int stop = kBlocksInput;
  int endCode = -1;          // kBlocksEnd: index of the end code in the block at consumed
  // kBlocksEnd: the slots before the end code in that block are written
  // (counted in slots), but the block is not counted in consumed.
  // The last slot that came from a consumed block: the offset of its block
  // and its index there; lastCode is -1 when the consumed blocks gave none.
  // Only fillers stand behind it up to consumed. A decoder that stops at the
  // end of a case stands at this code, as one that goes code by code does.
  std::size_t lastBlock = 0;
  int lastCode = -1;
};

// Decodes whole blocks from in[0 .. len) into dst, at most maxSlots slots
// (dst holds 8 * maxSlots bytes). A block is used only whole, with all its
// items, and only when all its slots fit. Never reads outside in[0 .. len).
BlockRun decodeBlocks(const unsigned char* in, std::size_t len, const BlockTable& table, bool swap,
                      unsigned char* dst, std::size_t maxSlots) noexcept;

// The portable path (always built) and the vector path (AVX2, chosen at run
// time by decodeBlocks when the wide path below is not there). The vector
// path works out the values of the codes 1..251 rather than reading them
// from the table, so its table must come from makeBlockTable. decodeBlocksVector falls back on the portable path
// on a processor without AVX2; vectorPathAvailable tells whether it does not.
BlockRun decodeBlocksPortable(const unsigned char* in, std::size_t len, const BlockTable& table,
                              bool swap, unsigned char* dst, std::size_t maxSlots) noexcept;
BlockRun decodeBlocksVector(const unsigned char* in, std::size_t len, const BlockTable& table,
                            bool swap, unsigned char* dst, std::size_t maxSlots) noexcept;
bool vectorPathAvailable() noexcept;
// The wide vector path (AVX-512 F, DQ, BW and VL), which decodeBlocks
// prefers: one expand puts a block's items in place. Like the vector path
// it works out the values of 1..251; it falls back on decodeBlocksVector on
// a processor without these; widePathAvailable tells whether it does not.
BlockRun decodeBlocksWide(const unsigned char* in, std::size_t len, const BlockTable& table,
                          bool swap, unsigned char* dst, std::size_t maxSlots) noexcept;
bool widePathAvailable() noexcept;

}  // namespace kova

#endif

// The encoder of compressed case data (the byte code of byte_code.h).
//
// The encoder state lives in the case writer's state (controlBlock,
// controlCount, pendingData, pendingCount) and carries over from case to case. A full
// block is written only when the next code needs room, so after the last
// case up to 8 codes may still be pending; finishCompressedData
// (case_writer.h) writes them at close.
#ifndef KOVA_CASES_CASE_ENCODER_H
#define KOVA_CASES_CASE_ENCODER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cases/byte_code.h"

namespace kova {

struct FileContext;


// The code of one 8-byte slot, whatever the variable type of the slot:
// 255 when it equals sysmis bit for bit, 254 when it is eight blanks,
// k + 100 when it is exactly the double of an integer k in -99..151 (eight
// zero bytes count as 0), else 253.
unsigned char encodeValue(const unsigned char* slot, const unsigned char* sysmis) noexcept;

// Writes the pending control block (unused codes set to 0) and its data
// items (one write), then empties the state; nothing when no code is
// pending. The state
// is emptied also when the write fails. RC_OK or RC_WRITE_FAILED.
std::int16_t flushControlBlock(FileContext& ctx) noexcept;

// Appends the codes of slots 1..dict.caseSize of src to the encoder state; a
// block is complete when the next code needs room. The complete blocks are
// written together with one write call at the end of the case (a case of
// more than 448 slots may take more than one). After a failed write the
// state is emptied and the rest of the case is not encoded.
// RC_OK or RC_WRITE_FAILED.
std::int16_t encodeCase(FileContext& ctx, const unsigned char* src) noexcept;

// A standalone run of byte code: cases encoded into complete control blocks
// in memory, with a state of its own (no FileContext, no writer). Runs made
// for consecutive ranges of cases, each finished, and written one behind the
// other, are case data a reader decodes as those cases in order: finish()
// pads the last block with filler codes (0), which readers pass over, and
// adds no end code.
class CaseRunEncoder {
 public:
  // Cases of slots 8-byte slots, sysmis the system-missing value as stored.
  CaseRunEncoder(std::uint32_t slots, double sysmis) noexcept;

  // Appends the codes and items of count cases at src (count * slots * 8
  // bytes, cases one behind the other). Complete blocks go to *out; the
  // open block stays in the encoder.
  void encode(const unsigned char* src, std::size_t count, std::vector<unsigned char>* out);
  // Writes the open block, its unused codes set to filler. Nothing when no
  // code is open.
  void finish(std::vector<unsigned char>* out);

 private:
  std::uint32_t slots_;
  std::uint64_t sysmis_;
  unsigned char codes_[kCodesPerBlock] = {};
  unsigned char items_[kCodesPerBlock][8] = {};
  int used_ = 0;
  int itemCount_ = 0;
  void put(std::vector<unsigned char>* out);
};

// The byte code of count consecutive slots whose first code goes to index
// phase (0..7) of a control block, encoded apart from the codes before it
// (so that batches of cases can be encoded on other threads and joined in
// order). With phase > 0 the first min(8 - phase, count) codes are the head:
// they complete the block the earlier slots left open. The slots after the
// head fill whole blocks (codes, then their items) into body; the last
// block, 1..8 codes, is the tail, left open as encodeCase leaves its last
// block pending. body needs room for count * 9 bytes.
struct SlotPiece {
  int headCodes = 0;
  int headItems = 0;
  unsigned char head[kCodesPerBlock] = {};
  unsigned char headData[kCodesPerBlock][8] = {};
  std::size_t bodyBytes = 0;
  int tailCodes = 0;
  int tailItems = 0;
  unsigned char tail[kCodesPerBlock] = {};
  unsigned char tailData[kCodesPerBlock][8] = {};
};
void encodeSlots(int phase, const unsigned char* src, std::size_t count, double sysmis, unsigned char* body,
                 SlotPiece* piece) noexcept;

// Checks byte code handed in as a run: whole control blocks with all their
// items, no end code, and exactly slots slot codes. Never reads outside
// in[0 .. len).
bool isCompleteRun(const unsigned char* in, std::size_t len, std::int64_t slots) noexcept;

}  // namespace kova

#endif

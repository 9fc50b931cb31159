// Reading and seeking cases: the case index of a compressed file and the
// case-count estimate.
//
// Compressed data can only be decoded forward. The first jump to a case
// other than the next one builds a CaseIndex; from then on every read goes
// through it and records the decoder positions of the cases it meets:
//   - coarse pages, each covering d * d consecutive cases, entry j holding
//     the position of case firstCase + j * d (a doubly linked list, created
//     as cases behind the last page are met);
//   - one fine page covering d consecutive cases from a multiple of d, entry
//     j holding the position of case firstCase + j; it moves with the reads.
// Coarse entries are found without decoding: the jump counts the slot codes
// of whole control blocks from the last case known (cases/case_count.h),
// recording the entries of the piece of data where the case asked for
// begins; the pieces before it are only counted, each leaving a checkpoint.
// A jump replays at most d - 1 cases behind a known coarse entry. The
// granularity d is chosen once from the expected number of cases:
//   n <= 262144: 16, <= 524288: 32, <= 1048576: 64, <= 2097152: 128,
//   <= 4194304: 256, else 512.
// Positions are 64-bit; kNoPosition marks an entry not recorded yet.
#ifndef KOVA_CASES_CASE_READER_H
#define KOVA_CASES_CASE_READER_H

#include <cstdint>
#include <vector>

#include "cases/block_scan.h"

namespace kova {

struct Dictionary;
struct FileContext;
struct CaseDecoder;

constexpr std::int64_t kNoPosition = -2;

// One allocation: the header fields and step entries.
struct CaseIndexPage {
  CaseIndexPage* prevPage = nullptr;
  CaseIndexPage* nextPage = nullptr;
  std::int64_t firstCase = 0;  // first case number covered
  std::int64_t lastCase = 0;   // last case number covered
  std::int64_t entries[1];     // step entries (allocated beyond the struct)
};

// The case index (held in FileContext::seekState).
struct SeekState {
  CaseDecoder* decoder = nullptr;
  CaseIndexPage* firstPage = nullptr;
  CaseIndexPage* currentPage = nullptr;  // where the last search ended
  CaseIndexPage* finePage = nullptr;
  std::int64_t highestCase = 0;          // highest case recorded so far
  std::int64_t highestPos = kNoPosition; // its position (kNoPosition: start of data)
  std::int32_t slots = 0;                // case size in slots
  std::int16_t step = 16;                // granularity d
  std::int32_t lastReplay = 0;           // cases replayed by the last lookup
  // Where a jump counted the cases of a piece of the data without finding
  // their boundaries: the count's state at the start of each such piece, in
  // the order of the data. A later jump into the piece finds the coarse
  // entries there by a scan from it.
  std::vector<ScanState> checkpoints;
  // Cases found from the end of the data (cases/tail_scan.h), for a source
  // kept in pieces (zlib blocks): tailCases is the case count the data are
  // taken to hold (-1: none to go by, never looked for); case tailFirst
  // begins at tailFirstPos, and the coarse entries behind it are in the
  // pages. highestCase only follows cases before tailFirst, so a count
  // from it still counts the data between.
  std::int64_t tailCases = -1;
  std::int64_t tailFirst = INT64_MAX;
  std::int64_t tailFirstPos = kNoPosition;
  bool tailTried = false;
};

// Granularity for an expected number of cases.
std::int16_t indexGranularity(std::int32_t expectedCases) noexcept;

// Builds the index of ctx (compressed) for n expected cases (-1: count or
// estimate them first). RC_OK, RC_OUT_OF_MEMORY, RC_READ_FAILED.
std::int16_t buildCaseIndex(FileContext& ctx, std::int32_t n) noexcept;

// Reads case b through the index into dst. RC_OK, RC_W_END_OF_DATA,
// RC_READ_FAILED, RC_CASE_DATA_CORRUPT, RC_OUT_OF_MEMORY.
std::int16_t readIndexedCase(SeekState& index, std::int32_t b, unsigned char* dst) noexcept;

// Counts the cases (fewer than 100) or estimates them from the first 100 and
// the file size; the decoder is put back where it was. Returns a decoder
// status (kDecodeOk with *n set, else *n = 0).
int countOrEstimateCases(CaseDecoder& d, std::int32_t slots, std::int32_t* n) noexcept;

void releaseSeekState(SeekState* state) noexcept;

// Reads the next case (case currentCase) into the case buffer, in machine
// form: numbers in machine byte order, the file's system-missing value
// replaced by ours. RC_OK, RC_W_END_OF_DATA, RC_READ_FAILED,
// RC_CASE_DATA_CORRUPT, RC_OUT_OF_MEMORY.
std::int16_t readCase(FileContext& ctx) noexcept;

// Makes case k the next case to read. A seek that fails leaves the case
// misplaced: the next read then finds case k itself or fails, and never
// hands out the case the stream or the decoder happens to stand at. RC_OK,
// RC_BAD_FILE (uncompressed: k negative or the seek refused),
// RC_READ_FAILED, RC_OUT_OF_MEMORY.
std::int16_t seekCase(FileContext& ctx, std::int32_t k) noexcept;

// The number of cases: the header's, an earlier estimate, the data's size
// (uncompressed) or a count (compressed). RC_OK or RC_READ_FAILED.
std::int16_t estimateCases(FileContext& ctx, std::int32_t* out) noexcept;

// Fills image (the case size of dict, times 8 bytes) with the slot-kind map:
// 0xFF over every numeric slot, blanks over every string's slots.
void fillSlotKindMap(const Dictionary& dict, unsigned char* image) noexcept;

}  // namespace kova

#endif

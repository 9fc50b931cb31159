// Cutting a file's cases into ranges that readers take up independently:
// where every n-th case starts, found without decoding a value, and a reader
// started at such a place.
//
// A case start is given as one offset. Uncompressed: the file offset of the
// case's first byte. Compressed: the offset, in the byte-code stream (the
// file for compression 1, the inflated blocks for compression 2), of the
// case's first slot code: the control block at offset - code, code
// (offset - dataStart) % 8 in it. Control blocks start at dataStart plus a
// multiple of 8, so the offset says both.
#ifndef KOVA_CASES_CASE_START_H
#define KOVA_CASES_CASE_START_H

#include <cstdint>
#include <string>
#include <vector>

namespace kova {

struct FileContext;

struct CaseStart {
  std::int64_t offset = 0;
  std::int64_t caseNumber = 0;
};

// The start of cases 0, every, 2 * every, ... that the data hold, in order,
// into *starts (replacing its contents), and the number of cases into
// *caseCount. Compressed data are stepped over block by block: slot codes
// are counted, data items passed, nothing decoded (countBlocks over a
// stretch in which no recorded case starts, scanBlocks over one in which
// one does); the scan ends at the end code or at the end of the stream.
// zlib blocks are read along the file's layout, up to 8 ahead of the one
// being scanned, and inflated by 4 threads of the scan meanwhile, each
// block scanned in order once inflated. Uncompressed starts come
// from the file's size. The reader's position is kept: the next read gives
// the case it would have given. RC_OK; RC_BAD_FILE (every < 1);
// RC_READ_FAILED (a read failed, or the data end inside a case: *message
// names the case); RC_CASE_DATA_CORRUPT (a damaged zlib block);
// RC_OUT_OF_MEMORY.
std::int16_t scanCaseStarts(FileContext& ctx, std::int64_t every, std::vector<CaseStart>* starts,
                            std::int64_t* caseCount, std::string* message) noexcept;

// Makes caseNumber, which starts at offset (one of scanCaseStarts), the
// next case to read; reading goes on forward from there without going
// through the data before it. Checked: the offset lies in the data, at a
// case start of the right size (uncompressed) or at a slot code whose block
// and data items before it can be read (compressed: neither a filler nor
// behind the end code). An offset that passes the checks but is not a case
// start of this file gives wrong cases or a failed read later, never more.
// On failure nothing changes. RC_OK; RC_BAD_FILE (an offset or case number
// that cannot be a case start); RC_READ_FAILED, RC_CASE_DATA_CORRUPT,
// RC_OUT_OF_MEMORY (the block cannot be read).
std::int16_t startCasesAt(FileContext& ctx, std::int64_t offset, std::int64_t caseNumber) noexcept;

// After startCasesAt: puts the reader back on the file's own start of the
// data, so that a seek (seekCase) finds cases from case 0 again. The next
// read finds case currentCase through the case index. Nothing when the
// reader was not started at a case.
void leaveCasesStart(FileContext& ctx) noexcept;

}  // namespace kova

#endif

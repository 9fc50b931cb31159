// For the tests and the fuzz target of the block kernels: the case
// decoder's code-by-code path run over bytes in memory (written to a
// temporary file), and the checks that the block decoders agree with it.
#ifndef KOVA_CASES_BLOCK_TEST_SUPPORT_H
#define KOVA_CASES_BLOCK_TEST_SUPPORT_H

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cases/block_decoder.h"
#include "cases/byte_source.h"
#include "cases/case_decoder.h"
#include "platform/file.h"

namespace kova_blocks {

using Slots = std::vector<std::uint64_t>;

// Every slot today's decoder gives for data, one slot per call, until a
// call fails; *status is that call's status.
inline Slots referenceSlots(const unsigned char* data, std::size_t len, double sysmis, bool swap,
                            int* status) {
  char path[] = "/tmp/kova-blocksXXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) std::abort();
  std::size_t done = 0;
  while (done < len) {
    const ssize_t n = ::write(fd, data + done, len - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  Slots out;
  {
    kova::File file;
    if (!file.open(path, kova::File::Access::Read)) std::abort();
    kova::FileByteSource source(file);
    auto d = std::make_unique<kova::CaseDecoder>();
    kova::setupDecoder(*d, &source, 0, sysmis, swap);
    d->blockRun = nullptr;  // code by code, without the kernels under test
    std::uint64_t slot = 0;
    int rc;
    while ((rc = kova::decodeCase(*d, reinterpret_cast<unsigned char*>(&slot), 1)) == kova::kDecodeOk)
      out.push_back(slot);
    *status = rc;
  }
  ::unlink(path);
  return out;
}

// What decodeCase gives for each case of a stream: the status, the slots,
// and where the decoder stands behind the case.
struct CaseStep {
  int status;
  Slots slots;
  std::int64_t position;
  std::int64_t consumed;
};

using Kernel = kova::BlockRun (*)(const unsigned char*, std::size_t, const kova::BlockTable&, bool,
                                  unsigned char*, std::size_t) noexcept;

// decodeCase over data (written to a temporary file), cases of caseSlots
// slots until a call fails, with the given block kernel (null: code by
// code).
inline std::vector<CaseStep> decodeCases(const unsigned char* data, std::size_t len, std::int32_t caseSlots,
                                         double sysmis, bool swap, Kernel kernel) {
  char path[] = "/tmp/kova-casesXXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) std::abort();
  std::size_t done = 0;
  while (done < len) {
    const ssize_t n = ::write(fd, data + done, len - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  std::vector<CaseStep> steps;
  {
    kova::File file;
    if (!file.open(path, kova::File::Access::Read)) std::abort();
    kova::FileByteSource source(file);
    auto d = std::make_unique<kova::CaseDecoder>();
    kova::setupDecoder(*d, &source, 0, sysmis, swap);
    d->blockRun = kernel;
    for (;;) {
      CaseStep step;
      step.slots.assign(static_cast<std::size_t>(caseSlots), 0);
      step.status = kova::decodeCase(*d, reinterpret_cast<unsigned char*>(step.slots.data()), caseSlots);
      step.position = kova::decoderPosition(*d);
      step.consumed = kova::decoderConsumed(*d);
      steps.push_back(step);
      if (step.status != kova::kDecodeOk) break;
    }
  }
  ::unlink(path);
  return steps;
}

// Where two runs of decodeCases differ, empty when they agree: statuses,
// and for each case read the slots, position and bytes consumed (after a
// failed call the decoder is stale and goes back to the case's start, so
// where it stands then means nothing).
inline std::string compareCases(const std::vector<CaseStep>& got, const std::vector<CaseStep>& ref) {
  if (got.size() != ref.size()) return "case count differs";
  for (std::size_t c = 0; c < ref.size(); ++c) {
    const std::string at = "case " + std::to_string(c) + ": ";
    if (got[c].status != ref[c].status) return at + "status differs";
    if (ref[c].status != kova::kDecodeOk) continue;
    if (got[c].slots != ref[c].slots) return at + "slots differ";
    if (got[c].position != ref[c].position) return at + "position differs";
    if (got[c].consumed != ref[c].consumed) return at + "consumed differs";
  }
  return {};
}

// What a block decoder is to give beside today's slots ref for the same
// input in[0 .. len): ref's first run.slots slots; all of them when it
// stopped at an end code or ran out of input at a block boundary; when the
// last block or its items were cut short, all but the slots today decodes
// from that block. Returns an empty string when it holds, else what
// differs.
inline std::string compareRun(const kova::BlockRun& run, const Slots& out, const Slots& ref,
                              const unsigned char* in, std::size_t len) {
  if (run.slots > ref.size()) return "more slots than today's decoder";
  for (std::size_t i = 0; i < run.slots; ++i)
    if (out[i] != ref[i]) return "slot " + std::to_string(i) + " differs";
  if (run.consumed > len || run.consumed % 8 != 0) return "consumed out of range";
  // The last slot code among the consumed blocks, found by walking them.
  std::size_t lastBlock = 0;
  int lastCode = -1;
  for (std::size_t pos = 0; pos + 8 <= run.consumed;) {
    int items = 0;
    for (int k = 0; k < 8; ++k) {
      const unsigned char c = in[pos + static_cast<std::size_t>(k)];
      items += c == kova::kCodeData;
      if (c != kova::kCodeFiller) {
        lastBlock = pos;
        lastCode = k;
      }
    }
    pos += 8 + 8 * static_cast<std::size_t>(items);
  }
  if (run.lastCode != lastCode || (lastCode >= 0 && run.lastBlock != lastBlock))
    return "last slot of the consumed blocks differs";
  if (run.stop == kova::kBlocksEnd) {
    if (run.slots != ref.size()) return "end: slot count differs";
  } else if (run.stop == kova::kBlocksInput) {
    // Today's decoder goes on into a cut block up to its first code whose
    // item is missing, or its end code.
    std::size_t extra = 0;
    if (len - run.consumed >= 8) {
      const unsigned char* p = in + run.consumed;
      const std::size_t itemsThere = (len - run.consumed - 8) / 8;
      std::size_t item = 0;
      for (int k = 0; k < 8 && p[k] != kova::kCodeEnd; ++k) {
        if (p[k] == kova::kCodeFiller) continue;
        if (p[k] == kova::kCodeData && item++ >= itemsThere) break;
        ++extra;
      }
    }
    if (ref.size() != run.slots + extra) return "input: slot count differs";
  }
  return {};
}

}  // namespace kova_blocks

#endif

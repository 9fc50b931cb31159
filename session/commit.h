// The dictionary commit of a write handle: fixes the dictionary, prepares the
// two case images and writes every dictionary record in one pass, leaving
// the stream where the first case belongs.
#ifndef KOVA_SESSION_COMMIT_H
#define KOVA_SESSION_COMMIT_H

#include <cstdint>

namespace kova {

struct FileContext;

// Failures before anything is written (no variables, the case images cannot
// be allocated) leave the handle open and uncommitted, so the caller may
// correct the dictionary and commit again. Any later failure closes the file
// and releases the handle; the file keeps what was written up to then.
// RC_OK, RC_NO_VARIABLES_DEFINED, RC_OUT_OF_MEMORY, RC_WRITE_FAILED and the
// statuses of the value-label merge.
std::int16_t commitDictionary(FileContext& ctx) noexcept;

}  // namespace kova

#endif

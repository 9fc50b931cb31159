// Opening and closing a file: the life of a handle from the open to the
// close, tying the dictionary records, the case data and the handle table
// together.
#ifndef KOVA_SESSION_OPEN_CLOSE_H
#define KOVA_SESSION_OPEN_CLOSE_H

#include <cstdint>

namespace kova {

struct FileContext;

// Creates fileName for writing and gives it a handle with the values of a
// new file (product text, time stamp, machine information). RC_OK,
// RC_HANDLE_TABLE_FULL, RC_OPEN_FAILED, RC_OUT_OF_MEMORY.
std::int16_t openForWriting(const char* fileName, std::int16_t* handle) noexcept;

// Opens an existing file for reading (append false) or appending, reads its
// dictionary and prepares its case data. Every failure after the handle was
// taken releases it again.
std::int16_t openExisting(const char* fileName, std::int16_t* handle, bool append) noexcept;

// After the dictionary of an existing file: the case buffer and its image,
// the decoder of compressed data and, for an append open, the append scan.
std::int16_t prepareCaseData(FileContext& ctx, bool append) noexcept;

// Ends the case data of a write or append handle, writes the case count into
// the header and releases the handle, whatever the outcome. RC_OK or
// RC_WRITE_FAILED.
std::int16_t closeForWriting(FileContext& ctx) noexcept;

// Closes a read handle and releases it. RC_OK.
std::int16_t closeForReading(FileContext& ctx) noexcept;

}  // namespace kova

#endif

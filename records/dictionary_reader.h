// Reading the whole dictionary when a file is opened for reading or
// appending.
#ifndef KOVA_RECORDS_DICTIONARY_READER_H
#define KOVA_RECORDS_DICTIONARY_READER_H

#include <cstdint>

namespace kova {

struct FileContext;

// Reads and checks the dictionary of ctx.stream (ctx is committed and in read
// mode) up to the end of the terminator's filler, and sets ctx.dataStart to
// where the case data begin. On failure the context is left as it is, for
// the caller to release.
std::int16_t readDictionary(FileContext& ctx) noexcept;

}  // namespace kova

#endif

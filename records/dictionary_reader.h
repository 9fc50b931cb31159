// Reading the whole dictionary when a file is opened for reading or
// appending.
#ifndef KOVA_RECORDS_DICTIONARY_READER_H
#define KOVA_RECORDS_DICTIONARY_READER_H

#include <cstdint>

namespace kova {

struct FileContext;

// Reads and checks the dictionary of ctx.stream (ctx is committed and in read
// mode); with append set, prepares the file for further cases and moves to
// append mode. Every failure closes the handle (the context is released)
// before its status is returned.
std::int16_t readDictionary(FileContext& ctx, bool append) noexcept;

}  // namespace kova

#endif

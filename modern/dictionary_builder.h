// Building a FileDictionary from an opened file: the classic structures the
// dictionary reader filled in the FileContext, and the records it collected
// for a reader of today's files (records/extension_collector.h).
//
// The records are applied in this order: encoding (7/20 over the character
// code of 7/3, the caller's override over both), display parameters (7/11,
// counted against the raw variable records), very long strings (7/14),
// long names (7/13), name repair, attributes (7/17, 7/18), long-string
// labels and missing values (7/21, 7/22), multiple-response sets (7/7,
// 7/19), case count (7/16 over the header). Every text is converted to
// UTF-8 through the chosen encoding. A record that cannot be used is
// skipped with a warning in FileDictionary::warnings.
#ifndef KOVA_MODERN_DICTIONARY_BUILDER_H
#define KOVA_MODERN_DICTIONARY_BUILDER_H

#include "modern/dictionary_model.h"
#include "modern/reader.h"

namespace kova {

struct FileContext;
struct ExtensionCollector;
struct EncodingInfo;

namespace modern {

// magic: the first 4 bytes of the file. On success *encoding is the
// encoding every text (also the case data) is decoded from.
Status buildDictionary(const FileContext& ctx, const ExtensionCollector& collector,
                       const ReadOptions& options, const char magic[4], FileDictionary* out,
                       const EncodingInfo** encoding);

// Whether a value read as the low end of a range means LOWEST: -DBL_MAX
// (the bits of the system-missing value), the next value above it, or the
// file's own LOWEST (fileLowest, when the file gives one).
bool meansLowest(double low, const double* fileLowest) noexcept;

}  // namespace modern
}  // namespace kova

#endif

// Auxiliary dictionary records: variable sets (7/5), date variables (7/6)
// and multiple-response definitions (7/7).
#ifndef KOVA_EXTENSIONS_AUX_RECORDS_H
#define KOVA_EXTENSIONS_AUX_RECORDS_H

#include <cstdint>

namespace kova {

struct FileContext;
struct TextRecord;
struct DateVars;

void releaseTextRecord(TextRecord* record) noexcept;
void releaseDateVars(DateVars* record) noexcept;

// Whether non-empty multiple-response definitions are held (layout code 3).
bool hasMultRespDefs(const FileContext& ctx) noexcept;

// Record writers of the commit; each writes nothing when its content is
// absent or empty. RC_OK or RC_WRITE_FAILED.
std::int16_t writeVarSetsRecord(FileContext& ctx) noexcept;
std::int16_t writeDateVarsRecord(FileContext& ctx) noexcept;
std::int16_t writeMultRespRecord(FileContext& ctx) noexcept;

// Record readers of the dictionary reader, called after the record type 7
// and the subtype have been read; each replaces earlier content of its kind.
// RC_OK, RC_BAD_FILE, RC_OUT_OF_MEMORY.
std::int16_t readVarSetsRecord(FileContext& ctx) noexcept;
std::int16_t readDateVarsRecord(FileContext& ctx) noexcept;
std::int16_t readMultRespRecord(FileContext& ctx) noexcept;

}  // namespace kova

#endif

// ZEB data (record 7/8): opaque bytes set and read in pieces, held in memory
// up to one block and spooled to a temporary file beyond.
#ifndef KOVA_EXTENSIONS_ZEB_DATA_H
#define KOVA_EXTENSIONS_ZEB_DATA_H

#include <cstdint>

namespace kova {

struct FileContext;
struct ZebData;

// Releases the ZEB data of ctx (spool file closed and removed) and forgets it.
void discardZebData(FileContext& ctx) noexcept;

// Whether non-empty ZEB data is held (layout code 3).
bool hasZebData(const FileContext& ctx) noexcept;

// Writes record 7/8 at the commit (nothing when there is no data).
// RC_OK, RC_WRITE_FAILED, RC_SPOOL_FILE_FAILED, RC_OUT_OF_MEMORY.
std::int16_t writeZebRecord(FileContext& ctx) noexcept;

// Reads the body of record 7/8 (after type and subtype) into ctx.zebData,
// replacing earlier data. RC_OK, RC_BAD_FILE, RC_SPOOL_FILE_FAILED,
// RC_OUT_OF_MEMORY.
std::int16_t readZebRecord(FileContext& ctx) noexcept;

}  // namespace kova

#endif

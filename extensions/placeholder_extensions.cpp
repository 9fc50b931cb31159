// PLACEHOLDER: replaced by the auxiliary records and ZEB data implementation.
#include "extensions/aux_records.h"
#include "extensions/zeb_data.h"
#include "kovaio16.h"
namespace kova {
// Answers the extension record calls without holding any data: releasing does nothing, the queries
// say false, and the writers return RC_OK without adding a record to the file.
void releaseTextRecord(TextRecord*) noexcept {}
void releaseDateVars(DateVars*) noexcept {}
bool hasMultRespDefs(const FileContext&) noexcept { return false; }
std::int16_t writeVarSetsRecord(FileContext&) noexcept { return RC_OK; }
std::int16_t writeDateVarsRecord(FileContext&) noexcept { return RC_OK; }
std::int16_t writeMultRespRecord(FileContext&) noexcept { return RC_OK; }
// The readers consume nothing, so RC_OK here would leave the file position in front of the
// record's data; RC_BAD_FILE reports failure instead.
std::int16_t readVarSetsRecord(FileContext&) noexcept { return RC_BAD_FILE; }
std::int16_t readDateVarsRecord(FileContext&) noexcept { return RC_BAD_FILE; }
std::int16_t readMultRespRecord(FileContext&) noexcept { return RC_BAD_FILE; }
void discardZebData(FileContext&) noexcept {}
bool hasZebData(const FileContext&) noexcept { return false; }
std::int16_t writeZebRecord(FileContext&) noexcept { return RC_OK; }
std::int16_t readZebRecord(FileContext&) noexcept { return RC_BAD_FILE; }
}  // namespace kova

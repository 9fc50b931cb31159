// PLACEHOLDER: replaced by the variable table implementation.
#include "dictionary/var_table.h"
#include "frame/file_context.h"
#include "kovaio16.h"
namespace kova {
// Puts an empty name into the buffer before refusing, so out is a terminated string even on this
// failure.
std::int16_t normalizeVarName(const char*, char out[9]) noexcept { out[0] = 0; return RC_BAD_VAR_NAME; }
bool checkVarName(const char*, std::size_t) noexcept { return false; }
int hashVarName(const char*) noexcept { return 0; }
VarEntry* findVar(const VarTable&, const char*) noexcept { return nullptr; }
// Neither the table nor the entry is touched, so an entry passed in remains the caller's to
// release.
std::int16_t addVarToTable(VarTable&, VarEntry*) noexcept { return RC_OUT_OF_MEMORY; }
std::int16_t repairReadNames(FileContext&) noexcept { return RC_BAD_FILE; }
// Leaves the entry pointer unwritten; a caller may use it only after RC_OK.
std::int16_t lookupVar(const FileContext&, const char*, VarEntry**) noexcept { return RC_BAD_VAR_NAME; }
void releaseVarTable(VarTable&) noexcept {}
std::int16_t freeVarNameArrays(char**, std::int16_t*, std::int16_t) noexcept { return RC_NOTHING_TO_FREE; }
}  // namespace kova
#include "format/var_records.h"
namespace kova {
std::int16_t writeVarRecords(FileContext&) noexcept { return RC_WRITE_FAILED; }
std::int16_t readVarRecord(FileContext&, VarEntry&) noexcept { return RC_BAD_FILE; }
}  // namespace kova

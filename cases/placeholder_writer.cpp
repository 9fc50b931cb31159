// PLACEHOLDER: replaced by the case writer implementation.
#include "cases/case_writer.h"
#include "kovaio16.h"
namespace kova {
std::int16_t commitCaseRecord(FileContext&) noexcept { return RC_WRITE_FAILED; }
std::int16_t finishCompressedData(FileContext&) noexcept { return RC_OK; }
}  // namespace kova

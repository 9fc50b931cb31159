// PLACEHOLDER: replaced by the dictionary reader and case reader implementation.
#include "cases/case_decoder.h"
#include "cases/case_reader.h"
#include "format/dictionary_reader.h"
#include "frame/handle_table.h"
#include "kovaio16.h"
namespace kova {
void releaseDecoder(CaseDecoder*) noexcept {}
std::int16_t initDecoder(FileContext&) noexcept { return RC_OUT_OF_MEMORY; }
std::int16_t resumeAppend(FileContext&) noexcept { return RC_READ_FAILED; }
void releaseSeekState(SeekState*) noexcept {}
std::int16_t readDictionary(FileContext& ctx, bool) noexcept { closeContext(ctx); return RC_BAD_FILE; }
}  // namespace kova

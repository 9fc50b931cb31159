// PLACEHOLDER: replaced by the value-label store implementation.
#include "dictionary/value_labels.h"
#include "format/value_label_records.h"
#include "kovaio16.h"
namespace kova {
void releaseLabelSets(ValueLabelSet*) noexcept {}
void releasePendingLabels(PendingValueLabels*) noexcept {}
// Answers with the warning for absent labels, not with an error, and leaves the context as it was.
std::int16_t mergePendingLabels(FileContext&) noexcept { return RC_W_NO_VALUE_LABELS; }
// Reports success without writing a byte.
std::int16_t writeValueLabelRecords(FileContext&) noexcept { return RC_OK; }
std::int16_t readValueLabelSet(FileContext&) noexcept { return RC_BAD_FILE; }
}  // namespace kova

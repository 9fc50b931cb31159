// The value-label store: shared ValueLabelSets and the pending list edited by
// the single-pair setters.
#ifndef KOVA_DICTIONARY_VALUE_LABELS_H
#define KOVA_DICTIONARY_VALUE_LABELS_H

#include <cstdint>

namespace kova {

struct FileContext;
struct ValueLabelSet;
struct PendingValueLabels;

// Releases a chain of sets with their pairs, labels and members.
void releaseLabelSets(ValueLabelSet* head) noexcept;
// Releases a pending list with its labels.
void releasePendingLabels(PendingValueLabels* pending) noexcept;

// Folds the pending list (if any) back into the shared sets. RC_OK, or
// RC_W_NO_VALUE_LABELS when nothing was pending; RC_OUT_OF_MEMORY or
// RC_LABEL_SETS_INCONSISTENT on failure.
std::int16_t mergePendingLabels(FileContext& ctx) noexcept;

}  // namespace kova

#endif

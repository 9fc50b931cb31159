// Releasing the dictionary part of a file context: the variable table, the
// label sets, the pending pairs and the cached name arrays.
#include "core/file_context.h"
#include "dictionary/value_labels.h"
#include "dictionary/var_names.h"

namespace kova {

Dictionary::~Dictionary() {
  releaseVarTable(vars);
  releaseLabelSets(labelSets);
  releasePendingLabels(pendingLabels);
  if (nameArrays.count > 0) freeVarNameArrays(nameArrays.names, nameArrays.types, nameArrays.count);
}

}  // namespace kova

#include "core/file_context.h"

#include "cases/case_decoder.h"
#include "cases/case_reader.h"
#include "core/constants.h"
#include "dictionary/value_labels.h"
#include "dictionary/var_table.h"
#include "extensions/aux_records.h"
#include "extensions/zeb_data.h"
#include "platform/memory.h"

namespace kova {

FileContext::FileContext() noexcept : sysmisValue(kova::sysmisValue()) {}

// Releases in a fixed order: the variable table, the label sets and the
// pending list, the type-5 content, the machine information, the auxiliary
// records, the ZEB data (with its spool file), the case images, the cached
// name arrays, the decoder and the seek state.
FileContext::~FileContext() {
  releaseVarTable(vars);
  releaseLabelSets(labelSets);
  labelSets = nullptr;
  releasePendingLabels(pendingLabels);
  pendingLabels = nullptr;
  if (indexList != nullptr) {
    freeBlock(indexList->values);
    destroy(indexList);
    indexList = nullptr;
  }
  freeBlock(intInfo);
  intInfo = nullptr;
  freeBlock(floatInfo);
  floatInfo = nullptr;
  releaseTextRecord(varSets);
  varSets = nullptr;
  releaseDateVars(dateVars);
  dateVars = nullptr;
  releaseTextRecord(multRespDefs);
  multRespDefs = nullptr;
  discardZebData(*this);
  freeBlock(caseBuffer);
  caseBuffer = nullptr;
  freeBlock(initialCase);
  initialCase = nullptr;
  if (varNameArrayCount > 0) freeVarNameArrays(varNameArray, varTypeArray, varNameArrayCount);
  varNameArray = nullptr;
  varTypeArray = nullptr;
  varNameArrayCount = 0;
  releaseDecoder(decoder);
  decoder = nullptr;
  releaseSeekState(seekState);
  seekState = nullptr;
}

}  // namespace kova

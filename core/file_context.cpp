/*
 * Starts a header with the built-in system-missing value and frees the raw blocks held by header,
 * case writer and context.
 */
#include "core/file_context.h"

#include "core/constants.h"
#include "platform/memory.h"

namespace kova {

HeaderInfo::HeaderInfo() noexcept : sysmisValue(kova::sysmisValue()) {}

HeaderInfo::~HeaderInfo() {
  freeBlock(intInfo);
  freeBlock(floatInfo);
}

CaseWriterState::~CaseWriterState() { freeBlock(resetImage); }

FileContext::~FileContext() { freeBlock(caseBuffer); }

}  // namespace kova

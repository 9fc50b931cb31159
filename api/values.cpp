// Case values: KOVASETVALUENUMERIC, KOVASETVALUECHAR, KOVAGETVALUENUMERIC,
// KOVAGETVALUECHAR, KOVAGETCASESIZE, KOVAWHOLECASEOUT.
//
// A variable handle whose slots do not lie inside the case (one not taken
// from this file) is refused with RC_NO_SUCH_VARIABLE after the other
// checks; the buffer is then left alone.
#include <cstring>

#include "cases/case_buffer.h"
#include "cases/case_writer.h"
#include "core/api_guard.h"

using namespace kova;

extern "C" {

int16_t KOVASETVALUENUMERIC(int16_t handle, VarHandle varHandle, double value) {
  // The common case: a committed write or append handle and a numeric
  // variable of its case pass one test (setterSlots is 0 unless the mode and
  // commit checks would pass). Every other call takes the checks in their
  // order below.
  FileContext* fast = contextAt(handle);
  const std::uint64_t first = numericSlotIndex(varHandle);
  if (__builtin_expect(fast != nullptr && first < fast->setterSlots, 1)) {
    fast->writer.bufferIsReset = false;
    std::memcpy(fast->caseBuffer + first * 8, &value, 8);
    return RC_OK;
  }
  return withContext(handle, Group::B, [&](FileContext& ctx) -> std::int16_t {
    if (handleWidth(varHandle) != 0) return RC_NEEDS_NUMERIC;
    unsigned char* at = valueAddress(ctx, varHandle);
    if (at == nullptr) return RC_NO_SUCH_VARIABLE;
    ctx.writer.bufferIsReset = false;
    std::memcpy(at, &value, 8);
    return RC_OK;
  });
}

int16_t KOVASETVALUECHAR(int16_t handle, VarHandle varHandle, const char* value) {
  return withContext(handle, Group::B, [&](FileContext& ctx) -> std::int16_t {
    const unsigned width = handleWidth(varHandle);
    if (width == 0) return RC_NEEDS_STRING;
    unsigned char* at = valueAddress(ctx, varHandle);
    if (at == nullptr) return RC_NO_SUCH_VARIABLE;
    ctx.writer.bufferIsReset = false;
    return storeString(at, width, value) ? RC_STRING_TOO_LONG : RC_OK;
  });
}

int16_t KOVAGETVALUENUMERIC(int16_t handle, VarHandle varHandle, double* value) {
  return withContext(handle, Group::C, [&](FileContext& ctx) -> std::int16_t {
    if (!ctx.reader.caseLoaded) return RC_NO_CASE_LOADED;
    if (handleWidth(varHandle) != 0) return RC_NEEDS_NUMERIC;
    const unsigned char* at = valueAddress(ctx, varHandle);
    if (at == nullptr) return RC_NO_SUCH_VARIABLE;
    std::memcpy(value, at, 8);
    return RC_OK;
  });
}

int16_t KOVAGETVALUECHAR(int16_t handle, VarHandle varHandle, char* value, int16_t bufferLength) {
  return withContext(handle, Group::C, [&](FileContext& ctx) -> std::int16_t {
    if (!ctx.reader.caseLoaded) return RC_NO_CASE_LOADED;
    const unsigned width = handleWidth(varHandle);
    if (width == 0) return RC_NEEDS_STRING;
    if (static_cast<int>(width) >= bufferLength) return RC_BUFFER_TOO_SMALL;
    const unsigned char* at = valueAddress(ctx, varHandle);
    if (at == nullptr) return RC_NO_SUCH_VARIABLE;
    std::memcpy(value, at, width);
    value[width] = '\0';
    return RC_OK;
  });
}

int16_t KOVAGETCASESIZE(int16_t handle, int32_t* caseSize) {
  return withContext(handle, Group::D, [&](FileContext& ctx) -> std::int16_t {
    *caseSize = static_cast<std::int32_t>(ctx.dict.caseSize) * 8;
    return RC_OK;
  });
}

int16_t KOVAWHOLECASEOUT(int16_t handle, const void* caseImage) {
  return withContext(handle, Group::B, [&](FileContext& ctx) -> std::int16_t {
    // Written straight from the caller's image; the buffer is reset after.
    return commitCaseImage(ctx, static_cast<const unsigned char*>(caseImage));
  });
}

}  // extern "C"

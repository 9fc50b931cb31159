// Variable sets, date variables and multiple-response definitions:
// KOVASETVARIABLESETS, KOVAGETVARIABLESETS, KOVAFREEVARIABLESETS,
// KOVASETDATEVARIABLES, KOVAGETDATEVARIABLES, KOVAFREEDATEVARIABLES,
// KOVASETMULTRESPDEFS, KOVAGETMULTRESPDEFS, KOVAFREEMULTRESPDEFS.
#include "extensions/aux_records.h"
#include "core/api_guard.h"
#include "platform/memory.h"

using namespace kova;

extern "C" {

// Differs from KOVASETMULTRESPDEFS only in the record it hands over and in the warning code.
int16_t KOVASETVARIABLESETS(int16_t handle, const char* text) {
  return withContext(handle, Group::A, [&](FileContext& ctx) {
    return setTextRecord(ctx.aux.varSets, text, RC_W_VAR_SETS_CLEARED);
  });
}

int16_t KOVAGETVARIABLESETS(int16_t handle, char** text) {
  // Cleared before the guard runs, so a refused handle leaves a null pointer and not a stale one
  // that the caller might free.
  if (text != nullptr) *text = nullptr;
  return withContext(handle, Group::E, [&](FileContext& ctx) {
    return copyTextRecord(ctx.aux.varSets, text, RC_W_NO_VAR_SETS);
  });
}

// Takes no handle, so the release is not tied to an open file. The block goes back through
// freeBlock and must therefore come from the library, not from the caller's own allocation.
int16_t KOVAFREEVARIABLESETS(char* text) {
  return noHandle([&]() -> std::int16_t {
    freeBlock(text);
    return RC_OK;
  });
}

int16_t KOVASETDATEVARIABLES(int16_t handle, int16_t count, const int32_t* values) {
  return withContext(handle, Group::A,
                     [&](FileContext& ctx) { return setDateVars(ctx.aux, count, values); });
}

int16_t KOVAGETDATEVARIABLES(int16_t handle, int16_t* count, int32_t** values) {
  // Each output is cleared on its own when present, so a refused call reports no values and a null
  // array.
  if (count != nullptr) *count = 0;
  if (values != nullptr) *values = nullptr;
  return withContext(handle, Group::E,
                     [&](FileContext& ctx) { return copyDateVars(ctx.aux, count, values); });
}

// The array from KOVAGETDATEVARIABLES is a single block, so one call releases it.
int16_t KOVAFREEDATEVARIABLES(int32_t* values) {
  return noHandle([&]() -> std::int16_t {
    freeBlock(values);
    return RC_OK;
  });
}

int16_t KOVASETMULTRESPDEFS(int16_t handle, const char* text) {
  return withContext(handle, Group::A, [&](FileContext& ctx) {
    return setTextRecord(ctx.aux.multRespDefs, text, RC_W_MULT_RESP_CLEARED);
  });
}

int16_t KOVAGETMULTRESPDEFS(int16_t handle, char** text) {
  // As with the variable sets, the caller's pointer is null whenever the guard refuses.
  if (text != nullptr) *text = nullptr;
  return withContext(handle, Group::E, [&](FileContext& ctx) {
    return copyTextRecord(ctx.aux.multRespDefs, text, RC_W_NO_MULT_RESP);
  });
}

int16_t KOVAFREEMULTRESPDEFS(char* text) {
  return noHandle([&]() -> std::int16_t {
    freeBlock(text);
    return RC_OK;
  });
}

}  // extern "C"

// Exported functions that add, find and list variables: KOVASETVARNAME,
// KOVAGETVARHANDLE, KOVAGETVARNAMES, KOVAFREEVARNAMES,
// KOVAGETNUMBEROFVARIABLES, KOVAGETVARINFO.
#include <cstring>

#include "core/api_guard.h"
#include "core/var_handle.h"
#include "dictionary/var_list.h"
#include "dictionary/var_names.h"

using namespace kova;

extern "C" {

int16_t KOVASETVARNAME(int16_t handle, const char* varName, int16_t varType) {
  return withContext(handle, Group::A, [&](FileContext& ctx) -> std::int16_t {
    return addVariable(ctx.dict, varName, varType);
  });
}

int16_t KOVAGETVARHANDLE(int16_t handle, const char* varName, VarHandle* varHandle) {
  return withContext(handle, Group::D, [&](FileContext& ctx) -> std::int16_t {
    VarEntry* v = nullptr;
    // A failed lookup returns here with *varHandle untouched; the listing calls below clear their
    // outputs instead.
    std::int16_t rc = lookupVar(ctx.dict.vars, varName, &v);
    if (rc != RC_OK) return rc;
    *varHandle = encodeVarHandle(*v);
    return RC_OK;
  });
}

// The outputs are cleared before the handle check, so a refused handle also leaves a count of 0
// and null arrays.
int16_t KOVAGETVARNAMES(int16_t handle, int16_t* count, char*** varNames, int16_t** varTypes) {
  *count = 0;
  *varNames = nullptr;
  *varTypes = nullptr;
  return withContext(handle, Group::E, [&](FileContext& ctx) -> std::int16_t {
    return copyVarNames(ctx.dict.vars, count, varNames, varTypes);
  });
}

int16_t KOVAFREEVARNAMES(char** varNames, int16_t* varTypes, int16_t count) {
  return noHandle([&] { return freeVarNameArrays(varNames, varTypes, count); });
}

int16_t KOVAGETNUMBEROFVARIABLES(int16_t handle, int16_t* count) {
  *count = 0;
  return withContext(handle, Group::D, [&](FileContext& ctx) -> std::int16_t {
    *count = countVariables(ctx.dict.vars);
    // A dictionary without variables counts as an error, with *count left at 0.
    return *count == 0 ? RC_BAD_FILE : RC_OK;
  });
}

int16_t KOVAGETVARINFO(int16_t handle, int16_t index, char* varName, int16_t* varType) {
  varName[0] = '\0';
  *varType = 0;
  return withContext(handle, Group::E, [&](FileContext& ctx) -> std::int16_t {
    // A count of 0 means the cache is still empty. The first successful call fills it and later
    // calls reuse it, so variables added afterwards are not listed.
    if (ctx.dict.nameArrays.count == 0) {
      NameArrays& cache = ctx.dict.nameArrays;
      std::int16_t rc = copyVarNames(ctx.dict.vars, &cache.count, &cache.names, &cache.types);
      if (rc != RC_OK) return rc;
    }
    // The index is zero-based: with two cached names, 0 and 1 are valid and 2 is refused.
    if (index < 0 || index >= ctx.dict.nameArrays.count) return RC_NO_SUCH_VARIABLE;
    // varName needs room for the whole name and its terminator, since no length is passed in.
    std::strcpy(varName, ctx.dict.nameArrays.names[index]);
    *varType = ctx.dict.nameArrays.types[index];
    return RC_OK;
  });
}

}  // extern "C"

// The preamble of the exported functions that name a variable: the handle
// checks of withContext, then the variable lookup.
#ifndef KOVA_API_VAR_GUARD_H
#define KOVA_API_VAR_GUARD_H

#include <cstdint>

#include "core/api_guard.h"
#include "dictionary/var_names.h"

namespace kova {

// Runs body(FileContext&, VarEntry&) for the variable varName of handle, after
// the checks of group g; RC_BAD_VAR_NAME or RC_NO_SUCH_VARIABLE when the
// name is unusable or unknown.
template <class Body>
std::int16_t withVariable(std::int16_t handle, Group g, const char* varName, Body&& body) noexcept {
  return withContext(handle, g, [&](FileContext& ctx) -> std::int16_t {
    VarEntry* v = nullptr;
    std::int16_t rc = lookupVar(ctx.dict.vars, varName, &v);
    if (rc != RC_OK) return rc;
    return body(ctx, *v);
  });
}

}  // namespace kova

#endif

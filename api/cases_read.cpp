// Reading cases: KOVAREADCASERECORD, KOVAWHOLECASEIN, KOVASEEKNEXTCASE,
// KOVAGETNUMBEROFCASES, KOVAGETESTIMATEDNOFCASES.
#include <cstring>

#include "cases/case_reader.h"
#include "core/api_guard.h"

using namespace kova;

extern "C" {

int16_t KOVAREADCASERECORD(int16_t handle) {
  return withContext(handle, Group::C, [](FileContext& ctx) { return readCase(ctx); });
}

int16_t KOVAWHOLECASEIN(int16_t handle, void* caseImage) {
  return withContext(handle, Group::C, [&](FileContext& ctx) -> std::int16_t {
    // The case is read into the handle's buffer first; when that fails the caller's image is left
    // untouched.
    std::int16_t rc = readCase(ctx);
    if (rc != RC_OK) return rc;
    // The case size counts slots of 8 bytes, so a size of 5 copies 40 bytes, and the caller's
    // image must be at least that large.
    std::memcpy(caseImage, ctx.caseBuffer, static_cast<std::size_t>(ctx.dict.caseSize) * 8);
    return RC_OK;
  });
}

int16_t KOVASEEKNEXTCASE(int16_t handle, int32_t caseNumber) {
  return withContext(handle, Group::C, [&](FileContext& ctx) { return seekCase(ctx, caseNumber); });
}

int16_t KOVAGETNUMBEROFCASES(int16_t handle, int32_t* caseCount) {
  *caseCount = 0;
  return withContext(handle, Group::E, [&](FileContext& ctx) -> std::int16_t {
    // In any other mode the call still succeeds and reports the 0 stored above.
    if (ctx.mode == kModeRead || ctx.mode == kModeAppend) *caseCount = ctx.header.caseCount;
    return RC_OK;
  });
}

int16_t KOVAGETESTIMATEDNOFCASES(int16_t handle, int32_t* caseCount) {
  return withContext(handle, Group::C, [&](FileContext& ctx) -> std::int16_t {
    // The estimate is collected here, so a failed one reports 0 and never a partial number.
    std::int32_t n = 0;
    std::int16_t rc = estimateCases(ctx, &n);
    *caseCount = rc == RC_OK ? n : 0;
    return rc;
  });
}

}  // extern "C"

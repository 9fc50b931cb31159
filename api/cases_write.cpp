// KOVACOMMITCASERECORD: appends the case buffer to the file as the next case.
#include "cases/case_writer.h"
#include "core/api_guard.h"

using namespace kova;

extern "C" {

int16_t KOVACOMMITCASERECORD(int16_t handle) {
  return withContext(handle, Group::B, [](FileContext& ctx) { return commitCaseRecord(ctx); });
}

}  // extern "C"

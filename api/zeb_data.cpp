// ZEB data: KOVASETZEBFIRST, KOVASETZEBNEXT, KOVAGETZEBINFO, KOVAGETZEBFIRST,
// KOVAGETZEBNEXT.
#include "extensions/zeb_data.h"
#include "core/api_guard.h"

using namespace kova;

extern "C" {

// Group A, as for adding a variable: writing needs write mode and a header not yet committed.
int16_t KOVASETZEBFIRST(int16_t handle, const void* data, int32_t length) {
  return withContext(handle, Group::A, [&](FileContext& ctx) { return startZeb(ctx.aux, data, length); });
}

int16_t KOVASETZEBNEXT(int16_t handle, const void* data, int32_t length) {
  return withContext(handle, Group::A, [&](FileContext& ctx) { return appendZeb(ctx.aux, data, length); });
}

int16_t KOVAGETZEBINFO(int16_t handle, int32_t* total, int32_t* tail) {
  // Both outputs may be null at this point. Those given are zeroed before the handle check, so a
  // refused handle leaves 0 and no stale value.
  if (total != nullptr) *total = 0;
  if (tail != nullptr) *tail = 0;
  return withContext(handle, Group::E, [&](FileContext& ctx) { return zebInfo(ctx.aux, total, tail); });
}

int16_t KOVAGETZEBFIRST(int16_t handle, void* buffer, int32_t maxLength, int32_t* returnedLength) {
  // Only the length is cleared ahead of the checks; on a refused handle the buffer keeps what the
  // caller had in it.
  if (returnedLength != nullptr) *returnedLength = 0;
  return withContext(handle, Group::E, [&](FileContext& ctx) {
    return readZebFirst(ctx.aux, buffer, maxLength, returnedLength);
  });
}

int16_t KOVAGETZEBNEXT(int16_t handle, void* buffer, int32_t maxLength, int32_t* returnedLength) {
  if (returnedLength != nullptr) *returnedLength = 0;
  return withContext(handle, Group::E, [&](FileContext& ctx) {
    return readZebNext(ctx.aux, buffer, maxLength, returnedLength);
  });
}

}  // extern "C"

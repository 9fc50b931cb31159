// KOVACOMMITHEADER.
#include "core/api_guard.h"
#include "session/commit.h"

using namespace kova;

extern "C" {

// Group::A admits only an uncommitted write handle, so a second commit is refused.
int16_t KOVACOMMITHEADER(int16_t handle) {
  return withContext(handle, Group::A, [](FileContext& ctx) { return commitDictionary(ctx); });
}

}  // extern "C"

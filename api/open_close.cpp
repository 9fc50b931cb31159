// Opening and closing files: KOVAOPENWRITE, KOVAOPENREAD, KOVAOPENAPPEND,
// KOVACLOSEWRITE, KOVACLOSEAPPEND, KOVACLOSEREAD.
#include "core/api_guard.h"
#include "session/open_close.h"

using namespace kova;

extern "C" {

// There is no handle to look up yet; the handle is an output here.
int16_t KOVAOPENWRITE(const char* fileName, int16_t* handle) {
  return noHandle([&] { return openForWriting(fileName, handle); });
}

int16_t KOVAOPENREAD(const char* fileName, int16_t* handle) {
  return noHandle([&] { return openExisting(fileName, handle, false); });
}

// Differs from KOVAOPENREAD only in the last argument, where true asks for append mode.
int16_t KOVAOPENAPPEND(const char* fileName, int16_t* handle) {
  return noHandle([&] { return openExisting(fileName, handle, true); });
}

// Group::B takes committed write and append handles alike, which is why KOVACLOSEAPPEND can simply
// forward to this function.
int16_t KOVACLOSEWRITE(int16_t handle) {
  return withContext(handle, Group::B, [](FileContext& ctx) { return closeForWriting(ctx); });
}

int16_t KOVACLOSEAPPEND(int16_t handle) { return KOVACLOSEWRITE(handle); }

// Group::C takes read handles only; others are refused and stay open.
int16_t KOVACLOSEREAD(int16_t handle) {
  return withContext(handle, Group::C, [](FileContext& ctx) { return closeForReading(ctx); });
}

}  // extern "C"

// The shared preamble of the kova_* functions: the status mapping from the
// classic RC_ codes, the check of a handle and the exception barrier. Every
// kova_* function that takes a handle runs its body through run(), so that
// no C++ exception crosses the C boundary: std::bad_alloc becomes
// KOVA_E_NOMEM and anything else KOVA_E_INTERNAL with its text.
#ifndef KOVA_KOVA_API_FACADE_H
#define KOVA_KOVA_API_FACADE_H

#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <string>

#include "kova.h"
#include "modern/reader.h"

namespace kova {
namespace capi {

// The kova_status of a classic status code.
kova_status statusFromRc(std::int16_t rc) noexcept;

// What every handle carries: its last message and whether it failed for good.
struct HandleBase {
  std::string message;
  bool failed = false;
};

inline kova_status fail(HandleBase& h, kova_status st, std::string text) {
  h.message = std::move(text);
  return st;
}
// The kova_status of a status of the layer below, its message kept on h. A
// text the codec could not convert comes up as RC_BAD_FILE with the codec's
// reason in the message; it becomes KOVA_E_ENCODING.
kova_status fromStatus(HandleBase& h, const modern::Status& s);

// A text argument: NULL with a length is misuse, NULL with 0 the empty text.
bool textArg(const char* s, std::size_t n) noexcept;
// Whether s..s+n is valid UTF-8.
bool validUtf8(const char* s, std::size_t n) noexcept;

// Runs body on h: a null h is KOVA_E_MISUSE; a failed h is KOVA_E_STATE
// unless allowFailed; the message is cleared first; exceptions are caught.
template <typename H, typename F>
kova_status run(H* h, bool allowFailed, F&& body) noexcept {
  if (!h) return KOVA_E_MISUSE;
  try {
    if (h->failed && !allowFailed) {
      h->message = "the handle failed earlier: only its message and close remain";
      return KOVA_E_STATE;
    }
    h->message.clear();
    return body();
  } catch (const std::bad_alloc&) {
    try {
      h->message = "out of memory";
    } catch (...) {
    }
    return KOVA_E_NOMEM;
  } catch (const std::exception& e) {
    try {
      h->message = std::string("internal error: ") + e.what();
    } catch (...) {
    }
    return KOVA_E_INTERNAL;
  } catch (...) {
    try {
      h->message = "internal error: unknown exception";
    } catch (...) {
    }
    return KOVA_E_INTERNAL;
  }
}

}  // namespace capi
}  // namespace kova

#endif

// The shared preamble of every exported function.
//
// A function that takes a handle calls withContext() with its check group;
// the handle check, then the mode check, then the commit check run in that
// order, the first failure is returned and nothing changes. Only then does
// the body run. Functions without a handle use noHandle(). The bodies are
// written not to throw; both wrappers still keep any C++ exception inside the
// library (std::bad_alloc becomes RC_OUT_OF_MEMORY, anything else
// RC_BAD_FILE), so none can cross the C boundary.
#ifndef KOVA_CORE_API_GUARD_H
#define KOVA_CORE_API_GUARD_H

#include <cstdint>
#include <new>

#include "core/handle_table.h"
#include "kovaio16.h"

namespace kova {

// Check groups of the exported functions.
enum class Group {
  A,  // dictionary setters and the commit: write mode, not committed
  B,  // case writing and the write/append close: write or append, committed
  C,  // case reading and the read close: read mode
  D,  // variable handles, counts, case size: any mode, committed
  E,  // queries: any mode, any commit state
};

// Runs the handle, mode and commit checks of group g for handle.
inline std::int16_t checkHandle(std::int16_t handle, Group g, FileContext** out) noexcept {
  FileContext* ctx = contextAt(handle);
  if (ctx == nullptr) return RC_BAD_HANDLE;
  switch (g) {
    case Group::A:
      if (ctx->mode != kModeWrite) return RC_NOT_WRITE_MODE;
      if (ctx->committed) return RC_HEADER_COMMITTED;
      break;
    case Group::B:
      if (ctx->mode != kModeWrite && ctx->mode != kModeAppend) return RC_NOT_WRITE_MODE;
      if (!ctx->committed) return RC_HEADER_NOT_COMMITTED;
      break;
    case Group::C:
      if (ctx->mode != kModeRead) return RC_NOT_READ_MODE;
      break;
    case Group::D:
      if (!ctx->committed) return RC_HEADER_NOT_COMMITTED;
      break;
    case Group::E:
      break;
  }
  *out = ctx;
  return RC_OK;
}

// The preamble and the exception barrier around body(FileContext&).
template <class Body>
std::int16_t withContext(std::int16_t handle, Group g, Body&& body) noexcept {
  FileContext* ctx = nullptr;
  std::int16_t rc = checkHandle(handle, g, &ctx);
  if (rc != RC_OK) return rc;
  try {
    return body(*ctx);
  } catch (const std::bad_alloc&) {
    return RC_OUT_OF_MEMORY;
  } catch (...) {
    return RC_BAD_FILE;
  }
}

// The exception barrier for functions that take no handle.
template <class Body>
std::int16_t noHandle(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return RC_OUT_OF_MEMORY;
  } catch (...) {
    return RC_BAD_FILE;
  }
}

}  // namespace kova

#endif

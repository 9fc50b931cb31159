/*
 * Translates the classic RC_ codes and the status objects of the layer below into kova_status
 * values, and turns those values into printable names. fromStatus keeps the message on the handle
 * and sorts out conversion failures before it falls back on the plain code table. Two small checks
 * judge text arguments before they are used.
 */
#include "kova_api/facade.h"

#include "kovaio16.h"
#include "text/text_codec.h"
#include "text/utf8.h"

namespace kova {
namespace capi {

// Several codes share one result, so the detail survives only in the message. A code without a
// case, such as RC_HEADER_COMMITTED or a warning, becomes KOVA_E_INTERNAL; a new RC_ code needs a
// case here.
kova_status statusFromRc(std::int16_t rc) noexcept {
  switch (rc) {
    case RC_OK: return KOVA_OK;
    case RC_OPEN_FAILED: return KOVA_E_OPEN;
    case RC_WRITE_FAILED: return KOVA_E_WRITE;
    case RC_READ_FAILED: return KOVA_E_READ;
    case RC_OUT_OF_MEMORY: return KOVA_E_NOMEM;
    case RC_BAD_FILE:
    case RC_VAR_RECORD_MISSING:
    case RC_INT_INFO_MISSING:
    case RC_BAD_DATE_INFO:
    case RC_TERMINATOR_MISSING: return KOVA_E_BAD_FILE;
    case RC_CASE_DATA_CORRUPT: return KOVA_E_CORRUPT;
    case RC_BAD_VAR_NAME:
    case RC_VAR_NAME_TAKEN: return KOVA_E_NAME;
    case RC_STRING_TOO_LONG:
    case RC_BAD_PRINT_FORMAT:
    case RC_BAD_WRITE_FORMAT:
    case RC_BAD_MISSING_SPEC:
    case RC_BAD_VAR_TYPE:
    case RC_BAD_WEIGHT_VAR:
    case RC_NEEDS_NUMERIC:
    case RC_NEEDS_STRING:
    case RC_NEEDS_SHORT_STRING:
    case RC_NO_SUCH_VARIABLE: return KOVA_E_VALUE;
    case RC_NO_VARIABLES_DEFINED: return KOVA_E_EMPTY;
    case RC_APPEND_INCOMPATIBLE: return KOVA_E_INCOMPATIBLE;
    case RC_BUFFER_TOO_SMALL: return KOVA_E_RANGE;
    default: return KOVA_E_INTERNAL;
  }
}

kova_status fromStatus(HandleBase& h, const modern::Status& s) {
  if (s.ok()) return KOVA_OK;
  h.message = s.message;
  // The reason is recognised by searching the message for the codec's status name. If that name is
  // reworded or left out of the message, the result silently turns into KOVA_E_BAD_FILE.
  if (s.code == RC_BAD_FILE)
    for (TextStatus t : {TextStatus::Undecodable, TextStatus::Unrepresentable, TextStatus::InvalidUtf8})
      if (s.message.find(textStatusName(t)) != std::string::npos) return KOVA_E_ENCODING;
  return statusFromRc(s.code);
}

bool textArg(const char* s, std::size_t n) noexcept { return s != nullptr || n == 0; }

// The test of n comes first, so a null s with length 0 is never scanned.
bool validUtf8(const char* s, std::size_t n) noexcept { return n == 0 || firstInvalidUtf8(s, n) >= n; }

}  // namespace capi
}  // namespace kova

extern "C" {

KOVA_PUBLIC int kova_version(void) { return KOVA_VERSION; }

// Returns string literals, so the result needs no freeing and stays valid; unlisted numbers share
// one name.
KOVA_PUBLIC const char* kova_status_name(int status) {
  switch (status) {
    case KOVA_OK: return "KOVA_OK";
    case KOVA_E_MISUSE: return "KOVA_E_MISUSE";
    case KOVA_E_RANGE: return "KOVA_E_RANGE";
    case KOVA_E_STATE: return "KOVA_E_STATE";
    case KOVA_E_NOMEM: return "KOVA_E_NOMEM";
    case KOVA_E_OPEN: return "KOVA_E_OPEN";
    case KOVA_E_READ: return "KOVA_E_READ";
    case KOVA_E_WRITE: return "KOVA_E_WRITE";
    case KOVA_E_BAD_FILE: return "KOVA_E_BAD_FILE";
    case KOVA_E_CORRUPT: return "KOVA_E_CORRUPT";
    case KOVA_E_ENCODING: return "KOVA_E_ENCODING";
    case KOVA_E_NAME: return "KOVA_E_NAME";
    case KOVA_E_VALUE: return "KOVA_E_VALUE";
    case KOVA_E_EMPTY: return "KOVA_E_EMPTY";
    case KOVA_E_INCOMPATIBLE: return "KOVA_E_INCOMPATIBLE";
    case KOVA_E_INTERNAL: return "KOVA_E_INTERNAL";
    default: return "KOVA_E_UNKNOWN";
  }
}

}  // extern "C"

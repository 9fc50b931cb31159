// Names and plain-words descriptions of the library's status codes, for the
// messages the tool prints.
#ifndef KOVA_TOOLS_STATUS_NAMES_H
#define KOVA_TOOLS_STATUS_NAMES_H

#include <cstdint>

namespace kova_tool {

// The constant's name in the public header ("RC_BAD_FILE"), or "RC_UNKNOWN"
// for a code the header does not define.
const char* statusName(std::int16_t code);

// A short lower-case description ("not a valid system file"); for an unknown
// code "unknown status".
const char* statusText(std::int16_t code);

}  // namespace kova_tool

#endif

// Variable attributes: the rules of print and write formats, and the
// variable label block.
#ifndef KOVA_DICTIONARY_ATTRIBUTES_H
#define KOVA_DICTIONARY_ATTRIBUTES_H

#include <cstdint>

#include "core/variables.h"

namespace kova {

// The longest variable label kept; longer texts are cut to it.
constexpr std::int32_t kMaxVarLabel = 256;

// Whether the format (type, decimals, width) may be given to a variable of
// varType (0 numeric, 1..255 string width). Some types are accepted as write
// formats only; asPrint refuses those as well.
bool formatAccepted(std::int32_t varType, std::int16_t type, std::int16_t decimals,
                    std::int16_t width, bool asPrint) noexcept;

// The format word of an accepted format: type << 16 | width << 8 | decimals.
inline std::uint32_t formatWord(std::int16_t type, std::int16_t decimals,
                                std::int16_t width) noexcept {
  return (static_cast<std::uint32_t>(type & 0xFF) << 16) |
         (static_cast<std::uint32_t>(width & 0xFF) << 8) | static_cast<std::uint32_t>(decimals & 0xFF);
}

// Replaces the label of v by the first 256 characters of text; an empty
// text removes it. RC_OK, RC_W_VAR_LABEL_TRUNCATED when text was cut, or
// RC_OUT_OF_MEMORY with the old label kept.
std::int16_t setVarLabel(VarEntry& v, const char* text) noexcept;

}  // namespace kova

#endif

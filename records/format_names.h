// Format names: the text form of a print or write format, the type's name,
// the width and, when there are decimals, a dot and the decimals ("F8.2",
// "F8", "A20", "DATE11", "DATETIME23.2").
#ifndef KOVA_RECORDS_FORMAT_NAMES_H
#define KOVA_RECORDS_FORMAT_NAMES_H

#include <cstdint>
#include <string>
#include <string_view>

namespace kova {

struct FormatFields {
  std::int16_t type = 0;
  std::int16_t width = 0;
  std::int16_t decimals = 0;
};

// The name of a format type ("F" for 5), or null for a code without one.
const char* formatTypeName(std::int16_t type) noexcept;

// The type whose name is name (any case), or 0 when there is none.
std::int16_t formatTypeFromName(std::string_view name) noexcept;

// "F8.2", "F8" (no decimals written when there are none), "A20"; empty for
// a type without a name.
std::string formatName(const FormatFields& format);

// Reads a format name: the type's name (any case), the width, optionally "."
// and the decimals; blanks around it are ignored. The format must be one
// the library accepts (string formats for a string of the width they
// imply: A for its width, AHEX for half of it; asPrint also refuses the
// formats allowed only for writing). True with *out set; else false with
// *error naming the text and what is wrong with it.
bool parseFormatName(std::string_view text, FormatFields* out, std::string* error,
                     bool asPrint = false);

}  // namespace kova

#endif

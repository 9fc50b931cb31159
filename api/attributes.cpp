// Exported setters and getters of variable attributes: labels, print and
// write formats, missing values, the case weight.
#include <cstring>

#include "core/constants.h"
#include "dictionary/attributes.h"
#include "dictionary/var_names.h"
#include "core/byte_order.h"
#include "api/var_guard.h"
#include "core/api_guard.h"

namespace kova {
namespace {

// A label of up to 120 characters plus its terminator fills the buffer, so callers of the short
// getter must supply at least 121 bytes.
constexpr std::int16_t kVarLabelBuffer = 121;  // KOVAGETVARLABEL's buffer: 120 characters
constexpr std::int32_t kMaxShortString = 8;    // widest string with missing values

// Negative codes are ranges and need two bounds, so -1 is refused; -3 is a range followed by one
// discrete value.
bool validMissingCode(std::int16_t code) noexcept {
  return code == 0 || code == 1 || code == 2 || code == 3 || code == -2 || code == -3;
}

// Serves both format setters: the flag picks the field that is stored into and the error code that
// is returned.
std::int16_t setFormat(std::int16_t handle, const char* varName, std::int16_t type,
                       std::int16_t decimals, std::int16_t width, bool print) noexcept {
  return withVariable(handle, Group::A, varName, [&](FileContext&, VarEntry& var) -> std::int16_t {
    // The check comes before the assignment, so a refused format leaves the old word in place. It
    // is given the flag because a type may be accepted for writing but not for printing, as type 6
    // is.
    if (!formatAccepted(var.varType, type, decimals, width, print))
      return print ? RC_BAD_PRINT_FORMAT : RC_BAD_WRITE_FORMAT;
    (print ? var.printFormat : var.writeFormat) = formatWord(type, decimals, width);
    return RC_OK;
  });
}

std::int16_t getFormat(std::int16_t handle, const char* varName, std::int16_t* type,
                       std::int16_t* decimals, std::int16_t* width, bool print) noexcept {
  return withVariable(handle, Group::E, varName, [&](FileContext&, VarEntry& var) -> std::int16_t {
    // The word holds the type in bits 16 to 23, the width in bits 8 to 15 and the decimals in the
    // low byte; the top byte is dropped. 0x00110C03 gives type 17, width 12, decimals 3.
    std::uint32_t f = print ? var.printFormat : var.writeFormat;
    *decimals = static_cast<std::int16_t>(f % 256);
    *width = static_cast<std::int16_t>((f / 256) % 256);
    *type = static_cast<std::int16_t>((f / 65536) % 256);
    return RC_OK;
  });
}

// Missing values are kept as raw bytes that may hold a number or text, so doubles go in and out by
// memcpy, which needs no alignment and breaks no aliasing rule.
void putDouble(unsigned char* cell, double d) noexcept { std::memcpy(cell, &d, 8); }
double getDouble(const unsigned char* cell) noexcept {
  double d;
  std::memcpy(&d, cell, 8);
  return d;
}

}  // namespace
}  // namespace kova

using namespace kova;

extern "C" {

int16_t KOVASETVARLABEL(int16_t handle, const char* varName, const char* label) {
  return withVariable(handle, Group::A, varName, [&](FileContext&, VarEntry& var) -> std::int16_t {
    return setVarLabel(var, label);
  });
}

// The lambda only fills the buffer and counts; terminating and reporting the length happen after
// it, so a refused handle or an unknown name also gives an empty string and length 0. The buffer
// length includes the terminator.
int16_t KOVAGETVARLABELLONG(int16_t handle, const char* varName, char* label,
                            int16_t bufferLength, int16_t* labelLength) {
  std::int16_t copied = 0;
  std::int16_t rc = withVariable(handle, Group::E, varName, [&](FileContext&, VarEntry& var) -> std::int16_t {
    if (!var.hasLabel || var.label == nullptr) return RC_W_NO_LABEL;
    // Must precede the subtraction below: a length of 0 would wrap around to a huge room and let
    // the whole label be copied.
    if (bufferLength < 1) return RC_OK;
    std::size_t t = std::strlen(var.label);
    std::size_t room = static_cast<std::size_t>(bufferLength) - 1;
    // A buffer of 5 has room for 4 characters, so a longer label is cut to 4 and the call still
    // returns RC_OK.
    std::size_t n = t < room ? t : room;
    std::memcpy(label, var.label, n);
    copied = static_cast<std::int16_t>(n);
    return RC_OK;
  });
  // Reached on every path. The count is at most the buffer length less one, so the terminator
  // stays inside the buffer.
  if (bufferLength >= 1) label[copied] = '\0';
  if (labelLength != nullptr) *labelLength = copied;
  return rc;
}

int16_t KOVAGETVARLABEL(int16_t handle, const char* varName, char* label) {
  return KOVAGETVARLABELLONG(handle, varName, label, kVarLabelBuffer, nullptr);
}

int16_t KOVASETVARPRINTFORMAT(int16_t handle, const char* varName, int16_t type,
                              int16_t decimals, int16_t width) {
  return setFormat(handle, varName, type, decimals, width, true);
}

int16_t KOVASETVARWRITEFORMAT(int16_t handle, const char* varName, int16_t type,
                              int16_t decimals, int16_t width) {
  return setFormat(handle, varName, type, decimals, width, false);
}

int16_t KOVAGETVARPRINTFORMAT(int16_t handle, const char* varName, int16_t* type,
                              int16_t* decimals, int16_t* width) {
  return getFormat(handle, varName, type, decimals, width, true);
}

int16_t KOVAGETVARWRITEFORMAT(int16_t handle, const char* varName, int16_t* type,
                              int16_t* decimals, int16_t* width) {
  return getFormat(handle, varName, type, decimals, width, false);
}

// Works through withContext and does its own lookup, so that the code and the range are judged
// after the form of the name but before the variable is searched for.
int16_t KOVASETVARNMISSINGVALUES(int16_t handle, const char* varName, int16_t missingCode,
                                 double value1, double value2, double value3) {
  return withContext(handle, Group::A, [&](FileContext& ctx) -> std::int16_t {
    char name[9];
    if (normalizeVarName(varName, name) != RC_OK) return RC_BAD_VAR_NAME;
    if (!validMissingCode(missingCode)) return RC_BAD_MISSING_SPEC;
    // A range needs low <= high; unordered values (NaN) are refused too.
    if (missingCode < 0 && !(value1 <= value2)) return RC_BAD_MISSING_SPEC;
    VarEntry* v = findVar(ctx.dict.vars, name);
    if (v == nullptr) return RC_NO_SUCH_VARIABLE;
    if (v->varType != 0) return RC_NEEDS_NUMERIC;
    // Nothing is stored until every check has passed, so a refused call keeps the old code and
    // values.
    v->missingCode = missingCode;
    // Only the cells the code uses are written: one for 1, two for 2 and -2, three for 3 and -3.
    // Cells beyond them keep old bytes, which the getter does not report.
    if (missingCode != 0) putDouble(v->missingValues[0], value1);
    if (missingCode >= 2 || missingCode <= -2) putDouble(v->missingValues[1], value2);
    if (missingCode == 3 || missingCode == -3) putDouble(v->missingValues[2], value3);
    return RC_OK;
  });
}

// Outputs beyond the number of values in use are left as the caller had them.
int16_t KOVAGETVARNMISSINGVALUES(int16_t handle, const char* varName, int16_t* missingCode,
                                 double* value1, double* value2, double* value3) {
  return withVariable(handle, Group::E, varName, [&](FileContext& ctx, VarEntry& var) -> std::int16_t {
    if (var.varType != 0) return RC_NEEDS_NUMERIC;
    const std::int32_t code = var.missingCode;
    *missingCode = static_cast<std::int16_t>(code);
    // The magnitude of the code is the number of values held, so -3 and 3 both give 3.
    const std::int32_t n = code < 0 ? -code : code;
    // The ends of a range written as the file's extreme values stand for an
    // open end: they are reported as this library's extreme values.
    const bool mapEnds = code < 0 && ctx.header.floatInfo != nullptr;
    if (n >= 1) {
      // The low end is compared only with element 2 of floatInfo and the high end only with
      // element 1. The match must be exact; a bound merely close to an extreme is reported as
      // stored.
      double d = getDouble(var.missingValues[0]);
      if (mapEnds && d == ctx.header.floatInfo[2]) d = lowestValue();
      *value1 = d;
    }
    if (n >= 2) {
      double d = getDouble(var.missingValues[1]);
      if (mapEnds && d == ctx.header.floatInfo[1]) d = highestValue();
      *value2 = d;
    }
    // Even under code -3 this value is discrete, so it is not mapped.
    if (n == 3) *value3 = getDouble(var.missingValues[2]);
    return RC_OK;
  });
}

// The count is judged before the name, unlike in the numeric setter, where the form of the name
// comes first.
int16_t KOVASETVARCMISSINGVALUES(int16_t handle, const char* varName, int16_t count,
                                 const char* value1, const char* value2, const char* value3) {
  return withContext(handle, Group::A, [&](FileContext& ctx) -> std::int16_t {
    if (count < 0 || count > 3) return RC_BAD_MISSING_SPEC;
    VarEntry* v = nullptr;
    std::int16_t rc = lookupVar(ctx.dict.vars, varName, &v);
    if (rc != RC_OK) return rc;
    if (v->varType == 0) return RC_NEEDS_STRING;
    if (v->varType > kMaxShortString) return RC_NEEDS_SHORT_STRING;
    const char* values[3] = {value1, value2, value3};
    v->missingCode = count;
    // Only the first count pointers are read, so the remaining ones may be null.
    for (int i = 0; i < count; ++i) {
      if (copyPadded(reinterpret_cast<char*>(v->missingValues[i]), values[i], v->varType) != 0) {
        // Earlier values of the list have already overwritten the stored ones, so the old set
        // cannot be kept; code 0 leaves the variable without missing values instead of with half a
        // list.
        v->missingCode = 0;
        return RC_STRING_TOO_LONG;
      }
    }
    return RC_OK;
  });
}

int16_t KOVAGETVARCMISSINGVALUES(int16_t handle, const char* varName, int16_t* count,
                                 char* value1, char* value2, char* value3) {
  return withVariable(handle, Group::E, varName, [&](FileContext&, VarEntry& var) -> std::int16_t {
    if (var.varType == 0) return RC_NEEDS_STRING;
    if (var.varType > kMaxShortString) return RC_NEEDS_SHORT_STRING;
    *count = static_cast<std::int16_t>(var.missingCode);
    char* out[3] = {value1, value2, value3};
    // The bound of 3 keeps the index inside the array whatever code the dictionary holds; a
    // negative code copies nothing.
    for (std::int32_t i = 0; i < var.missingCode && i < 3; ++i)
      copyPadded(out[i], reinterpret_cast<const char*>(var.missingValues[i]), var.varType);
    return RC_OK;
  });
}

int16_t KOVASETCASEWEIGHTVAR(int16_t handle, const char* varName) {
  return withVariable(handle, Group::A, varName, [&](FileContext& ctx, VarEntry& var) -> std::int16_t {
    if (var.varType != 0) return RC_NEEDS_NUMERIC;
    // The weight is kept as a slot index, not as a name or pointer, so the getter has to search
    // the variables for it. A new weight replaces the old one.
    ctx.dict.weightIndex = var.slotIndex;
    return RC_OK;
  });
}

int16_t KOVAGETCASEWEIGHTVAR(int16_t handle, char* varName) {
  // Cleared ahead of the guard, so that a refused handle also leaves an empty name.
  varName[0] = '\0';
  return withContext(handle, Group::E, [&](FileContext& ctx) -> std::int16_t {
    if (ctx.dict.weightIndex == 0) return RC_W_NO_WEIGHT_VAR;
    // The index may have come from a file, so it is matched against each variable's first slot.
    // One that points into the middle of a long string matches none and ends at the final return.
    for (const VarEntry* v = ctx.dict.vars.firstVar; v != nullptr; v = v->next) {
      if (v->slotIndex != ctx.dict.weightIndex) continue;
      if (v->varType != 0) return RC_BAD_WEIGHT_VAR;
      // Eight bytes are copied whatever the length of the name, so the caller's buffer needs nine.
      std::memcpy(varName, v->name, 8);
      varName[8] = '\0';
      return RC_OK;
    }
    return RC_BAD_WEIGHT_VAR;
  });
}

}  // extern "C"

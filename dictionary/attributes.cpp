#include "dictionary/attributes.h"

#include <cstring>

#include "kovaio16.h"
#include "platform/memory.h"

namespace kova {
namespace {

// One row of the numeric format rules. A format (d decimals, width w) meets
// the row when
//   0 <= d <= maxDecimals,
//   minWidth <= w <= maxWidth,
//   w >= d + minOverDecimals (0: no such bound),
//   w >= d + minOverPositiveDecimals when d > 0 (0: no such bound),
//   w is even when evenWidth is set.
// printable is false for types accepted as write formats only.
struct NumericFormatRule {
  std::int16_t firstType, lastType;
  std::int16_t maxDecimals;
  std::int16_t minWidth, maxWidth;
  std::int16_t minOverDecimals;
  std::int16_t minOverPositiveDecimals;
  bool evenWidth;
  bool printable;
};

// Types 1 and 2 (string formats) are handled apart; every type missing here
// (0 and below, 13, 14, 18, 19, 40 and above) is refused.
constexpr NumericFormatRule kNumericRules[] = {
    // types, max decimals, min and max width, w >= d + n, w >= d + n when d > 0,
    // even width, as print format
    {3, 3, 16, 1, 40, 1, 0, false, true},
    {4, 4, 16, 1, 40, 2, 0, false, true},
    {5, 5, 16, 1, 40, 1, 0, false, true},
    {6, 6, 16, 1, 8, 0, 0, false, false},
    {7, 7, 0, 2, 16, 0, 0, true, true},
    {8, 8, 16, 1, 16, 0, 0, false, false},
    {9, 9, 16, 1, 8, 0, 0, false, false},
    {10, 10, 16, 1, 16, 0, 0, false, false},
    {11, 11, 0, 2, 8, 0, 0, false, false},
    {12, 12, 0, 4, 16, 0, 0, true, true},
    {15, 16, 16, 1, 40, 0, 0, false, true},
    {17, 17, 16, 1, 40, 6, 0, false, true},
    {20, 20, 0, 9, 40, 0, 0, false, true},
    {21, 21, 16, 5, 40, 0, 9, false, true},
    {22, 22, 16, 17, 40, 0, 21, false, true},
    {23, 23, 0, 8, 40, 0, 0, false, true},
    {24, 24, 0, 5, 40, 0, 0, false, true},
    {25, 25, 16, 8, 40, 0, 12, false, true},
    {26, 26, 0, 2, 40, 0, 0, false, true},
    {27, 27, 0, 3, 40, 0, 0, false, true},
    {28, 29, 0, 6, 40, 0, 0, false, true},
    {30, 30, 0, 8, 40, 0, 0, false, true},
    {31, 32, 16, 1, 40, 1, 0, false, true},
    {33, 37, 16, 1, 40, 2, 0, false, true},
    {38, 39, 0, 8, 40, 0, 0, false, true},
};

constexpr std::int16_t kStringFormat = 1;     // width equal to the string width
constexpr std::int16_t kHexStringFormat = 2;  // width twice the string width

bool meets(const NumericFormatRule& r, std::int32_t d, std::int32_t w) noexcept {
  if (d < 0 || d > r.maxDecimals) return false;
  if (w < r.minWidth || w > r.maxWidth) return false;
  if (r.minOverDecimals != 0 && w < d + r.minOverDecimals) return false;
  if (r.minOverPositiveDecimals != 0 && d > 0 && w < d + r.minOverPositiveDecimals) return false;
  if (r.evenWidth && w % 2 != 0) return false;
  return true;
}

}  // namespace

bool formatAccepted(std::int32_t varType, std::int16_t type, std::int16_t decimals,
                    std::int16_t width, bool asPrint) noexcept {
  const bool isString = varType > 0;
  if (type == kStringFormat) return isString && decimals == 0 && width == varType;
  if (type == kHexStringFormat)
    return isString && decimals == 0 && width == 2 * varType && width <= 255;
  if (isString) return false;
  for (const NumericFormatRule& r : kNumericRules) {
    if (type < r.firstType || type > r.lastType) continue;
    if (asPrint && !r.printable) return false;
    return meets(r, decimals, width);
  }
  return false;
}

std::int16_t setVarLabel(VarEntry& v, const char* text) noexcept {
  std::size_t n = text == nullptr ? 0 : strnlen(text, kMaxVarLabel + 1);
  std::int16_t result = RC_OK;
  if (n > static_cast<std::size_t>(kMaxVarLabel)) {
    n = kMaxVarLabel;
    result = RC_W_VAR_LABEL_TRUNCATED;
  }
  char* block = nullptr;
  if (n > 0) {
    block = copyText(text, n);
    if (block == nullptr) return RC_OUT_OF_MEMORY;
  }
  freeBlock(v.label);
  v.label = block;
  v.labelLength = static_cast<std::int32_t>(n);
  v.hasLabel = n > 0 ? 1 : 0;
  return result;
}

}  // namespace kova

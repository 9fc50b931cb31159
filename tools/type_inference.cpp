#include "type_inference.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "number_format.h"

namespace kova_tool {

ColumnStats::ColumnStats(double systemMissing, int maxWidth)
    : systemMissing_(systemMissing), maxWidth_(maxWidth), farMissing_(!(std::fabs(systemMissing) <= 1e300)) {}

void ColumnStats::observe(std::string_view field, long record) {
  if (field.empty()) return;
  if (field.size() > longest_) longest_ = field.size();
  if (field.size() > static_cast<std::size_t>(maxWidth_) && firstTooLongRecord_ == 0) {
    firstTooLongRecord_ = record;
    firstTooLongLength_ = field.size();
  }
  if (numeric_) {
    double v = 0.0;
    NumberShape s;
    // Only a number larger than 1e300 in size can be a system-missing value
    // that far out, and only then is its value worked out.
    bool valueSet = true;
    bool number = farMissing_ ? readNumberShape(field, s, v, valueSet) : readNumber(field, v, s);
    if (number && !(valueSet && std::memcmp(&v, &systemMissing_, sizeof v) == 0)) {
      // A number is made of digits, signs, a point and an exponent: no NUL.
      if (s.exponent) return;
      sawPlain_ = true;
      integerChars_ = std::max(integerChars_, s.integerChars);
      decimals_ = std::max(decimals_, s.decimals);
      return;
    }
    numeric_ = false;
    firstNonNumericRecord_ = record;
  }
  if (firstNulRecord_ == 0 && std::memchr(field.data(), '\0', field.size()) != nullptr) firstNulRecord_ = record;
}

int ColumnStats::displayDecimals() const {
  if (!sawPlain_) return 2;
  return std::min(decimals_, kMaxDecimals);
}

int ColumnStats::displayWidth() const {
  if (!sawPlain_) return 8;
  int d = displayDecimals();
  int w = std::max(integerChars_, 1) + (d > 0 ? d + 1 : 0);
  return std::min(std::max(w, d + 1), kMaxNumericWidth);
}

}  // namespace kova_tool

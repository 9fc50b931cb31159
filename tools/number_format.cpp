/*
 * Converts doubles to their shortest text, and text to finite doubles, whole counts or field
 * shapes. parseNumber sets the rules for what counts as a number. scanNumber checks the same
 * grammar and measures the shape in one pass, then hands the text to parseNumber where range
 * matters or its quicker ways do not apply. The two must therefore accept the same texts, and the
 * shape must agree with shapeOf. Nothing is shared between calls but constant tables.
 */
#include "number_format.h"

#include <fast_float/fast_float.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace kova_tool {

std::string_view formatNumber(double value, char* buffer) {
  // The longest result, such as -1.7976931348623157e+308, has 24 characters and so fits. No
  // terminating null is written, so the length has to come from r.ptr.
  std::to_chars_result r = std::to_chars(buffer, buffer + kNumberTextSize, value);
  return std::string_view(buffer, static_cast<std::size_t>(r.ptr - buffer));
}

std::string formatNumber(double value) {
  char buf[kNumberTextSize];
  return std::string(formatNumber(value, buf));
}

bool parseNumber(std::string_view text, double& value) {
  // from_chars takes a leading minus but no plus, so the plus is cut off here. A second sign is
  // refused at once, or "+-1" would read as -1.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) return false;
  }
  if (text.empty()) return false;
  // from_chars also accepts "inf", "nan" and "infinity": only digits, a
  // point, a sign and an exponent are numbers here.
  bool digit = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c != '.' && c != '-' && c != '+' && c != 'e' && c != 'E') {
      return false;
    }
  }
  if (!digit) return false;
  double v = 0.0;
  std::from_chars_result r = std::from_chars(text.data(), text.data() + text.size(), v);
  // The loop above checks characters, not their order. "1.2.3" and "1e" get past it, but
  // from_chars stops after "1.2" and "1", short of the end. "1e400" fails by its error code.
  // Working on v leaves value untouched in each of these cases.
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return false;
  if (!std::isfinite(v)) return false;
  value = v;
  return true;
}

std::string parseCount(std::string_view text, long min, long max, long& value) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  bool allDigits = !digits.empty();
  for (char c : digits) allDigits = allDigits && c >= '0' && c <= '9';
  if (!allDigits) {
    // Parsing again only picks the message: "1.5" is a number but not a whole one, "abc" is
    // neither.
    double ignored = 0;
    std::string quoted = "\"" + std::string(text) + "\"";
    return quoted + (parseNumber(text, ignored) ? " is not a whole number" : " is not a number");
  }
  // Saturates far beyond any range a caller gives, so that a long run of
  // digits is out of range rather than wrapped around.
  constexpr unsigned long long kCap = 1ULL << 62;
  unsigned long long magnitude = 0;
  for (char c : digits) {
    magnitude = magnitude * 10 + static_cast<unsigned long long>(c - '0');
    if (magnitude > kCap) magnitude = kCap;
  }
  // With magnitude at most 2^62, both the cast and the negation fit in a long long.
  long long v = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
  if (v < min || v > max)
    return std::string(text) + " is out of range (" + std::to_string(min) + " to " + std::to_string(max) + ")";
  // v lies between two longs by now, so the narrowing loses nothing even where long has 32 bits.
  value = static_cast<long>(v);
  return "";
}

// Measures without checking, so text must already be known to be a number. "-123.456" gives 4 and
// 3, since the minus takes up a place, while the plus of "+42" is dropped and gives 2. With an
// exponent the counts describe the part before it: "1.5e10" gives 1 and 1.
NumberShape shapeOf(std::string_view text) {
  NumberShape s;
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::size_t exp = text.find_first_of("eE");
  if (exp != std::string_view::npos) {
    s.exponent = true;
    text = text.substr(0, exp);
  }
  std::size_t point = text.find('.');
  if (point == std::string_view::npos) {
    s.integerChars = static_cast<int>(text.size());
  } else {
    s.integerChars = static_cast<int>(point);
    s.decimals = static_cast<int>(text.size() - point - 1);
  }
  return s;
}

namespace {

// The powers of ten that a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
// Every whole number up to 2^53 has an exact double.
constexpr std::uint64_t kExactMantissa = std::uint64_t{1} << 53;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// readNumber, and with wantPlainValue false readNumberShape.
template <bool wantPlainValue>
inline bool scanNumber(std::string_view text, double& value, NumberShape& shape, bool& valueSet) {
  const char* p = text.data();
  const char* const end = p + text.size();
  if (p != end && *p == '+') {
    ++p;
    if (p != end && (*p == '+' || *p == '-')) return false;
  }
  const char* const body = p;  // what shapeOf measures
  bool negative = false;
  if (p != end && *p == '-') {
    negative = true;
    ++p;
  }
  // The digits as one whole number, exact while there are at most 19.
  std::uint64_t mantissa = 0;
  const char* const integer = p;
  while (p != end && isDigit(*p)) mantissa = mantissa * 10 + static_cast<unsigned>(*p++ - '0');
  std::size_t digits = static_cast<std::size_t>(p - integer);
  const char* point = nullptr;
  std::size_t decimals = 0;
  if (p != end && *p == '.') {
    point = p++;
    const char* fraction = p;
    while (p != end && isDigit(*p)) mantissa = mantissa * 10 + static_cast<unsigned>(*p++ - '0');
    decimals = static_cast<std::size_t>(p - fraction);
    digits += decimals;
  }
  // Turns away "", "-", "." and "e5", as parseNumber does.
  if (digits == 0) return false;
  const char* const mantissaEnd = p;
  if (p != end) {
    if (*p != 'e' && *p != 'E') return false;
    ++p;
    if (p != end && (*p == '+' || *p == '-')) ++p;
    // An exponent needs a digit of its own: "1e" and "1e+" end here.
    if (p == end) return false;
    while (p != end && isDigit(*p)) ++p;
    if (p != end) return false;
  }
  shape.exponent = mantissaEnd != end;
  shape.integerChars = static_cast<int>((point ? point : mantissaEnd) - body);
  shape.decimals = static_cast<int>(decimals);

  // Only these texts can be out of range, so parseNumber decides. valueSet is true even if it then
  // refuses, as for "1e400"; it means something only together with a true result.
  if (shape.exponent || text.size() > kPlainInRange) {
    valueSet = true;
    return parseNumber(text, value);
  }
  // A plain text this short cannot overflow, so the answer is known without converting it.
  if (!wantPlainValue) return true;
  valueSet = true;
  // Up to 19 digits fit in 64 bits, so mantissa has not wrapped and its comparison can be relied
  // on. "39.1" arrives as 391 with one decimal and becomes 391 / 10.
  if (digits <= 19 && mantissa <= kExactMantissa && decimals < std::size(kExactPowersOfTen)) {
    // Both operands are exact, so the one rounding of the division gives the
    // double nearest to the decimal text, as any correct reading does.
    double v = static_cast<double>(mantissa) / kExactPowersOfTen[decimals];
    // The sign is applied to the double, not to the whole number, so that "-0" keeps its negative
    // zero.
    value = negative ? -v : v;
    return true;
  }
  double v = 0.0;
  // mantissa may have wrapped for a long text, so the characters are read afresh, from body
  // because a leading plus is not accepted here.
  fast_float::from_chars_result r = fast_float::from_chars(body, end, v);
  if (r.ec != std::errc() || r.ptr != end) return parseNumber(text, value);
  value = v;
  return true;
}

}  // namespace

bool readNumber(std::string_view text, double& value, NumberShape& shape) {
  bool valueSet = false;
  // valueSet can be dropped: with wantPlainValue true, each successful path sets value.
  return scanNumber<true>(text, value, shape, valueSet);
}

bool readNumberShape(std::string_view text, NumberShape& shape, double& value, bool& valueSet) {
  // scanNumber can return before it touches valueSet, so it is cleared first.
  valueSet = false;
  return scanNumber<false>(text, value, shape, valueSet);
}

}  // namespace kova_tool

#include "number_format.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace kova_tool {

std::string_view formatNumber(double value, char* buffer) {
  std::to_chars_result r = std::to_chars(buffer, buffer + kNumberTextSize, value);
  return std::string_view(buffer, static_cast<std::size_t>(r.ptr - buffer));
}

std::string formatNumber(double value) {
  char buf[kNumberTextSize];
  return std::string(formatNumber(value, buf));
}

bool parseNumber(std::string_view text, double& value) {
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
  long long v = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
  if (v < min || v > max)
    return std::string(text) + " is out of range (" + std::to_string(min) + " to " + std::to_string(max) + ")";
  value = static_cast<long>(v);
  return "";
}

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

}  // namespace kova_tool

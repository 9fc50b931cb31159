// Numbers as text: the shortest text that reads back to the same double, and
// the strict reading of a CSV field as a number.
#ifndef KOVA_TOOLS_NUMBER_FORMAT_H
#define KOVA_TOOLS_NUMBER_FORMAT_H

#include <string>
#include <string_view>

namespace kova_tool {

// The shortest decimal text of value that parses back to exactly the same
// double ("3750", "39.1", "1e+20", "-0", "inf", "nan").
std::string formatNumber(double value);

// The same text in a caller's buffer, without allocating; the buffer must
// hold kNumberTextSize characters.
constexpr std::size_t kNumberTextSize = 32;
std::string_view formatNumber(double value, char* buffer);

// Reads text as a finite number: an optional sign, digits with an optional
// decimal point, and an optional exponent, nothing else (no blanks, no
// hexadecimal, no "inf" or "nan"). Returns false for anything else and for
// values out of the double range. A leading '+' is accepted.
bool parseNumber(std::string_view text, double& value);

// Reads a count given on the command line: decimal digits with an optional
// sign (a leading zero makes no octal number, "0x" no hexadecimal one),
// between min and max. Returns "" and sets value, or says what is wrong with
// text ("\"abc\" is not a number", "\"1.5\" is not a whole number",
// "0 is out of range (1 to 2147483647)"), leaving value alone.
std::string parseCount(std::string_view text, long min, long max, long& value);

// How a numeric field is written, for choosing a display format: the count
// of characters before the decimal point (sign included) and of digits after
// it. A field in exponent notation reports exponent = true.
struct NumberShape {
  int integerChars = 0;
  int decimals = 0;
  bool exponent = false;
};
NumberShape shapeOf(std::string_view numericText);

// parseNumber and shapeOf in one scan, for reading many fields: returns what
// parseNumber returns and sets value as it does; when true, shape is what
// shapeOf gives for text. Allocates nothing.
bool readNumber(std::string_view text, double& value, NumberShape& shape);

// Texts without an exponent in at most this many characters read as numbers
// of at most 1e300 and, unless 0, at least 1e-299 in size: never out of the
// double range.
constexpr std::size_t kPlainInRange = 300;

// readNumber for a caller that needs the value only where it may be larger
// than 1e300 in size: returns what readNumber returns and sets shape as it does, but
// sets value (and valueSet) only for a text with an exponent or longer than
// kPlainInRange.
bool readNumberShape(std::string_view text, NumberShape& shape, double& value, bool& valueSet);

}  // namespace kova_tool

#endif

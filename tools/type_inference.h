// Deciding the type, string width and display format of a CSV column from
// its fields.
#ifndef KOVA_TOOLS_TYPE_INFERENCE_H
#define KOVA_TOOLS_TYPE_INFERENCE_H

#include <cstddef>
#include <string_view>

namespace kova_tool {

// The longest string a variable can hold (a very long string, stored in
// segments).
constexpr int kMaxStringWidth = 32767;

// Display formats of numeric variables: at most this wide, with at most this
// many decimals.
constexpr int kMaxNumericWidth = 40;
constexpr int kMaxDecimals = 16;

// Collects what the fields of one column say about it. A column is numeric
// while every non-empty field reads as a number (parseNumber) other than the
// system-missing value, which could not be told apart from an empty field.
class ColumnStats {
 public:
  // maxWidth: the widest string the column may hold (kMaxStringWidth, or
  // the width a dictionary file gives).
  explicit ColumnStats(double systemMissing, int maxWidth = kMaxStringWidth);

  // Takes the field of the column in the given 1-based record.
  void observe(std::string_view field, long record);

  bool numeric() const { return numeric_; }

  // The record of the first non-empty field that is not a number; 0 while
  // the column is numeric.
  long firstNonNumericRecord() const { return firstNonNumericRecord_; }

  // The record of the first field holding a NUL byte, which a string value
  // cannot hold; 0 when there is none.
  long firstNulRecord() const { return firstNulRecord_; }

  // The string width: the longest field in bytes, at least 1.
  int width() const { return longest_ == 0 ? 1 : static_cast<int>(longest_); }

  // Length and record of the first field longer than maxWidth; 0 when there
  // is none.
  long firstTooLongRecord() const { return firstTooLongRecord_; }
  std::size_t firstTooLongLength() const { return firstTooLongLength_; }

  // A display format (type 5: width, decimals) wide enough for the numbers as
  // they were written; width 8 with 2 decimals when no field was written in
  // plain decimal notation.
  int displayWidth() const;
  int displayDecimals() const;

 private:
  double systemMissing_;
  int maxWidth_;
  bool farMissing_;  // no plain number of ordinary length can be systemMissing_
  long firstNonNumericRecord_ = 0;
  long firstNulRecord_ = 0;
  bool numeric_ = true;
  bool sawPlain_ = false;
  int integerChars_ = 1;
  int decimals_ = 0;
  std::size_t longest_ = 0;
  long firstTooLongRecord_ = 0;
  std::size_t firstTooLongLength_ = 0;
};

}  // namespace kova_tool

#endif

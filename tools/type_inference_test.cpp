/*
 * Feeds short columns of fields to ColumnStats and checks the type, width, record numbers and
 * display format it settles on. Most cases go through observeAll, which numbers the records in
 * order; those needing a very long field or an embedded NUL call observe directly.
 */
#include "type_inference.h"

#include <gtest/gtest.h>

#include <limits>

namespace kova_tool {
namespace {

// Larger than 1e300 in size, so these tests take the readNumberShape branch of observe.
const double kSysmis = -std::numeric_limits<double>::max();

ColumnStats observeAll(std::initializer_list<const char*> fields, int maxWidth = kMaxStringWidth) {
  ColumnStats s(kSysmis, maxWidth);
  // The first field is record 2, so a third field is record 4.
  long record = 2;
  for (const char* f : fields) s.observe(f, record++);
  return s;
}

TEST(ColumnStats, NumericWhenEveryNonEmptyFieldIsANumber) {
  EXPECT_TRUE(observeAll({"1", "", "2.5", "-3e2"}).numeric());
  EXPECT_TRUE(observeAll({"", ""}).numeric());
  ColumnStats s = observeAll({"1", "2", "NA", "3", "x"});
  EXPECT_FALSE(s.numeric());
  EXPECT_EQ(s.firstNonNumericRecord(), 4);
}

TEST(ColumnStats, SystemMissingValueMakesAStringColumn) {
  // Stored as a number it would read back as an empty field.
  ColumnStats s = observeAll({"1", "-1.7976931348623157e308"});
  EXPECT_FALSE(s.numeric());
  EXPECT_EQ(s.width(), 23);
}

TEST(ColumnStats, WidthAndTooLongFields) {
  ColumnStats s = observeAll({"ab", "", "abcd"});
  EXPECT_EQ(s.width(), 4);
  EXPECT_EQ(s.firstTooLongRecord(), 0);
  EXPECT_EQ(observeAll({"", ""}).width(), 1);

  // Up to 32767 bytes a field fits (a very long string); one more does not.
  std::string longField(32767, 'x');
  ColumnStats t(kSysmis);
  t.observe("a", 2);
  t.observe(longField, 3);
  EXPECT_EQ(t.firstTooLongRecord(), 0);
  EXPECT_EQ(t.width(), 32767);
  t.observe(longField + "y", 4);
  t.observe(longField + "yz", 5);
  // The 32769-byte field in record 5 does not replace the first one noted.
  EXPECT_EQ(t.firstTooLongRecord(), 4);
  EXPECT_EQ(t.firstTooLongLength(), 32768u);

  ColumnStats u = observeAll({"abc", "abcdef"}, 5);
  EXPECT_EQ(u.firstTooLongRecord(), 3);
}

TEST(ColumnStats, NulBytesAreNoted) {
  ColumnStats s(kSysmis);
  s.observe("a", 2);
  // The explicit length keeps the bytes from the NUL on; a plain literal would end after "b".
  s.observe(std::string_view("b\0c", 3), 3);
  EXPECT_EQ(s.firstNulRecord(), 3);
}

TEST(ColumnStats, DisplayFormatFitsTheWrittenNumbers) {
  struct Case {
    std::initializer_list<const char*> fields;
    int width, decimals;
  } cases[] = {
      {{"181", "3750", ""}, 4, 0},
      {{"39.1", "-12.25"}, 6, 2},
      {{"0.5"}, 3, 1},
      {{"1e5"}, 8, 2},  // exponent notation only: the default
      {{}, 8, 2},
      {{"0.12345678901234567890"}, 18, 16},
      {{"123456789012345678901234567890123456789012345"}, 40, 0},
  };
  // Width is the integer characters, sign included, plus the point and decimals: -12.25 gives 3 +
  // 1 + 2 = 6. Twenty decimals are capped at 16, giving 1 + 1 + 16 = 18.
  for (const Case& c : cases) {
    ColumnStats s = observeAll(c.fields);
    EXPECT_EQ(s.displayWidth(), c.width);
    EXPECT_EQ(s.displayDecimals(), c.decimals);
  }
}

}  // namespace
}  // namespace kova_tool

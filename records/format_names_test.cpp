/*
 * Format names are printed, looked up and parsed, with most checks driven by tables of cases.
 * Accepted texts are also printed and parsed again, which ties formatName and parseFormatName
 * together. Refused texts must produce a message that quotes the input and gives the reason, and
 * must not change the output's type.
 */
#include "records/format_names.h"

#include <gtest/gtest.h>

#include <string>

namespace kova {
namespace {

TEST(FormatNamesTest, Printing) {
  struct Case {
    FormatFields format;
    const char* want;
  };
  // The last three cases use codes without a name: a gap in the table (13) and the values just
  // outside it (0 and 40). They must print as empty text, not as a bare width.
  const Case cases[] = {
      {{5, 8, 2}, "F8.2"},
      {{5, 8, 0}, "F8"},
      {{1, 20, 0}, "A20"},
      {{20, 11, 0}, "DATE11"},
      {{22, 20, 0}, "DATETIME20"},
      {{22, 23, 2}, "DATETIME23.2"},
      {{3, 10, 1}, "COMMA10.1"},
      {{2, 40, 0}, "AHEX40"},
      {{37, 9, 2}, "CCE9.2"},
      {{13, 8, 0}, ""},
      {{0, 8, 0}, ""},
      {{40, 8, 0}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(formatName(c.format), c.want);
}

TEST(FormatNamesTest, EveryNameMapsBackToItsCode) {
  int named = 0;
  // Starts below the first code and ends beyond the last, so both ends of the table are covered.
  for (std::int16_t t = -1; t <= 41; ++t) {
    const char* name = formatTypeName(t);
    if (name == nullptr) {
      EXPECT_TRUE(t < 1 || t == 13 || t == 14 || t == 18 || t == 19 || t > 39) << t;
      continue;
    }
    ++named;
    EXPECT_EQ(formatTypeFromName(name), t) << name;
  }
  // Codes 1 to 39 less the four gaps 13, 14, 18 and 19.
  EXPECT_EQ(named, 35);
  EXPECT_EQ(formatTypeFromName("pibhex"), 7);
  // PIB is a prefix of this text and PIBHEX extends it; neither may match, since the whole name
  // has to agree.
  EXPECT_EQ(formatTypeFromName("PIBHE"), 0);
}

TEST(FormatNamesTest, ParsingAcceptedNames) {
  struct Case {
    const char* text;
    FormatFields want;
  };
  // A32767 sits on the upper limit of a width. F8.0 yields the same fields as F8 and is therefore
  // printed back as "F8".
  const Case cases[] = {
      {"F8.2", {5, 8, 2}},
      {"f8.2", {5, 8, 2}},
      {"F8", {5, 8, 0}},
      {"date11", {20, 11, 0}},
      {"DateTime23.2", {22, 23, 2}},
      {" Comma10.1 ", {3, 10, 1}},
      {"A20", {1, 20, 0}},
      {"A32767", {1, 32767, 0}},
      {"AHEX40", {2, 40, 0}},
      {"PIBHEX4", {7, 4, 0}},
      {"IB4", {6, 4, 0}},
      {"F8.0", {5, 8, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FormatFields f;
    std::string error;
    ASSERT_TRUE(parseFormatName(c.text, &f, &error)) << error;
    EXPECT_EQ(f.type, c.want.type);
    EXPECT_EQ(f.width, c.want.width);
    EXPECT_EQ(f.decimals, c.want.decimals);
    // What is printed reads back as the same format.
    FormatFields again;
    ASSERT_TRUE(parseFormatName(formatName(f), &again, &error)) << error;
    EXPECT_EQ(again.type, f.type);
    EXPECT_EQ(again.width, f.width);
    EXPECT_EQ(again.decimals, f.decimals);
  }
}

TEST(FormatNamesTest, ErrorsNameTheText) {
  struct Case {
    const char* text;
    const char* detail;  // part of the message
    bool asPrint;
  };
  // IB4 is also among the accepted texts above; only asPrint makes it fail here. The twenty-digit
  // width would overflow 32 bits if the digits were all added up before the limit was checked.
  const Case cases[] = {
      {"XYZ8", "unknown format name \"XYZ\"", false},
      {"", "no format name", false},
      {"8.2", "no format name", false},
      {"F", "no width", false},
      {"F8.", "no decimals", false},
      {"F8.2x", "unexpected \"x\"", false},
      {"F8 .2", "unexpected \" .2\"", false},
      {"F41", "not allowed for F", false},
      {"F0", "not allowed for F", false},
      {"F8.17", "not allowed for F", false},
      {"F2.2", "not allowed for F", false},
      {"DATE8", "not allowed for DATE", false},
      {"DATE11.1", "not allowed for DATE", false},
      {"PIBHEX3", "not allowed for PIBHEX", false},
      {"A0", "not allowed for A", false},
      {"A20.1", "not allowed for A", false},
      {"AHEX7", "not allowed for AHEX", false},
      {"A32768", "above 32767", false},
      {"F99999999999999999999", "above 32767", false},
      {"IB4", "write format only", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // No text in the table names type 9, so a type written by a failing parse would show.
    FormatFields f{9, 9, 9};
    std::string error;
    EXPECT_FALSE(parseFormatName(c.text, &f, &error, c.asPrint));
    EXPECT_NE(error.find("\"" + std::string(c.text) + "\""), std::string::npos) << error;
    EXPECT_NE(error.find(c.detail), std::string::npos) << error;
    EXPECT_EQ(f.type, 9) << "the output must be left alone";
  }
  FormatFields f;
  // Passing no error string is allowed; the failure is then reported by the return value alone.
  EXPECT_FALSE(parseFormatName("XYZ8", &f, nullptr));
}

}  // namespace
}  // namespace kova

/*
 * Checks chooseEncoding from the outside, through the chosen entry, its source and the warnings. A
 * table of record names and character codes covers the choice when the caller asks for nothing. A
 * second test adds a fallback and then an override to the same clues, and a third feeds in a long
 * name with unprintable bytes and looks at the message text. Expected entries come from the real
 * encoding table, so a change to its names or codes can make these tests fail.
 */
#include "text/encoding_choice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace kova {
namespace {

using W = EncodingWarning;
using Src = EncodingSource;

constexpr std::int32_t kNoCode = -12345;  // marks "no 7/3 record" in the table below

// Each row becomes one set of clues without override or fallback, so the default rows must end at
// windows-1252. Warnings are compared in order: "klingon" with 4711 reports the name before the
// code, because the name is looked up first.
TEST(ChooseEncoding, RecordNameCodeAndDefault) {
  struct Case {
    const char* recordName;  // null: no 7/20
    std::int32_t code;       // kNoCode: no 7/3
    const char* expect;
    Src source;
    std::vector<W> warnings;
  } cases[] = {
      // The encoding record wins, also over a disagreeing code.
      {"UTF-8", 65001, "UTF-8", Src::RecordName, {}},
      {"windows-1252", 1252, "windows-1252", Src::RecordName, {}},
      {"iso-8859-1", 819, "ISO-8859-1", Src::RecordName, {}},
      {"windows-1252", 2, "windows-1252", Src::RecordName, {}},
      {"windows-1252", 1250, "windows-1252", Src::RecordName, {W::CodeDisagrees}},
      {"windows-1252", 1253, "windows-1252", Src::RecordName, {W::CodeDisagrees}},
      {"utf-8", 0, "UTF-8", Src::RecordName, {}},
      {"utf-8", 1256, "UTF-8", Src::RecordName, {W::CodeDisagrees}},
      {"utf-8", kNoCode, "UTF-8", Src::RecordName, {}},
      {"BIG5", 950, "Big5", Src::RecordName, {}},
      {"cp932", 932, "windows-31j", Src::RecordName, {}},
      // Without a usable name the code decides.
      {nullptr, 65001, "UTF-8", Src::CharacterCode, {}},
      {nullptr, 1251, "windows-1251", Src::CharacterCode, {}},
      {nullptr, 25592, "ISO-8859-2", Src::CharacterCode, {}},
      {nullptr, 28605, "ISO-8859-15", Src::CharacterCode, {}},
      {"klingon", 936, "GBK", Src::CharacterCode, {W::UnknownRecordName}},
      {"", 949, "cp949", Src::CharacterCode, {W::EmptyRecordName}},
      {nullptr, 1, "IBM037", Src::CharacterCode, {W::GuessedCodePage}},
      {nullptr, 4, "EUC-JP", Src::CharacterCode, {W::GuessedCodePage}},
      // Nothing usable: the default.
      {nullptr, kNoCode, "windows-1252", Src::Default, {}},
      {nullptr, 2, "windows-1252", Src::Default, {}},
      {nullptr, 3, "windows-1252", Src::Default, {}},
      {nullptr, 0, "windows-1252", Src::Default, {}},
      {nullptr, 4711, "windows-1252", Src::Default, {W::UnknownCharacterCode}},
      {"klingon", 2, "windows-1252", Src::Default, {W::UnknownRecordName}},
      {"klingon", 4711, "windows-1252", Src::Default, {W::UnknownRecordName, W::UnknownCharacterCode}},
  };
  for (const Case& c : cases) {
    EncodingClues clues;
    clues.hasRecordName = c.recordName != nullptr;
    // A string_view must not be built from a null pointer, so a row without a name keeps the empty
    // default.
    if (c.recordName != nullptr) clues.recordName = c.recordName;
    clues.hasCharacterCode = c.code != kNoCode;
    if (c.code != kNoCode) clues.characterCode = c.code;
    std::string label = std::string(c.recordName ? c.recordName : "(none)") + " / " + std::to_string(c.code);
    EncodingChoice choice = chooseEncoding(clues);
    // Must stop here on null, since the next check reads the entry's name.
    ASSERT_NE(choice.encoding, nullptr) << label;
    EXPECT_STREQ(choice.encoding->name, c.expect) << label;
    EXPECT_EQ(choice.source, c.source) << label;
    // Must stop on a mismatch, because the loop below indexes the expected list by the actual
    // count.
    ASSERT_EQ(choice.warningCount, static_cast<int>(c.warnings.size())) << label;
    for (int i = 0; i < choice.warningCount; ++i) {
      EXPECT_EQ(choice.warnings[i], c.warnings[static_cast<std::size_t>(i)]) << label;
      EXPECT_GT(std::strlen(choice.warningTexts[i]), 10u) << label;
    }
  }
}

TEST(ChooseEncoding, CallerFallbackAndOverride) {
  const EncodingInfo* gbk = encodingByName("GBK");
  ASSERT_NE(gbk, nullptr);

  EncodingClues nothing;
  nothing.hasCharacterCode = true;
  // Code 2 names no encoding and raises no warning, so the choice falls through to the fallback.
  nothing.characterCode = 2;
  nothing.fallback = gbk;
  EncodingChoice c = chooseEncoding(nothing);
  EXPECT_EQ(c.encoding, gbk);
  EXPECT_EQ(c.source, Src::Default);

  // A fallback does not beat what the file says.
  EncodingClues named = nothing;
  // The copy keeps code 2 and the GBK fallback; the name alone changes the outcome.
  named.hasRecordName = true;
  named.recordName = "UTF-8";
  c = chooseEncoding(named);
  EXPECT_EQ(c.encoding, &utf8Encoding());
  EXPECT_EQ(c.source, Src::RecordName);

  // An override does, with a warning when it differs.
  named.override = gbk;
  c = chooseEncoding(named);
  EXPECT_EQ(c.encoding, gbk);
  EXPECT_EQ(c.source, Src::Override);
  // The one warning is the override's: UTF-8 is a known name, and code 2 is passed over in
  // silence.
  ASSERT_EQ(c.warningCount, 1);
  EXPECT_EQ(c.warnings[0], W::OverrideDisagrees);
  EXPECT_NE(std::strstr(c.warningTexts[0], "UTF-8"), nullptr) << c.warningTexts[0];
  EXPECT_NE(std::strstr(c.warningTexts[0], "GBK"), nullptr) << c.warningTexts[0];

  // An override equal to what the file says still sets the source to Override but has nothing to
  // warn about.
  named.override = &utf8Encoding();
  c = chooseEncoding(named);
  EXPECT_EQ(c.source, Src::Override);
  EXPECT_EQ(c.warningCount, 0);
}

TEST(ChooseEncoding, WarningTextQuotesHostileNamesSafely) {
  std::string name = "bad\x01\xFF";
  // The name is now 305 bytes long. The message shows the first 40: "bad", two escapes of four
  // characters and 35 times x, then the dots. That makes 49 characters, and 105 with the words
  // around them.
  name += std::string(300, 'x');
  EncodingClues clues;
  clues.hasRecordName = true;
  // recordName only views name, so name has to outlive the call to chooseEncoding.
  clues.recordName = name;
  EncodingChoice c = chooseEncoding(clues);
  ASSERT_EQ(c.warningCount, 1);
  const char* text = c.warningTexts[0];
  EXPECT_LT(std::strlen(text), EncodingChoice::kWarningTextSize);
  EXPECT_NE(std::strstr(text, "bad\\x01\\xFF"), nullptr) << text;
  EXPECT_NE(std::strstr(text, "..."), nullptr) << text;
  // Holds whether char is signed or not: a raw 0xFF is either negative or above 0x7E and fails
  // both ways.
  for (const char* p = text; *p != '\0'; ++p) EXPECT_TRUE(*p >= 0x20 && *p < 0x7F) << text;
}

}  // namespace
}  // namespace kova

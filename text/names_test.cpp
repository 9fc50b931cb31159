/*
 * Runs the naming rules, the comparison and the repair through tables of cases, then tests the
 * limits of the repair separately. Cases that depend on Unicode letters need the C.UTF-8 tables
 * and are skipped without them, while the fallback is tested with tables built from a locale name
 * that does not exist. Repaired names are not only compared with the expected text but also put
 * back through checkName and nameInList, so a wrong expectation cannot hide an invalid or clashing
 * result.
 */
#include "text/names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kova {
namespace {

// Throws on a misspelt encoding, so that a typing error in a case table fails the test instead of
// dereferencing null.
const EncodingInfo& enc(const char* name) {
  const EncodingInfo* e = encodingByName(name);
  if (e == nullptr) throw std::runtime_error(std::string("no encoding ") + name);
  return *e;
}

// n counts copies, not bytes: 22 copies of a three-byte character make 66 bytes.
std::string repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// The letter and case tests need the C.UTF-8 tables; the fallback without
// them is tested on its own below.
#define REQUIRE_LOCALE()                                                   \
  if (!unicodeTables().fromLocale()) GTEST_SKIP() << "no C.UTF-8 locale"

TEST(Names, CheckTable) {
  REQUIRE_LOCALE();
  using P = NameProblem;
  // name is a std::string so that a case can hold a NUL inside, as the one built with an explicit
  // length of 3 does. offset counts UTF-8 bytes in every encoding: 65 accented letters in
  // windows-1252 fail at 128, after 64 letters of two bytes.
  struct Case {
    std::string name;
    const char* encoding;
    P problem;
    std::size_t offset;
  } cases[] = {
      {"Age", "UTF-8", P::None, 0},
      {"@scratch", "UTF-8", P::None, 0},
      {"a.b#c$d@e_f9", "UTF-8", P::None, 0},
      {"Gr\u00F6\u00DFe", "UTF-8", P::None, 0},
      {"Gr\u00F6\u00DFe", "windows-1252", P::None, 0},
      {"\u65E5\u672C\u8A9E", "windows-31j", P::None, 0},
      {"\u0394\u03AD\u03BB\u03C4\u03B1", "UTF-8", P::None, 0},  // Greek
      {"andy", "UTF-8", P::None, 0},
      {"", "UTF-8", P::Empty, 0},
      {"_x", "UTF-8", P::BadFirstCharacter, 0},
      {"1a", "UTF-8", P::BadFirstCharacter, 0},
      {"#a", "UTF-8", P::BadFirstCharacter, 0},
      {"$a", "UTF-8", P::BadFirstCharacter, 0},
      {".a", "UTF-8", P::BadFirstCharacter, 0},
      {"a b", "UTF-8", P::BadCharacter, 1},
      {"a-b", "UTF-8", P::BadCharacter, 1},
      {"\u00E9\u20AC", "UTF-8", P::BadCharacter, 2},  // the euro sign is no letter
      {"x\u00B2", "UTF-8", P::BadCharacter, 1},       // nor superscript two
      {std::string("a\0b", 3), "UTF-8", P::BadCharacter, 1},
      {"a\xC3", "UTF-8", P::InvalidUtf8, 1},
      {"AND", "UTF-8", P::ReservedWord, 0},
      {"With", "UTF-8", P::ReservedWord, 0},
      {"not", "UTF-8", P::ReservedWord, 0},
      {"\u03A9mega", "UTF-8", P::None, 0},
      {"\u03A9mega", "windows-1252", P::NotRepresentable, 0},
      {"ab\u65E5", "windows-1252", P::NotRepresentable, 2},
      // 64 bytes in the file's encoding, not in UTF-8.
      {repeat("a", 64), "UTF-8", P::None, 0},
      {repeat("a", 65), "UTF-8", P::TooLong, 64},
      {repeat("\u00E9", 32), "UTF-8", P::None, 0},         // 64 UTF-8 bytes
      {repeat("\u00E9", 33), "UTF-8", P::TooLong, 64},     // 66
      {repeat("\u00E9", 33), "windows-1252", P::None, 0},  // 33
      {repeat("\u00E9", 64), "windows-1252", P::None, 0},
      {repeat("\u00E9", 65), "windows-1252", P::TooLong, 128},
      {repeat("\u65E5", 22), "UTF-8", P::TooLong, 63},      // 66 UTF-8 bytes
      {repeat("\u65E5", 22), "windows-31j", P::None, 0},    // 44
      {repeat("\u65E5", 32), "windows-31j", P::None, 0},    // 64
      {repeat("\u65E5", 33), "windows-31j", P::TooLong, 96},
  };
  for (const Case& c : cases) {
    TextEncoder e(enc(c.encoding));
    NameCheck r = checkName(c.name, &e);
    EXPECT_EQ(r.problem, c.problem) << c.encoding << ": " << c.name << " (" << nameProblemText(r.problem) << ")";
    // Only problems tied to one character have an offset worth comparing; an empty name and a
    // reserved word concern the name as a whole.
    if (c.problem != P::None && c.problem != P::ReservedWord && c.problem != P::Empty) {
      EXPECT_EQ(r.offset, c.offset) << c.encoding << ": " << c.name;
    }
  }
  // No encoder: measured as UTF-8.
  EXPECT_TRUE(checkName(repeat("\u00E9", 32), nullptr).ok());
  // 33 letters of two bytes make 66, two over the limit; the 32 in the next line fill it exactly.
  EXPECT_EQ(checkName(repeat("\u00E9", 33), nullptr).problem, P::TooLong);
  EXPECT_EQ(checkName(repeat("\u00E9", 32), nullptr).fileBytes, 64u);
}

TEST(Names, CaseInsensitiveComparison) {
  REQUIRE_LOCALE();
  // same is the expected answer for both routes: sameName directly, and equality of the two folded
  // forms.
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"Age", "AGE", true},
      {"age", "agE", true},
      {"\u00C4rger", "\u00E4RGER", true},                          // Ärger / äRGER
      {"Gr\u00F6\u00DFe", "GR\u00D6\u1E9E" "E", true},             // Größe / GRÖẞE
      {"Gr\u00F6\u00DFe", "GR\u00D6SSE", false},                   // needs full folding
      {"\u03A3\u03AF\u03C3\u03C5\u03C6\u03BF\u03C2", "\u03A3\u038A\u03A3\u03A5\u03A6\u039F\u03A3", true},  // final sigma
      {"\u212A" "elvin", "kelvin", true},                          // Kelvin sign
      {"\u0416\u0443\u043A", "\u0436\u0423\u041A", true},          // Cyrillic
      {"\u65E5\u672C", "\u65E5\u672C", true},
      {"abc", "abd", false},
      {"abc", "abcd", false},
      {"", "", true},
      {"a\xFF", "A\xFF", true},  // bytes that are not UTF-8 compare as they are
      {"a\xFF", "a\xFE", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sameName(c.a, c.b), c.same) << c.a << " / " << c.b;
    // The folded forms agree with sameName.
    char fa[64], fb[64];
    // The cases must stay short enough to fold into 64 bytes. foldName returns the full length
    // even when it writes less, and the strings built below would then read past the arrays.
    std::size_t na = foldName(c.a, fa, sizeof fa), nb = foldName(c.b, fb, sizeof fb);
    EXPECT_EQ(std::string(fa, na) == std::string(fb, nb), c.same) << c.a << " / " << c.b;
  }
  // A folded form longer than the buffer reports its length and writes a prefix.
  char small[3];
  EXPECT_EQ(foldName("ABCDE", small, sizeof small), 5u);
  // The length is passed because foldName writes no terminator.
  EXPECT_EQ(std::string(small, 3), "abc");
}

TEST(Names, WithoutTheLocaleOnlyAsciiFolds) {
  // No such locale is installed, so newlocale returns null. The assertion below stops the test if
  // that ever changes, since the rest would then prove nothing about the fallback.
  UnicodeTables fallback("xx_NOWHERE.UTF-8");
  ASSERT_FALSE(fallback.fromLocale());
  // Non-ASCII characters cannot be told apart: all count as letters...
  EXPECT_TRUE(fallback.isLetter(0xE9));
  EXPECT_TRUE(fallback.isLetter(0x20AC));
  EXPECT_FALSE(fallback.isLetter('-'));
  EXPECT_TRUE(checkName("\u00E9t\u00E9", nullptr, fallback).ok());
  EXPECT_TRUE(checkName("x\u20AC", nullptr, fallback).ok());
  // ...and only ASCII folds.
  EXPECT_TRUE(sameName("Age", "aGE", fallback));
  // Without the tables fold returns both letters unchanged, so they stay different.
  EXPECT_FALSE(sameName("\u00C4rger", "\u00E4rger", fallback));
  // Reserved words are ASCII and are found without any tables.
  EXPECT_EQ(checkName("And", nullptr, fallback).problem, NameProblem::ReservedWord);
  EXPECT_EQ(checkName("a b", nullptr, fallback).problem, NameProblem::BadCharacter);

  // With the locale the same calls tell letters from signs.
  REQUIRE_LOCALE();
  // The skip stands here and not at the top, so a machine without the locale still runs all the
  // fallback checks above.
  EXPECT_FALSE(unicodeTables().isLetter(0x20AC));
  EXPECT_EQ(checkName("x\u20AC", nullptr).problem, NameProblem::BadCharacter);
}

TEST(Names, RepairTable) {
  REQUIRE_LOCALE();
  struct Case {
    std::string text;
    const char* encoding;
    std::string expect;
  } cases[] = {
      {"Height", "UTF-8", "Height"},
      {"H\u00F6he", "UTF-8", "H\u00F6he"},
      {"\u65E5\u672C\u8A9E", "UTF-8", "\u65E5\u672C\u8A9E"},
      {"@home", "UTF-8", "@home"},
      {"age", "UTF-8", "age_2"},      // clashes with "Age"
      {"  Age ", "UTF-8", "Age_2"},   // blanks dropped first
      {"GR\u00D6\u1E9E" "E", "UTF-8", "GR\u00D6\u1E9E" "E_2"},  // clashes with "Größe"
      {"x", "UTF-8", "x_4"},          // x, x_2, x_3 taken
      {"1st place", "UTF-8", "V1st_place"},
      {"#count", "UTF-8", "V#count"},
      {"_tmp", "UTF-8", "V_tmp"},
      {"income-2024 (net)", "UTF-8", "income_2024__net_"},
      {"a\u20ACb", "UTF-8", "a_b"},
      {"a\xFF" "b", "UTF-8", "a_b"},
      {"and", "UTF-8", "and_2"},
      {"", "UTF-8", "V"},
      {"   ", "UTF-8", "V"},
      {"%", "UTF-8", "V_"},
      {"\u03A9mega", "windows-1252", "V_mega"},
      {"caf\u00E9 \u65E5", "windows-1252", "caf\u00E9__"},
      {repeat("a", 70), "UTF-8", repeat("a", 64)},
      {repeat("\u65E5", 30), "UTF-8", repeat("\u65E5", 21)},   // 63 of 90 bytes
      {repeat("\u65E5", 30), "windows-31j", repeat("\u65E5", 30)},  // 60 bytes: valid, kept
      {repeat("\u65E5", 40), "windows-31j", repeat("\u65E5", 32)},
  };
  // "X_3" is in capitals on purpose of the comparison: "x" passes over x_2 and x_3 and ends as
  // "x_4" only if case is ignored. "V1" shows that a name merely beginning with a taken one, such
  // as "V1st_place", is free.
  const std::string_view taken[] = {"Age", "income", "x", "x_2", "X_3", "Gr\u00F6\u00DFe", "V1"};
  // The null selects the shared tables, the same ones repairName uses by default here.
  NameList list{taken, sizeof taken / sizeof taken[0], nullptr};
  for (const Case& c : cases) {
    TextEncoder e(enc(c.encoding));
    RepairedName out;
    ASSERT_EQ(repairName(c.text, nameInList, &list, &e, &out), NameProblem::None) << c.text;
    EXPECT_EQ(std::string(out.view()), c.expect) << c.encoding << ": " << c.text;
    // The flag must be set exactly when the result differs from the input, including when blanks
    // are all that was dropped.
    EXPECT_EQ(out.changed, c.expect != c.text) << c.text;
    EXPECT_TRUE(checkName(out.view(), &e).ok()) << out.view();
    EXPECT_FALSE(nameInList(out.view(), &list)) << out.view();
  }
}

// The suffix goes within the 64 bytes; the name before it is cut between
// characters.
TEST(Names, RepairKeepsSuffixWithinTheLimit) {
  REQUIRE_LOCALE();
  std::string longAscii = repeat("a", 64);
  std::string longWide = repeat("\u65E5", 21);  // 63 UTF-8 bytes
  std::vector<std::string> names = {longAscii, longWide};
  for (int k = 2; k <= 12; ++k) {
    // Occupies each name the repair would try up to "_12". One-digit suffixes take two bytes and
    // leave 62 letters, two-digit ones take three and leave 61, so the first free name is 61
    // letters and "_13".
    names.push_back(longAscii.substr(0, 64 - (k < 10 ? 2 : 3)) + "_" + std::to_string(k));
  }
  // The views point into the strings of names, which must not grow or change from here on.
  std::vector<std::string_view> views(names.begin(), names.end());
  NameList list{views.data(), views.size(), nullptr};
  TextEncoder utf8(utf8Encoding());
  RepairedName out;
  ASSERT_EQ(repairName(longAscii, nameInList, &list, &utf8, &out), NameProblem::None);
  EXPECT_EQ(std::string(out.view()), repeat("a", 61) + "_13");
  // The 21 characters fill 63 bytes, so a two-byte suffix would make 65 and one whole character
  // has to go. out can be reused because repairName resets it first.
  ASSERT_EQ(repairName(longWide, nameInList, &list, &utf8, &out), NameProblem::None);
  EXPECT_EQ(std::string(out.view()), repeat("\u65E5", 20) + "_2");  // 60 + 2 bytes
}

// Refuses every candidate and ignores its context, which is why the call below may pass null.
bool alwaysTaken(std::string_view, void*) { return true; }

TEST(Names, RepairGivesUpInsteadOfLoopingForever) {
  TextEncoder utf8(utf8Encoding());
  RepairedName out;
  // "x" and all its suffixed forms are valid names, so only the limit on the number of tries can
  // end the search.
  EXPECT_EQ(repairName("x", alwaysTaken, nullptr, &utf8, &out), NameProblem::NoFreeName);
  EXPECT_EQ(out.size, 0u);

  // iconv knows no charset of this name, so the encoder built from it is not available. It is
  // declared before the encoder and so outlives it.
  const EncodingInfo bogus = {"x-nowhere", "NO-SUCH-CHARSET-KOVA", 0, ByteScheme::SingleByte, true};
  TextEncoder none(bogus);
  NameList empty{nullptr, 0, nullptr};
  // The name is plain ASCII and the list is empty, so nothing but the encoder can be the cause of
  // the refusal.
  EXPECT_EQ(repairName("x", nameInList, &empty, &none, &out), NameProblem::Unavailable);
  EXPECT_EQ(checkName("x", &none).problem, NameProblem::Unavailable);
}

}  // namespace
}  // namespace kova

/*
 * Checks the parser and emitter of multiple-response sets on whole records, on single entries and
 * on input that must be skipped or refused. Sets are built with categories and dichotomies, and
 * parsed ones are turned into a line of text by describe, so that tables can hold the expected
 * result as a string. The emitter's output starts with a 16-byte record head, which the tests cut
 * off with substr(16) when just the text matters.
 */
#include "records/mr_sets.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/extension_framing.h"
#include "records/record_test_util.h"

namespace kova {
namespace {

using kova_test::hexBytes;
using kova_test::toHex;

// $yes D value=1 label="" vars=a,b (+counted labels, +label from variable)
std::string describe(const std::vector<MrSet>& sets) {
  // The counted value is printed for dichotomy sets alone, and the two flags appear as suffixes
  // when set, so a flag set by mistake changes the string.
  std::string s;
  for (const MrSet& set : sets) {
    if (!s.empty()) s += "; ";
    s += set.name + (set.kind == MrSetKind::MultipleCategory ? " C" : " D");
    if (set.kind == MrSetKind::MultipleDichotomy) s += " value=" + set.countedValue;
    s += " label=\"" + set.label + "\" vars=";
    for (std::size_t i = 0; i < set.variables.size(); ++i) s += (i ? "," : "") + set.variables[i];
    if (set.labelsFromCountedValues) s += " +counted labels";
    if (set.labelFromFirstVariable) s += " +label from variable";
  }
  return s;
}

// Leaves both flags at their default of false; a test that needs a category set with a variable's
// label sets the flag afterwards.
MrSet categories(std::string name, std::string label, std::vector<std::string> vars) {
  MrSet s;
  s.name = std::move(name);
  s.label = std::move(label);
  s.variables = std::move(vars);
  return s;
}

MrSet dichotomies(std::string name, std::string value, std::string label, std::vector<std::string> vars,
                  bool countedLabels = false, bool labelFromVariable = false) {
  // Builds on categories for the shared fields, then overrides the kind, which would otherwise
  // stay MultipleCategory.
  MrSet s = categories(std::move(name), std::move(label), std::move(vars));
  s.kind = MrSetKind::MultipleDichotomy;
  s.countedValue = std::move(value);
  s.labelsFromCountedValues = countedLabels;
  s.labelFromFirstVariable = labelFromVariable;
  return s;
}

// The worked examples, little-endian as dumped; the big-endian record has
// the same text behind a reversed head.
const std::string kOlderExample = hexBytes({
    "07 00 00 00 07 00 00 00 01 00 00 00 33 00 00 00",
    "24 63 6f 6c 6f 72 73 3d 43 20 36 20 43 6f 6c 6f",  // $colors=C 6 Colo
    "72 73 20 72 65 64 20 67 72 65 65 6e 20 62 6c 75",  // rs red green blu
    "65 0a 24 79 65 73 3d 44 31 20 31 20 30 20 20 61",  // e.$yes=D1 1 0  a
    "20 62 0a",                                         //  b.
});
// The last integer, hex 33, is 51, the number of text bytes in the older example.
const std::string kOlderExampleHeadBE = hexBytes({"00 00 00 07 00 00 00 07 00 00 00 01 00 00 00 33"});

// Subtype hex 13 is 19, and the count of hex 20 is the 32 bytes of the one entry, its line feed
// included.
const std::string kNewerExample = hexBytes({
    "07 00 00 00 13 00 00 00 01 00 00 00 20 00 00 00",
    "24 6c 69 6b 65 73 3d 45 20 31 20 31 20 31 20 35",  // $likes=E 1 1 1 5
    "20 4c 69 6b 65 73 20 71 31 20 71 32 20 71 33 0a",  //  Likes q1 q2 q3.
});
const std::string kNewerExampleHeadBE = hexBytes({"00 00 00 07 00 00 00 13 00 00 00 01 00 00 00 20"});

// One list with the sets of both examples: each record takes its own.
TEST(MrSets, ExamplesAreEmittedAndParsedInBothByteOrders) {
  // The set for 7/19 stands between the two for 7/7, so the test also shows that filtering keeps
  // the order of the remaining sets.
  const std::vector<MrSet> sets = {
      categories("$colors", "Colors", {"red", "green", "blue"}),
      dichotomies("$likes", "1", "Likes", {"q1", "q2", "q3"}, true),
      dichotomies("$yes", "1", "", {"a", "b"}),
  };
  struct Example {
    std::int32_t subtype;
    const std::string& little;
    const std::string& bigHead;
    const char* parsed;
  };
  const Example examples[] = {
      {kSubtypeMrSets, kOlderExample, kOlderExampleHeadBE,
       "$colors C label=\"Colors\" vars=red,green,blue; $yes D value=1 label=\"\" vars=a,b"},
      {kSubtypeMrSetsCountedLabels, kNewerExample, kNewerExampleHeadBE,
       "$likes D value=1 label=\"Likes\" vars=q1,q2,q3 +counted labels"},
  };
  for (const Example& e : examples) {
    for (bool swap : {false, true}) {
      SCOPED_TRACE("7/" + std::to_string(e.subtype) + (swap ? ", big-endian" : ", little-endian"));
      // The text holds its numbers as decimal digits, so byte order matters to the head alone and
      // the same text serves both cases.
      const std::string expected = swap ? e.bigHead + e.little.substr(16) : e.little;
      std::string out;
      ASSERT_TRUE(emitMrSets(sets, e.subtype, swap, out));
      EXPECT_EQ(toHex(out), toHex(expected));
      ExtensionHeader head;
      std::string_view payload;
      ASSERT_TRUE(splitExtensionRecord(expected, swap, head, payload));
      EXPECT_EQ(head.subtype, e.subtype);
      // With element size 1 the count is the length of the text in bytes.
      EXPECT_EQ(static_cast<std::size_t>(head.count), expected.size() - 16);
      std::vector<std::string> warnings;
      EXPECT_EQ(describe(parseMrSets(payload, warnings)), e.parsed);
      EXPECT_TRUE(warnings.empty());
    }
  }
}

TEST(MrSets, IllustrationEntriesAreParsedAndWrittenBack) {
  struct Example {
    std::int32_t subtype;
    std::string text;
    const char* parsed;
  };
  // An empty label leaves two blanks in a row, as in "0  g": one closes the count and the other
  // opens the first variable. The texts use lower-case names and single blanks between variables,
  // as the emitter does, so they can come back byte for byte.
  const Example examples[] = {
      {kSubtypeMrSets, "$a=C 10 my mcgroup a b c\n$b=D2 55 0  g e f d\n$c=D3 Yes 10 mdgroup #2 h i j\n",
       "$a C label=\"my mcgroup\" vars=a,b,c; $b D value=55 label=\"\" vars=g,e,f,d; "
       "$c D value=Yes label=\"mdgroup #2\" vars=h,i,j"},
      {kSubtypeMrSetsCountedLabels, "$d=E 1 2 34 13 third mdgroup k l m\n$e=E 11 6 choice 0  n o p\n",
       "$d D value=34 label=\"third mdgroup\" vars=k,l,m +counted labels; "
       "$e D value=choice label=\"\" vars=n,o,p +counted labels +label from variable"},
  };
  for (const Example& e : examples) {
    SCOPED_TRACE(e.text);
    std::vector<std::string> warnings;
    const std::vector<MrSet> sets = parseMrSets(e.text, warnings);
    EXPECT_EQ(describe(sets), e.parsed);
    EXPECT_TRUE(warnings.empty());
    std::string out;
    ASSERT_TRUE(emitMrSets(sets, e.subtype, false, out));
    // Emitting what was just parsed must give the same text, which would show a field lost on the
    // way even if describe did not print it.
    EXPECT_EQ(out.substr(16), e.text);
  }
}

// Each row gives the sets that must survive and the exact number of warnings. Rows with a good $b
// entry behind the bad line show that parsing picks up again at the next line feed.
TEST(MrSets, ParseIsTolerant) {
  struct Case {
    const char* what;
    std::string text;
    const char* parsed;
    std::size_t warnings;
  };
  // In the row with a count past the end, the label's line feed splits the entry: "$a=C 10 ab"
  // fails on its count and "cdefgh x y" has no '=', hence two warnings. In the row with blanks and
  // '=', the count 3 takes "a b" and the count 4 takes "c=d" with its trailing blank, which stays
  // because labels are not trimmed.
  const Case cases[] = {
      {"empty", "", "", 0},
      {"leading and repeated line feeds", "\n\n$a=C 0  x y\n\n\n\n$b=C 0  z\n", "$a C label=\"\" vars=x,y; $b C label=\"\" vars=z", 0},
      {"last entry without its line feed", "$a=C 1 L x", "$a C label=\"L\" vars=x", 0},
      {"upper-case variables are lowered", "$Mixed=C 0  Q1 q2 AbC", "$Mixed C label=\"\" vars=q1,q2,abc", 0},
      {"counted value padded to 8", "$a=D8 1        0  x y\n", "$a D value=1 label=\"\" vars=x,y", 0},
      {"entries without or with one variable", "$a=C 1 L\n$b=D1 1 0  x\n", "$a C label=\"L\" vars=; $b D value=1 label=\"\" vars=x", 0},
      {"blanks and an = inside counted texts", "$a=D3 a b 4 c=d  x  y \n", "$a D value=a b label=\"c=d \" vars=x,y", 0},
      {"unknown kind", "$a=X 1 L x\n$b=C 0  y\n", "$b C label=\"\" vars=y", 1},
      {"no kind", "$a=\n$b=C 0  y\n", "$b C label=\"\" vars=y", 1},
      {"no =", "$a C 1 L x\n$b=C 0  y\n", "$b C label=\"\" vars=y", 1},
      {"empty set name", "=C 0  x\n", "", 1},
      {"count past the end of the line", "$a=C 10 ab\ncdefgh x y\n$b=C 0  y\n", "$b C label=\"\" vars=y", 2},
      {"count of many digits", "$a=C 99999999999999999999999 x\n", "", 1},
      {"count without digits", "$a=C x y\n", "", 1},
      {"count without its blank", "$a=D1\n", "", 1},
      {"count shorter than the label", "$a=C 2 abc x\n", "", 1},
      {"label source other than 1 or 11", "$a=E 2 1 1 0  x\n$b=E 111 1 1 0  x\n", "", 2},
      {"E without its blank after the kind", "$a=E1 1 1 0  x\n", "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> warnings;
    EXPECT_EQ(describe(parseMrSets(c.text, warnings)), c.parsed);
    // The number is checked as well as the sets, since a tolerated oddity such as repeated line
    // feeds must not be reported.
    EXPECT_EQ(warnings.size(), c.warnings);
  }
}

TEST(MrSets, EmitWritesEachRecordsOwnSets) {
  // A C or D set taking its label from a variable says so by an empty
  // label; names are written in lower case; a D set stays in 7/7 unless its
  // categories carry the counted labels.
  const std::vector<MrSet> sets = {
      categories("$c", "ignored", {"Red", "GREEN"}),
      dichotomies("$d", "2", "ignored", {"A"}, false, true),
      dichotomies("$e", "yes", "Own", {"X", "y"}, true, false),
  };
  // A copy, because categories has no parameter for the flag; with it set, the label "ignored" of
  // $c must give way to a length of 0.
  std::vector<MrSet> withSource = sets;
  withSource[0].labelFromFirstVariable = true;
  std::string older, newer;
  ASSERT_TRUE(emitMrSets(withSource, kSubtypeMrSets, false, older));
  ASSERT_TRUE(emitMrSets(withSource, kSubtypeMrSetsCountedLabels, false, newer));
  // $d loses its label the same way through the flag passed to dichotomies, and $e is absent
  // because it belongs to 7/19.
  EXPECT_EQ(older.substr(16), "$c=C 0  red green\n$d=D1 2 0  a\n");
  EXPECT_EQ(newer.substr(16), "$e=E 1 3 yes 3 Own x y\n");

  std::string none = "before";
  // Having no set for the requested record counts as success and must not leave a head without
  // text behind.
  EXPECT_TRUE(emitMrSets({sets[2]}, kSubtypeMrSets, false, none));
  EXPECT_TRUE(emitMrSets({sets[0], sets[1]}, kSubtypeMrSetsCountedLabels, false, none));
  EXPECT_EQ(none, "before");
}

TEST(MrSets, EmitRefusesWhatTheTextCannotHold) {
  struct Case {
    const char* what;
    MrSet set;
    std::int32_t subtype;
  };
  // Each set is paired with the subtype it belongs to, since a set of the other record is passed
  // over unchecked and would not be refused. The row with subtype 18 holds a valid set: there the
  // subtype itself is the reason.
  const Case cases[] = {
      {"name without $", categories("colors", "", {"a", "b"}), kSubtypeMrSets},
      {"name of only $", categories("$", "", {"a", "b"}), kSubtypeMrSets},
      {"= in the name", categories("$a=b", "", {"a", "b"}), kSubtypeMrSets},
      {"blank in the name", categories("$a b", "", {"a", "b"}), kSubtypeMrSets},
      {"line feed in the label", categories("$a", "x\ny", {"a", "b"}), kSubtypeMrSets},
      {"line feed in the counted value", dichotomies("$a", "1\n", "", {"a", "b"}, true), kSubtypeMrSetsCountedLabels},
      {"empty variable name", categories("$a", "", {"a", ""}), kSubtypeMrSets},
      {"blank in a variable name", dichotomies("$a", "1", "", {"a b"}), kSubtypeMrSets},
      {"another subtype", categories("$a", "", {"a", "b"}), 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out = "before", error;
    // The two valid sets in front put one good entry into the text of either record before the bad
    // set is reached, so out staying "before" shows that nothing is written piecemeal.
    EXPECT_FALSE(emitMrSets({categories("$ok", "", {"a"}), dichotomies("$ok2", "1", "", {"a"}, true), c.set},
                            c.subtype, false, out, &error));
    EXPECT_EQ(out, "before");
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace kova

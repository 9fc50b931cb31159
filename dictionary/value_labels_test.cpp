// The value-label store through the setters: sharing, copy-on-write edits,
// the three merge points, replacement rules, limits and string widths. Each
// result is checked through the queries and in the committed file.
#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

#include "tests/label_fixture.h"

namespace kova_test {
namespace {

using Store = LabelFixture;

// The three spellings "age", "AGE" and "AGE " name the same variable, so the calls extend one
// pending list instead of merging it. The values arrive as 3, 1, 2 and must come out sorted.
TEST_F(Store, SinglePairsStaySortedAndMergeWhenAnotherVariableIsAddressed) {
  num("AGE");
  num("SEX");
  EXPECT_EQ(KOVASETVARNVALUELABEL(h, "age", 3, "three"), RC_OK);
  EXPECT_EQ(KOVASETVARNVALUELABEL(h, "AGE", 1, "one"), RC_OK);
  EXPECT_EQ(KOVASETVARNVALUELABEL(h, "AGE ", 2, "two"), RC_OK);
  // Still pending: invisible to the queries.
  char buf[61];
  // The answer is that the variable has no labels, not that the value has none, because no set
  // contains AGE before the merge.
  EXPECT_EQ(KOVAGETVARNVALUELABEL(h, "AGE", 1, buf), RC_W_NO_VALUE_LABELS);
  EXPECT_TRUE(numLabels("AGE").empty());

  // Addressing SEX folds AGE's list into the sets.
  EXPECT_EQ(KOVASETVARNVALUELABEL(h, "SEX", 1, "male"), RC_OK);
  EXPECT_EQ(numLabels("AGE"), (NumPairs{{1, "one"}, {2, "two"}, {3, "three"}}));
  // SEX now holds the pending list in its turn, so its label is as invisible as AGE's was.
  EXPECT_TRUE(numLabels("SEX").empty());

  // The commit merges SEX's list.
  LabelScan scan = commitAndScan();
  ASSERT_EQ(scan.sets.size(), 2u);
  EXPECT_EQ(numPairsOf(scan.sets[0]), (NumPairs{{1, "one"}, {2, "two"}, {3, "three"}}));
  // Members are variable positions counted from 1 in order of definition, so AGE is 1 and SEX is
  // 2.
  EXPECT_EQ(scan.sets[0].members, (std::vector<std::int32_t>{1}));
  EXPECT_EQ(numPairsOf(scan.sets[1]), (NumPairs{{1, "male"}}));
  EXPECT_EQ(scan.sets[1].members, (std::vector<std::int32_t>{2}));
}

TEST_F(Store, SameValueTwiceKeepsOnePairWithTheLaterLabel) {
  num("A");
  num("B");
  EXPECT_EQ(KOVASETVARNVALUELABEL(h, "A", 1, "first"), RC_OK);
  EXPECT_EQ(KOVASETVARNVALUELABEL(h, "A", 2, "two"), RC_OK);
  EXPECT_EQ(KOVASETVARNVALUELABEL(h, "A", 1, "second"), RC_OK);
  // A string variable's value given twice in different spellings.
  str("S", 3);
  EXPECT_EQ(KOVASETVARCVALUELABEL(h, "S", "AB", "early"), RC_OK);
  // Both spellings pad to the same eight characters, so this replaces the label of "AB" instead of
  // adding a second pair.
  EXPECT_EQ(KOVASETVARCVALUELABEL(h, "S", "AB      ", "late"), RC_OK);
  // Addressing B merges S's list, just as addressing S merged A's, so both can be queried below.
  EXPECT_EQ(KOVASETVARNVALUELABEL(h, "B", 5, "x"), RC_OK);
  EXPECT_EQ(numLabels("A"), (NumPairs{{1, "second"}, {2, "two"}}));
  // The query cuts the value to S's width of 3, while the committed file holds it padded to eight,
  // as checked below.
  EXPECT_EQ(strLabels("S"), (StrPairs{{"AB ", "late"}}));

  LabelScan scan = commitAndScan();
  ASSERT_EQ(scan.sets.size(), 3u);
  EXPECT_EQ(numPairsOf(scan.sets[0]), (NumPairs{{1, "second"}, {2, "two"}}));
  ASSERT_EQ(scan.sets[1].pairs.size(), 1u);
  EXPECT_EQ(scan.sets[1].pairs[0], (std::pair<std::string, std::string>{"AB      ", "late"}));
}

// Equal sets are found at the merge. A's list becomes a set when B is addressed, and B's list,
// merged when C is addressed, then joins that set instead of creating another.
TEST_F(Store, IdenticalLabelsGivenSeparatelyShareOneSet) {
  num("A");
  num("B");
  num("C");
  for (const char* v : {"A", "B"}) {
    EXPECT_EQ(KOVASETVARNVALUELABEL(h, v, 2, "no"), RC_OK);
    EXPECT_EQ(KOVASETVARNVALUELABEL(h, v, 1, "yes"), RC_OK);
  }
  EXPECT_EQ(KOVASETVARNVALUELABEL(h, "C", 1, "Yes"), RC_OK);  // labels compare case-sensitively
  EXPECT_EQ(KOVASETVARNVALUELABEL(h, "C", 2, "no"), RC_OK);
  LabelScan scan = commitAndScan();
  ASSERT_EQ(scan.sets.size(), 2u);
  EXPECT_EQ(numPairsOf(scan.sets[0]), (NumPairs{{1, "yes"}, {2, "no"}}));
  EXPECT_EQ(scan.sets[0].members, (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(scan.sets[1].members, (std::vector<std::int32_t>{3}));
}

TEST_F(Store, EditingASharedSetCopiesItAndLeavesTheOthersAlone) {
  num("A");
  num("B");
  num("C");
  num("D");
  const char* abc[] = {"A", "B", "C"};
  const double values[] = {2, 1};
  const char* labels[] = {"two", "one"};
  ASSERT_EQ(KOVASETVARNVALUELABELS(h, abc, 3, values, labels, 2), RC_OK);
  const NumPairs shared{{1, "one"}, {2, "two"}};

  // The pending list starts as a copy of the shared pairs, so adding 3 to it does not touch the
  // set that A and C still use.
  EXPECT_EQ(KOVASETVARNVALUELABEL(h, "B", 3, "three"), RC_OK);
  // Copy-on-write: until the merge every variable, B included, still reads
  // the shared set unchanged.
  EXPECT_EQ(numLabels("A"), shared);
  EXPECT_EQ(numLabels("B"), shared);
  EXPECT_EQ(numLabels("C"), shared);

  // C's edit ends up equal to B's: after both merges they share a set.
  EXPECT_EQ(KOVASETVARNVALUELABEL(h, "C", 3, "three"), RC_OK);
  EXPECT_EQ(numLabels("B"), (NumPairs{{1, "one"}, {2, "two"}, {3, "three"}}));
  EXPECT_EQ(numLabels("A"), shared);
  // Addressing D merges C's list, which equals B's set, so C joins it and the shared set is left
  // with A alone.
  EXPECT_EQ(KOVASETVARNVALUELABEL(h, "D", 9, "nine"), RC_OK);
  EXPECT_EQ(numLabels("C"), (NumPairs{{1, "one"}, {2, "two"}, {3, "three"}}));

  LabelScan scan = commitAndScan();
  ASSERT_EQ(scan.sets.size(), 3u);
  // The file keeps the order of the sets: the original one first, then the one made for B, then
  // D's, which the commit itself merged.
  EXPECT_EQ(numPairsOf(scan.sets[0]), shared);
  EXPECT_EQ(scan.sets[0].members, (std::vector<std::int32_t>{1}));
  EXPECT_EQ(numPairsOf(scan.sets[1]), (NumPairs{{1, "one"}, {2, "two"}, {3, "three"}}));
  EXPECT_EQ(scan.sets[1].members, (std::vector<std::int32_t>{2, 3}));
  EXPECT_EQ(scan.sets[2].members, (std::vector<std::int32_t>{4}));
}

// A set without members is dropped, and a changed one goes to the end of the list. Three sets
// exist as A, B, C when A is edited, and the commit writes them as B, C, A.
TEST_F(Store, AnEditMovesTheVariablesSetToTheEndOfTheFile) {
  num("A");
  num("B");
  num("C");
  ASSERT_EQ(KOVASETVARNVALUELABEL(h, "A", 1, "a1"), RC_OK);
  ASSERT_EQ(KOVASETVARNVALUELABEL(h, "B", 1, "b1"), RC_OK);
  ASSERT_EQ(KOVASETVARNVALUELABEL(h, "C", 1, "c1"), RC_OK);
  // A's old set is discarded at the merge and its new one appended.
  ASSERT_EQ(KOVASETVARNVALUELABEL(h, "A", 2, "a2"), RC_OK);
  EXPECT_EQ(numLabels("B"), (NumPairs{{1, "b1"}}));
  EXPECT_EQ(numLabels("C"), (NumPairs{{1, "c1"}}));
  LabelScan scan = commitAndScan();
  ASSERT_EQ(scan.sets.size(), 3u);
  EXPECT_EQ(scan.sets[0].members, (std::vector<std::int32_t>{2}));
  EXPECT_EQ(scan.sets[1].members, (std::vector<std::int32_t>{3}));
  EXPECT_EQ(scan.sets[2].members, (std::vector<std::int32_t>{1}));
  EXPECT_EQ(numPairsOf(scan.sets[2]), (NumPairs{{1, "a1"}, {2, "a2"}}));
}

TEST_F(Store, MultiPairCallMergesPendingLabelsAndReplacesTheListedVariables) {
  num("A");
  num("B");
  num("C");
  ASSERT_EQ(KOVASETVARNVALUELABEL(h, "A", 7, "seven"), RC_OK);
  // Addressing C merges A's list, so at the multi-pair call A already has a set {7} and C is the
  // pending variable.
  ASSERT_EQ(KOVASETVARNVALUELABEL(h, "C", 7, "seven"), RC_OK);
  ASSERT_EQ(KOVASETVARNVALUELABEL(h, "C", 8, "eight"), RC_OK);
  // The call for A and B merges C's list first, then replaces A's labels.
  const char* ab[] = {"B", "A"};
  const double values[] = {1};
  const char* labels[] = {"one"};
  ASSERT_EQ(KOVASETVARNVALUELABELS(h, ab, 2, values, labels, 1), RC_OK);
  EXPECT_EQ(ctx().dict.pendingLabels, nullptr);
  EXPECT_EQ(numLabels("A"), (NumPairs{{1, "one"}}));
  EXPECT_EQ(numLabels("B"), (NumPairs{{1, "one"}}));
  EXPECT_EQ(numLabels("C"), (NumPairs{{7, "seven"}, {8, "eight"}}));

  LabelScan scan = commitAndScan();
  // There are two sets and not three, because A was the last member of its {7} set and that set
  // went away with the replacement.
  ASSERT_EQ(scan.sets.size(), 2u);
  EXPECT_EQ(numPairsOf(scan.sets[0]), (NumPairs{{7, "seven"}, {8, "eight"}}));
  EXPECT_EQ(scan.sets[0].members, (std::vector<std::int32_t>{3}));
  EXPECT_EQ(numPairsOf(scan.sets[1]), (NumPairs{{1, "one"}}));
  EXPECT_EQ(scan.sets[1].members, (std::vector<std::int32_t>{2, 1}));  // in the given order
}

TEST_F(Store, MultiPairCallJoinsAnEqualSetAndCountsARepeatedNameOnce) {
  num("A");
  num("B");
  num("C");
  const double values[] = {1, 2};
  const char* labels[] = {"one", "two"};
  const char* a[] = {"A"};
  ASSERT_EQ(KOVASETVARNVALUELABELS(h, a, 1, values, labels, 2), RC_OK);
  // Same pairs, given in another order: joins A's set. C is named twice.
  const double values2[] = {2, 1};
  const char* labels2[] = {"two", "one"};
  // "C" and "c" are the same variable. Entering it twice as a member would leave one entry behind
  // when its labels are replaced below.
  const char* bcc[] = {"C", "B", "c"};
  ASSERT_EQ(KOVASETVARNVALUELABELS(h, bcc, 3, values2, labels2, 2), RC_OK);
  // Replacing C's labels afterwards must leave it in exactly one set.
  const double v3[] = {5};
  const char* l3[] = {"five"};
  const char* c[] = {"C"};
  ASSERT_EQ(KOVASETVARNVALUELABELS(h, c, 1, v3, l3, 1), RC_OK);
  EXPECT_EQ(numLabels("C"), (NumPairs{{5, "five"}}));
  char buf[61];
  // This warning means that C has labels but none for the value 1. A leftover membership in the
  // first set would have found "one" instead.
  EXPECT_EQ(KOVAGETVARNVALUELABEL(h, "C", 1, buf), RC_W_NO_LABEL);

  LabelScan scan = commitAndScan();
  ASSERT_EQ(scan.sets.size(), 2u);
  EXPECT_EQ(scan.sets[0].members, (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(scan.sets[1].members, (std::vector<std::int32_t>{3}));
}

TEST_F(Store, RepeatedValueInOneCallIsRefusedAndLabelsStay) {
  num("A");
  num("B");
  str("S", 2);
  ASSERT_EQ(KOVASETVARNVALUELABEL(h, "A", 1, "old"), RC_OK);
  ASSERT_EQ(KOVASETVARCVALUELABEL(h, "S", "X", "ex"), RC_OK);
  const char* ab[] = {"A", "B"};
  // The repeated 3 stands at both ends of the array, so comparing neighbours in the given order
  // would miss it.
  const double values[] = {3, 1, 3};
  const char* labels[] = {"x", "y", "z"};
  EXPECT_EQ(KOVASETVARNVALUELABELS(h, ab, 2, values, labels, 3), RC_LABEL_VALUE_REPEATED);
  // "AB" and "AB " are the same value of a width-2 variable.
  const char* s[] = {"S"};
  const char* svalues[] = {"AB", "CD", "AB "};
  EXPECT_EQ(KOVASETVARCVALUELABELS(h, s, 1, svalues, labels, 3), RC_LABEL_VALUE_REPEATED);

  EXPECT_EQ(numLabels("A"), (NumPairs{{1, "old"}}));
  EXPECT_TRUE(numLabels("B").empty());
  // S's pair was still pending before the refused calls, and the queries do not show pending
  // pairs. Seeing it here means that a refused call may still merge the list, which changes no
  // variable's labels.
  EXPECT_EQ(strLabels("S"), (StrPairs{{"X ", "ex"}}));
  LabelScan scan = commitAndScan();
  ASSERT_EQ(scan.sets.size(), 2u);
  EXPECT_EQ(numPairsOf(scan.sets[0]), (NumPairs{{1, "old"}}));
  EXPECT_EQ(scan.sets[0].members, (std::vector<std::int32_t>{1}));
  EXPECT_EQ(scan.sets[1].members, (std::vector<std::int32_t>{3}));
}

TEST_F(Store, MultiPairArgumentChecksComeInOrder) {
  num("A");
  const char* a[] = {"A"};
  const char* bad[] = {"NOSUCH"};
  const double values[] = {1};
  const char* labels[] = {"one"};
  ASSERT_EQ(KOVASETVARNVALUELABEL(h, "A", 4, "four"), RC_OK);
  // Both counts are 0, which shows that the variable count is checked before the pair count.
  EXPECT_EQ(KOVASETVARNVALUELABELS(h, a, 0, values, labels, 0), RC_EMPTY_VAR_LIST);
  EXPECT_EQ(KOVASETVARNVALUELABELS(h, a, -1, values, labels, 1), RC_EMPTY_VAR_LIST);
  // Pair count 0 changes nothing, not even the pending list.
  EXPECT_EQ(KOVASETVARNVALUELABELS(h, a, 1, values, labels, 0), RC_W_NO_VALUE_LABELS);
  EXPECT_NE(ctx().dict.pendingLabels, nullptr);
  EXPECT_EQ(KOVASETVARNVALUELABELS(h, bad, 1, values, labels, 1), RC_NO_SUCH_VARIABLE);
  // A exists but is numeric, so the string setter refuses it by type. The labels array also serves
  // as the values, since the call must fail before using them.
  EXPECT_EQ(KOVASETVARCVALUELABELS(h, a, 1, labels, labels, 1), RC_NEEDS_STRING);
  // A failed name check happens before the merge.
  EXPECT_NE(ctx().dict.pendingLabels, nullptr);
  // The label is still pending, so a plain query would find nothing and the effective view is
  // needed here.
  EXPECT_EQ(effectiveNumLabels("A"), (NumPairs{{4, "four"}}));
}

TEST_F(Store, PairAndVariableLimits) {
  // 5039 pairs or 8189 variables are refused before any name is looked at.
  std::vector<double> values(5039);
  std::vector<std::string> labelText(5039);
  // The arrays get their full size first and do not grow afterwards, so the pointers taken from
  // the strings stay valid.
  std::vector<const char*> labels(5039);
  for (int i = 0; i < 5039; ++i) {
    values[i] = 5038 - i;  // descending: the set sorts them
    labelText[i] = "L" + std::to_string(5038 - i);
    labels[i] = labelText[i].c_str();
  }
  std::vector<std::string> nameText(8189);
  std::vector<const char*> names(8189);
  for (int i = 0; i < 8189; ++i) {
    nameText[i] = "V" + std::to_string(i + 1);
    names[i] = nameText[i].c_str();
  }
  const char* bogus[] = {"no such"};
  // The name is not a defined variable, and the result is still the limit error, so the pair count
  // is checked before the names. The next call does the same for the variable count, with names
  // not yet defined.
  EXPECT_EQ(KOVASETVARNVALUELABELS(h, bogus, 1, values.data(), labels.data(), 5039), RC_OUT_OF_MEMORY);
  EXPECT_EQ(KOVASETVARNVALUELABELS(h, names.data(), 8189, values.data(), labels.data(), 1), RC_OUT_OF_MEMORY);
  EXPECT_EQ(KOVASETVARCVALUELABELS(h, bogus, 1, labels.data(), labels.data(), 5039), RC_OUT_OF_MEMORY);

  // 8188 numeric variables fill the case; 5038 pairs for all of them.
  for (int i = 0; i < 8188; ++i) num(names[i]);
  // Skipping the first element leaves 5038 pairs with values 5037 down to 0, exactly the limit.
  // The largest pair count and the largest variable count are thus tried together.
  ASSERT_EQ(KOVASETVARNVALUELABELS(h, names.data(), 8188, values.data() + 1, labels.data() + 1, 5038), RC_OK);
  NumPairs got = numLabels("V8188");
  ASSERT_EQ(got.size(), 5038u);
  EXPECT_EQ(got.front(), (std::pair<double, std::string>{0, "L0"}));
  EXPECT_EQ(got.back(), (std::pair<double, std::string>{5037, "L5037"}));

  LabelScan scan = commitAndScan();
  ASSERT_EQ(scan.sets.size(), 1u);
  ASSERT_EQ(scan.sets[0].pairs.size(), 5038u);
  for (int i = 0; i < 5038; ++i) {
    ASSERT_EQ(scan.sets[0].number(i), i);
    ASSERT_EQ(scan.sets[0].pairs[i].second, "L" + std::to_string(i));
  }
  ASSERT_EQ(scan.sets[0].members.size(), 8188u);
  // All variables end up in one set, in the order in which they were listed.
  for (int i = 0; i < 8188; ++i) ASSERT_EQ(scan.sets[0].members[i], i + 1);
}

// No set holds more than 5038 pairs (9 and 8 bytes each in two blocks of at
// most 65504), so the single-pair setters refuse the 5039th value when it is
// set; the list keeps its pairs, can still change their labels, and merges.
TEST_F(Store, SinglePairSettersRefuseThe5039thPair) {
  for (bool fromSet : {false, true}) {
    SCOPED_TRACE(fromSet ? "list loaded from a set" : "fresh list");
    const char* var = fromSet ? "B" : "A";
    num(var);
    // Multiplying by 2053 modulo 5038 gives every value from 0 to 5037 once, because the two
    // numbers share no factor. The sequence begins 0, 2053, 4106, 1121.
    std::vector<double> values;
    std::vector<std::string> texts;
    std::vector<const char*> labels;
    // Random order, so that the list is sorted by the merge, not kept sorted.
    for (int i = 0; i < 5038; ++i) values.push_back((i * 2053) % 5038);
    for (int i = 0; i < 5038; ++i) texts.push_back(var + std::to_string(static_cast<int>(values[i])));
    // Pointers are taken only after texts is complete, because growing the vector would move the
    // strings.
    for (const std::string& t : texts) labels.push_back(t.c_str());
    if (fromSet) {
      // Reaching the limit with a list that starts from the variable's set.
      const char* names[] = {var};
      ASSERT_EQ(KOVASETVARNVALUELABELS(h, names, 1, values.data(), labels.data(), 5000), RC_OK);
      // The first of these calls loads the variable's 5000 pairs into a pending list, and the 38
      // calls together bring it to 5038.
      for (int i = 5000; i < 5038; ++i) ASSERT_EQ(KOVASETVARNVALUELABEL(h, var, values[i], labels[i]), RC_OK);
    } else {
      for (int i = 0; i < 5038; ++i) ASSERT_EQ(KOVASETVARNVALUELABEL(h, var, values[i], labels[i]), RC_OK) << i;
    }
    // One new value lies above all the held ones and the next below them, so the refusal does not
    // depend on where the pair would go.
    EXPECT_EQ(KOVASETVARNVALUELABEL(h, var, 5038, "one too many"), RC_OUT_OF_MEMORY);
    EXPECT_EQ(KOVASETVARNVALUELABEL(h, var, -1, "one too many"), RC_OUT_OF_MEMORY);
    ASSERT_NE(ctx().dict.pendingLabels, nullptr);
    EXPECT_EQ(effectiveNumLabels(var).size(), 5038u);
    EXPECT_EQ(KOVASETVARNVALUELABEL(h, var, 17, "new seventeen"), RC_OK);  // a held value: replaced
    EXPECT_EQ(KOVASETVARNVALUELABEL(h, var, -0.0, "minus zero"), RC_OK);   // equals 0: replaced
    // Merging directly makes the result visible to the queries and leaves no pending list for the
    // next round.
    EXPECT_EQ(kova::mergePendingLabels(ctx().dict), RC_OK);
    NumPairs got = numLabels(var);
    ASSERT_EQ(got.size(), 5038u);
    for (int i = 0; i < 5038; ++i) {
      EXPECT_EQ(got[i].first, i);
      const std::string want = i == 17 ? "new seventeen" : i == 0 ? "minus zero" : var + std::to_string(i);
      EXPECT_EQ(got[i].second, want);
    }
    // The comparison with 0 above holds for -0.0 too, so the sign bit is what shows that the
    // replacement stored the new value along with its label.
    EXPECT_TRUE(std::signbit(got[0].first));  // the value as last set
  }
  LabelScan scan = commitAndScan();
  // The label texts begin with the variable's name, so A and B have equal values but different
  // labels and do not share a set.
  ASSERT_EQ(scan.sets.size(), 2u);
  EXPECT_EQ(scan.sets[0].pairs.size(), 5038u);
}

TEST_F(Store, StringValueMustFitTheNarrowestListedVariable) {
  str("S2", 2);
  str("S8", 8);
  str("S9", 9);
  // Trailing blanks do not count towards the length, so this eight-character text fits a width of
  // 2, while "ABC" in the next call does not.
  EXPECT_EQ(KOVASETVARCVALUELABEL(h, "S2", "AB      ", "ab"), RC_OK);
  EXPECT_EQ(KOVASETVARCVALUELABEL(h, "S2", "ABC", "abc"), RC_STRING_TOO_LONG);
  EXPECT_EQ(KOVASETVARCVALUELABEL(h, "S8", "ABCDEFGH", "long"), RC_OK);
  EXPECT_EQ(KOVASETVARCVALUELABEL(h, "S8", "ABCDEFGHI", "too long"), RC_STRING_TOO_LONG);
  EXPECT_EQ(KOVASETVARCVALUELABEL(h, "S9", "A", "x"), RC_NEEDS_SHORT_STRING);
  EXPECT_EQ(KOVASETVARNVALUELABEL(h, "S2", 1, "x"), RC_NEEDS_NUMERIC);

  const char* both[] = {"S8", "S2"};
  const char* tooWide[] = {"Z", "ABC"};
  const char* fits[] = {"Z", "AB  "};
  const char* labels[] = {"zed", "ab"};
  // "ABC" fits S8 but not S2. One set serves both variables, so the narrowest width decides and
  // neither variable is changed.
  EXPECT_EQ(KOVASETVARCVALUELABELS(h, both, 2, tooWide, labels, 2), RC_STRING_TOO_LONG);
  EXPECT_EQ(strLabels("S2"), (StrPairs{{"AB", "ab"}}));
  EXPECT_EQ(strLabels("S8"), (StrPairs{{"ABCDEFGH", "long"}}));
  const char* s9[] = {"S9", "S2"};
  EXPECT_EQ(KOVASETVARCVALUELABELS(h, s9, 2, fits, labels, 2), RC_NEEDS_SHORT_STRING);

  ASSERT_EQ(KOVASETVARCVALUELABELS(h, both, 2, fits, labels, 2), RC_OK);
  // Both variables read the same set, and the query cuts each value to the width of the variable
  // asked for.
  EXPECT_EQ(strLabels("S2"), (StrPairs{{"AB", "ab"}, {"Z ", "zed"}}));
  EXPECT_EQ(strLabels("S8"), (StrPairs{{"AB      ", "ab"}, {"Z       ", "zed"}}));
  LabelScan scan = commitAndScan();
  // Replacing the labels of S2 and S8 left their old sets without members, so only the new shared
  // one is written.
  ASSERT_EQ(scan.sets.size(), 1u);
  EXPECT_EQ(scan.sets[0].pairs, (StrPairs{{"AB      ", "ab"}, {"Z       ", "zed"}}));
  EXPECT_EQ(scan.sets[0].members, (std::vector<std::int32_t>{2, 1}));
}

TEST_F(Store, StringValuesSortAsUnsignedBytes) {
  str("S", 1);
  const char* s[] = {"S"};
  // The byte E9 is 233 unsigned and sorts after "b" (98) and "A" (65). Compared as a signed char
  // it would be -23 and come first.
  const char* values[] = {"\xE9", "b", "A"};
  const char* labels[] = {"high", "b", "A"};
  ASSERT_EQ(KOVASETVARCVALUELABELS(h, s, 1, values, labels, 3), RC_OK);
  EXPECT_EQ(strLabels("S"), (StrPairs{{"A", "A"}, {"b", "b"}, {"\xE9", "high"}}));
}

TEST_F(Store, LabelsAreCutToSixtyCharacters) {
  num("A");
  const std::string sixty(60, 'x');
  const std::string sixtyOne = sixty + "y";
  EXPECT_EQ(KOVASETVARNVALUELABEL(h, "A", 1, sixty.c_str()), RC_OK);
  // The result is a warning and not a refusal: the pair is stored with the first sixty characters,
  // as the query below confirms.
  EXPECT_EQ(KOVASETVARNVALUELABEL(h, "A", 2, sixtyOne.c_str()), RC_W_VALUE_LABEL_TRUNCATED);
  num("B");
  const char* b[] = {"B"};
  const double values[] = {1, 2};
  const char* labels[] = {"short", sixtyOne.c_str()};
  // One cut label is enough to turn the result of the whole call into the warning, while the short
  // label is stored unchanged.
  EXPECT_EQ(KOVASETVARNVALUELABELS(h, b, 1, values, labels, 2), RC_W_VALUE_LABEL_TRUNCATED);
  EXPECT_EQ(numLabels("A"), (NumPairs{{1, sixty}, {2, sixty}}));
  EXPECT_EQ(numLabels("B"), (NumPairs{{1, "short"}, {2, sixty}}));
}

TEST_F(Store, SetterChecksAndModes) {
  num("A");
  str("S", 4);
  EXPECT_EQ(KOVASETVARNVALUELABEL(h, "", 1, "x"), RC_BAD_VAR_NAME);
  EXPECT_EQ(KOVASETVARNVALUELABEL(h, "TOOLONGNAME", 1, "x"), RC_BAD_VAR_NAME);
  EXPECT_EQ(KOVASETVARNVALUELABEL(h, "NONE", 1, "x"), RC_NO_SUCH_VARIABLE);
  EXPECT_EQ(KOVASETVARCVALUELABEL(h, "A", "x", "x"), RC_NEEDS_STRING);
  EXPECT_EQ(KOVASETVARNVALUELABEL(h, "S", 1, "x"), RC_NEEDS_NUMERIC);
  EXPECT_EQ(KOVASETVARNVALUELABEL(20, "A", 1, "x"), RC_BAD_HANDLE);
  // While S's list is pending, numeric calls for S are refused by the list.
  ASSERT_EQ(KOVASETVARCVALUELABEL(h, "S", "x", "x"), RC_OK);
  EXPECT_EQ(KOVASETVARNVALUELABEL(h, "s", 1, "x"), RC_NEEDS_NUMERIC);
  EXPECT_EQ(KOVASETVARCVALUELABEL(h, "S", "toolong", "x"), RC_STRING_TOO_LONG);

  // The state is set by hand to reach the checks without a real commit. The flag stays set through
  // the mode checks below, so those also show that the mode is tested before the committed state.
  ctx().committed = 1;
  EXPECT_EQ(KOVASETVARNVALUELABEL(h, "A", 1, "x"), RC_HEADER_COMMITTED);
  const char* a[] = {"A"};
  const double v[] = {1};
  const char* l[] = {"x"};
  EXPECT_EQ(KOVASETVARNVALUELABELS(h, a, 1, v, l, 1), RC_HEADER_COMMITTED);
  ctx().mode = kova::kModeRead;
  EXPECT_EQ(KOVASETVARNVALUELABEL(h, "A", 1, "x"), RC_NOT_WRITE_MODE);
  // A is numeric, so the mode error also shows that the mode is checked before the variable's
  // type.
  EXPECT_EQ(KOVASETVARCVALUELABELS(h, a, 1, l, l, 1), RC_NOT_WRITE_MODE);
  ctx().mode = kova::kModeAppend;
  EXPECT_EQ(KOVASETVARCVALUELABEL(h, "S", "x", "x"), RC_NOT_WRITE_MODE);
}

TEST_F(Store, MergeOfAListWhoseVariableIsGoneFailsAndKeepsTheList) {
  num("A");
  ASSERT_EQ(KOVASETVARNVALUELABEL(h, "A", 1, "one"), RC_OK);
  // Renaming the list in memory leaves it pointing at a variable that the dictionary does not
  // contain.
  std::strcpy(ctx().dict.pendingLabels->variableName, "GONE");
  EXPECT_EQ(kova::mergePendingLabels(ctx().dict), RC_LABEL_SETS_INCONSISTENT);
  EXPECT_NE(ctx().dict.pendingLabels, nullptr);
  // A is no longer the pending variable, so the setter tries to merge first and passes that error
  // on without storing the new pair.
  EXPECT_EQ(KOVASETVARNVALUELABEL(h, "A", 2, "two"), RC_LABEL_SETS_INCONSISTENT);
  // The list belongs to the dictionary and can no longer be merged, so it is freed here and the
  // pointer cleared to keep the dictionary from using it again.
  kova::releasePendingLabels(ctx().dict.pendingLabels);
  ctx().dict.pendingLabels = nullptr;
  // Merging with nothing pending is a warning and not an error.
  EXPECT_EQ(kova::mergePendingLabels(ctx().dict), RC_W_NO_VALUE_LABELS);
}

TEST_F(Store, CommitWithAnEmptyLabelFails) {
  num("A");
  // The setter accepts an empty label, so the failure first shows at the commit.
  ASSERT_EQ(KOVASETVARNVALUELABEL(h, "A", 1, ""), RC_OK);
  EXPECT_EQ(numLabels("A"), NumPairs{});  // still pending
  EXPECT_EQ(KOVACOMMITHEADER(h), RC_WRITE_FAILED);
  // The failed commit also gives up the handle, so its context can no longer be looked up.
  EXPECT_EQ(kova::contextAt(h), nullptr);
}

}  // namespace
}  // namespace kova_test

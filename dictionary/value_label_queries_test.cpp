// The value-label queries and the release of what they hand out.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/label_fixture.h"

namespace kova_test {
namespace {

using Queries = LabelFixture;

// Appends a set built by hand (as a file may hold it) to the context.
void addSet(kova::FileContext& ctx, std::int32_t typeClass, const NumPairs& pairs,
            std::initializer_list<std::int32_t> members) {
  // The set and its parts come from the library's own allocators because the dictionary takes it
  // over and releases it with the context.
  kova::ValueLabelSet* set = kova::create<kova::ValueLabelSet>();
  set->typeClass = typeClass;
  // Without pairs the set keeps the state create gave it, as a file with an empty set would leave
  // it.
  if (!pairs.empty()) {
    set->pairCount = static_cast<std::int32_t>(pairs.size());
    set->values = kova::allocArray<kova::LabelValue>(pairs.size());
    set->labels = kova::allocArray<char*>(pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      // Stores the double as its raw bytes, the form the numeric query reads back.
      std::memcpy(set->values[i].bytes, &pairs[i].first, 8);
      set->labels[i] = kova::copyText(pairs[i].second.c_str());
    }
  }
  // Points at the link to fill next, so the members keep the order of the list without a special
  // case for the first one.
  kova::LabelMember** tail = &set->members;
  for (std::int32_t m : members) {
    *tail = kova::create<kova::LabelMember>();
    (*tail)->slotIndex = m;
    tail = &(*tail)->next;
  }
  // Walks to the end of the list. The order of the addSet calls is thus the search order, on which
  // the test with two sets depends.
  kova::ValueLabelSet** link = &ctx.dict.labelSets;
  while (*link != nullptr) link = &(*link)->next;
  *link = set;
}

TEST_F(Queries, SingleValueResults) {
  num("A");
  num("B");
  num("C");
  const char* a[] = {"A"};
  const double values[] = {1, 2};
  const char* labels[] = {"one", "a twelve chr"};
  ASSERT_EQ(KOVASETVARNVALUELABELS(h, a, 1, values, labels, 2), RC_OK);

  char buf[61];
  // Fills the buffer with junk first, so that an empty text afterwards proves the query cleared
  // it.
  std::memset(buf, 'x', sizeof buf);
  // The name is given in lower case and still finds A.
  EXPECT_EQ(KOVAGETVARNVALUELABEL(h, "a", 1, buf), RC_OK);
  EXPECT_STREQ(buf, "one");
  std::memset(buf, 'x', sizeof buf);
  // A has labels, only not for 3. B below has none at all and gets the other warning.
  EXPECT_EQ(KOVAGETVARNVALUELABEL(h, "A", 3, buf), RC_W_NO_LABEL);
  EXPECT_STREQ(buf, "");
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(KOVAGETVARNVALUELABEL(h, "B", 1, buf), RC_W_NO_VALUE_LABELS);
  EXPECT_STREQ(buf, "");

  int16_t len = -1;
  // Five bytes hold four characters and the terminator, and the length reports what was copied,
  // not the 12 characters of the full label. The cut brings no warning.
  EXPECT_EQ(KOVAGETVARNVALUELABELLONG(h, "A", 2, buf, 5, &len), RC_OK);
  EXPECT_STREQ(buf, "a tw");
  EXPECT_EQ(len, 4);
  // A buffer of one byte has room for the terminator only; that counts as success with length 0.
  EXPECT_EQ(KOVAGETVARNVALUELABELLONG(h, "A", 2, buf, 1, &len), RC_OK);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(len, 0);

  // Failures still leave an empty text and a length of 0.
  std::memset(buf, 'x', sizeof buf);
  len = -1;
  EXPECT_EQ(KOVAGETVARNVALUELABELLONG(20, "A", 1, buf, 61, &len), RC_BAD_HANDLE);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(len, 0);
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(KOVAGETVARNVALUELABELLONG(h, "NOPE", 1, buf, 61, &len), RC_NO_SUCH_VARIABLE);
  EXPECT_STREQ(buf, "");
  // A name with a blank inside is malformed, which is reported differently from a valid name that
  // does not exist.
  EXPECT_EQ(KOVAGETVARNVALUELABEL(h, "A B", 1, buf), RC_BAD_VAR_NAME);
  EXPECT_EQ(KOVAGETVARCVALUELABEL(h, "A", "x", buf), RC_NEEDS_STRING);
  // The length output is optional and may be null.
  EXPECT_EQ(KOVAGETVARCVALUELABELLONG(h, "A", "x", buf, 61, nullptr), RC_NEEDS_STRING);
}

TEST_F(Queries, StringValuesAreNormalisedToTheWidth) {
  str("S", 3);
  str("L", 9);
  num("N");
  ASSERT_EQ(KOVASETVARCVALUELABEL(h, "S", "AB", "ab label"), RC_OK);
  ASSERT_EQ(KOVASETVARNVALUELABEL(h, "N", 1, "x"), RC_OK);  // merges S

  char buf[61];
  int16_t len = -1;
  // Trailing blanks do not count: "AB", "AB " and the longer form below are the same value at
  // width 3.
  EXPECT_EQ(KOVAGETVARCVALUELABELLONG(h, "S", "AB ", buf, 61, &len), RC_OK);
  EXPECT_STREQ(buf, "ab label");
  EXPECT_EQ(len, 8);
  EXPECT_EQ(KOVAGETVARCVALUELABEL(h, "S", "AB", buf), RC_OK);
  EXPECT_EQ(KOVAGETVARCVALUELABEL(h, "S", "AB     ", buf), RC_OK);
  // Unlike variable names, values are compared with their case.
  EXPECT_EQ(KOVAGETVARCVALUELABEL(h, "S", "ab", buf), RC_W_NO_LABEL);
  // Four characters that are not blank cannot fit width 3. This is an error, not a missing label.
  EXPECT_EQ(KOVAGETVARCVALUELABEL(h, "S", "ABCD", buf), RC_STRING_TOO_LONG);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(KOVAGETVARCVALUELABEL(h, "L", "AB", buf), RC_NEEDS_SHORT_STRING);
  EXPECT_EQ(KOVAGETVARNVALUELABEL(h, "S", 1, buf), RC_NEEDS_NUMERIC);

  EXPECT_EQ(strLabels("S"), (StrPairs{{"AB ", "ab label"}}));
  char** values = nullptr;
  char** labels = nullptr;
  int16_t count = -1;
  EXPECT_EQ(KOVAGETVARCVALUELABELS(h, "L", &values, &labels, &count), RC_NEEDS_SHORT_STRING);
  EXPECT_EQ(KOVAGETVARCVALUELABELS(h, "N", &values, &labels, &count), RC_NEEDS_STRING);
  EXPECT_EQ(values, nullptr);
  EXPECT_EQ(count, 0);
  // A pointer that is neither null nor valid shows that the query resets it, even when it refuses
  // the variable.
  double* nvalues = reinterpret_cast<double*>(1);
  EXPECT_EQ(KOVAGETVARNVALUELABELS(h, "S", &nvalues, &labels, &count), RC_NEEDS_NUMERIC);
  EXPECT_EQ(nvalues, nullptr);
}

// A caller may pass the outputs on to the matching free function after a failure, so stale values
// must not survive in them.
TEST_F(Queries, MultiPairQueriesClearTheirOutputsOnEveryFailure) {
  num("A");
  double* values = reinterpret_cast<double*>(1);
  char** labels = reinterpret_cast<char**>(1);
  int16_t count = 5;
  EXPECT_EQ(KOVAGETVARNVALUELABELS(-1, "A", &values, &labels, &count), RC_BAD_HANDLE);
  EXPECT_EQ(values, nullptr);
  EXPECT_EQ(labels, nullptr);
  EXPECT_EQ(count, 0);
  // Set again because the first call has already cleared it; otherwise the next check would prove
  // nothing.
  count = 5;
  EXPECT_EQ(KOVAGETVARNVALUELABELS(h, "A", &values, &labels, &count), RC_W_NO_VALUE_LABELS);
  EXPECT_EQ(count, 0);
  char** svalues = reinterpret_cast<char**>(1);
  EXPECT_EQ(KOVAGETVARCVALUELABELS(20, "A", &svalues, &labels, &count), RC_BAD_HANDLE);
  EXPECT_EQ(svalues, nullptr);
}

TEST_F(Queries, FreeRefusesInconsistentArguments) {
  // Two null pointers and a count of 0 are what a query returns for an empty set, so freeing them
  // must succeed.
  EXPECT_EQ(KOVAFREEVARNVALUELABELS(nullptr, nullptr, 0), RC_OK);
  EXPECT_EQ(KOVAFREEVARCVALUELABELS(nullptr, nullptr, 0), RC_OK);
  double d = 0;
  char* text = nullptr;
  // These pointers lead to local variables. The refusal has to come before anything is released,
  // or the call would free memory that is not on the heap.
  EXPECT_EQ(KOVAFREEVARNVALUELABELS(&d, &text, 0), RC_NOTHING_TO_FREE);
  EXPECT_EQ(KOVAFREEVARNVALUELABELS(nullptr, &text, 1), RC_NOTHING_TO_FREE);
  EXPECT_EQ(KOVAFREEVARNVALUELABELS(&d, nullptr, 1), RC_NOTHING_TO_FREE);
  EXPECT_EQ(KOVAFREEVARNVALUELABELS(&d, &text, -1), RC_NOTHING_TO_FREE);
  EXPECT_EQ(KOVAFREEVARCVALUELABELS(&text, nullptr, 2), RC_NOTHING_TO_FREE);
  EXPECT_EQ(KOVAFREEVARCVALUELABELS(nullptr, nullptr, 1), RC_NOTHING_TO_FREE);
}

TEST_F(Queries, VariableListedByTwoSets) {
  num("A");
  num("B");
  // Two sets list A (slot 1): the first lacks the value 2.
  addSet(ctx(), kova::kNumericClass, {{1, "first one"}, {3, "first three"}}, {2, 1});
  // Only A is in the second set; B stays with the first.
  addSet(ctx(), kova::kNumericClass, {{1, "second one"}, {2, "second two"}}, {1});
  char buf[61];
  // Both sets have a label for 1, and the earlier one in the list wins.
  EXPECT_EQ(KOVAGETVARNVALUELABEL(h, "A", 1, buf), RC_OK);
  EXPECT_STREQ(buf, "first one");
  // The first set has no pair for 2, so the search continues into the second.
  EXPECT_EQ(KOVAGETVARNVALUELABEL(h, "A", 2, buf), RC_OK);
  EXPECT_STREQ(buf, "second two");
  EXPECT_EQ(KOVAGETVARNVALUELABEL(h, "A", 4, buf), RC_W_NO_LABEL);
  // The query for all pairs does not merge sets: the label for 2, found above, is absent here.
  EXPECT_EQ(numLabels("A"), (NumPairs{{1, "first one"}, {3, "first three"}}));
  EXPECT_EQ(numLabels("B"), (NumPairs{{1, "first one"}, {3, "first three"}}));
}

TEST_F(Queries, SetWithoutPairsGivesNullArraysAndCountZero) {
  num("A");
  str("S", 4);
  addSet(ctx(), kova::kNumericClass, {}, {1});
  // A holds slot 1, so S has slot 2.
  addSet(ctx(), kova::kStringClass, {}, {2});
  double* values = reinterpret_cast<double*>(1);
  char** labels = reinterpret_cast<char**>(1);
  int16_t count = 5;
  // Being listed by a set is enough for RC_OK, even with nothing to return; a variable without a
  // set gets RC_W_NO_VALUE_LABELS.
  EXPECT_EQ(KOVAGETVARNVALUELABELS(h, "A", &values, &labels, &count), RC_OK);
  EXPECT_EQ(values, nullptr);
  EXPECT_EQ(labels, nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(KOVAFREEVARNVALUELABELS(values, labels, count), RC_OK);
  char** svalues = reinterpret_cast<char**>(1);
  count = 5;
  EXPECT_EQ(KOVAGETVARCVALUELABELS(h, "S", &svalues, &labels, &count), RC_OK);
  EXPECT_EQ(svalues, nullptr);
  EXPECT_EQ(count, 0);
  char buf[61];
  // The empty set still counts as having labels, so the warning concerns the value and not the
  // variable.
  EXPECT_EQ(KOVAGETVARNVALUELABEL(h, "A", 1, buf), RC_W_NO_LABEL);
  EXPECT_EQ(KOVAGETVARCVALUELABEL(h, "S", "x", buf), RC_W_NO_LABEL);
}

TEST_F(Queries, PendingLabelsAreInvisibleUntilMerged) {
  num("A");
  num("B");
  ASSERT_EQ(KOVASETVARNVALUELABEL(h, "A", 1, "one"), RC_OK);
  char buf[61];
  // The pair for A is still pending, and the query looks only into the sets.
  EXPECT_EQ(KOVAGETVARNVALUELABEL(h, "A", 1, buf), RC_W_NO_VALUE_LABELS);
  // Setting a label on another variable merges what was pending for A, which makes it visible
  // below.
  ASSERT_EQ(KOVASETVARNVALUELABEL(h, "B", 1, "uno"), RC_OK);
  EXPECT_EQ(KOVAGETVARNVALUELABEL(h, "A", 1, buf), RC_OK);
  EXPECT_STREQ(buf, "one");
  // Editing A again: the query keeps answering the old labels.
  ASSERT_EQ(KOVASETVARNVALUELABEL(h, "A", 1, "changed"), RC_OK);
  EXPECT_EQ(KOVAGETVARNVALUELABEL(h, "A", 1, buf), RC_OK);
  // The edit is pending again, so the merged set still holds the old text.
  EXPECT_STREQ(buf, "one");
}

}  // namespace
}  // namespace kova_test

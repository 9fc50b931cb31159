// Unordered values (NaN) in the value-label setters.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/label_fixture.h"

namespace kova_test {
namespace {

using NanLabels = LabelFixture;

// A repeated value must be caught even where sorting does not bring its two
// copies next to each other (a NaN; 0 and -0, which are equal as numbers but
// distinct values), and the call must leave the variable's labels alone.
TEST_F(NanLabels, RepeatedValueAwayFromItsTwinInAMultiPairCallIsRefused) {
  num("A");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const char* a[] = {"A"};
  const double old[] = {5};
  const char* oldLabels[] = {"five"};
  ASSERT_EQ(KOVASETVARNVALUELABELS(h, a, 1, old, oldLabels, 1), RC_OK);
  const double cases[][3] = {{nan, 1, nan}, {0.0, -0.0, 0.0}};
  const char* labels[] = {"x", "y", "z"};
  for (const auto& values : cases)
    EXPECT_EQ(KOVASETVARNVALUELABELS(h, a, 1, values, labels, 3), RC_LABEL_VALUE_REPEATED) << values[1];
  EXPECT_EQ(numLabels("A"), (NumPairs{{5, "five"}}));
  LabelScan scan = commitAndScan();
  ASSERT_EQ(scan.sets.size(), 1u);
  EXPECT_EQ(numPairsOf(scan.sets[0]), (NumPairs{{5, "five"}}));
}

// The single-pair setter keeps one pair per value also for a NaN, wherever
// the numbers around it put the walk through the list.
TEST_F(NanLabels, RepeatedNanInSinglePairCallsReplacesItsLabel) {
  num("A");
  num("B");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  ASSERT_EQ(KOVASETVARNVALUELABEL(h, "A", nan, "first"), RC_OK);
  ASSERT_EQ(KOVASETVARNVALUELABEL(h, "A", 0.5, "half"), RC_OK);
  ASSERT_EQ(KOVASETVARNVALUELABEL(h, "A", 0.1, "tenth"), RC_OK);
  ASSERT_EQ(KOVASETVARNVALUELABEL(h, "A", nan, "second"), RC_OK);
  ASSERT_EQ(KOVASETVARNVALUELABEL(h, "B", 1, "one"), RC_OK);  // merges A
  NumPairs got = numLabels("A");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], (NumPairs::value_type{0.1, "tenth"}));
  EXPECT_EQ(got[1], (NumPairs::value_type{0.5, "half"}));
  EXPECT_TRUE(std::isnan(got[2].first));
  EXPECT_EQ(got[2].second, "second");
}

// A NaN among the values of a multi-pair call does not stop the numbers from
// being sorted, so that a later single-pair call still finds their place.
TEST_F(NanLabels, NanInAMultiPairCallSortsAfterTheNumbers) {
  num("A");
  num("B");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const char* a[] = {"A"};
  const double values[] = {3, nan, 1};
  const char* labels[] = {"three", "nan", "one"};
  ASSERT_EQ(KOVASETVARNVALUELABELS(h, a, 1, values, labels, 3), RC_OK);
  ASSERT_EQ(KOVASETVARNVALUELABEL(h, "A", 1, "uno"), RC_OK);
  ASSERT_EQ(KOVASETVARNVALUELABEL(h, "B", 1, "one"), RC_OK);  // merges A
  NumPairs got = numLabels("A");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], (NumPairs::value_type{1, "uno"}));
  EXPECT_EQ(got[1], (NumPairs::value_type{3, "three"}));
  EXPECT_TRUE(std::isnan(got[2].first));
  EXPECT_EQ(got[2].second, "nan");
}

}  // namespace
}  // namespace kova_test

// Unordered values (NaN) in the value-label setters.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/label_fixture.h"

namespace kova_test {
namespace {

using NanLabels = LabelFixture;

// A NaN is smaller and greater than nothing, so sorting cannot bring two
// copies of it next to each other; the repeat must still be caught, and the
// call must leave the variable's labels as they were.
TEST_F(NanLabels, RepeatedNanInAMultiPairCallIsRefused) {
  num("A");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const char* a[] = {"A"};
  const double old[] = {5};
  const char* oldLabels[] = {"five"};
  ASSERT_EQ(KOVASETVARNVALUELABELS(h, a, 1, old, oldLabels, 1), RC_OK);
  const double values[] = {nan, 1, nan};
  const char* labels[] = {"x", "y", "z"};
  EXPECT_EQ(KOVASETVARNVALUELABELS(h, a, 1, values, labels, 3), RC_LABEL_VALUE_REPEATED);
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

}  // namespace
}  // namespace kova_test

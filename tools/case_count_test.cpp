#include "case_count.h"

#include <gtest/gtest.h>

namespace kova_tool {
namespace {

TEST(CaseCount, DisagreementAsFarAsTheExportShows) {
  struct Case {
    std::int32_t recorded;
    ExportExtent seen;
    const char* want;
  } cases[] = {
      // Read to the end from the first case: the count is exact.
      {5, {1, 5, true}, ""},
      {5, {1, 3, true}, "the header records 5 cases but the data hold 3"},
      {406, {1, 407, true}, "the header records 406 cases but the data hold 407"},
      {0, {1, 134131, true}, "the header records 0 cases but the data hold 134131"},
      {1, {1, 0, true}, "the header records 1 case but the data hold 0"},
      {0, {1, 0, true}, ""},
      // Read to the end from a later case.
      {10, {4, 7, true}, ""},
      {10, {4, 5, true}, "the header records 10 cases but the data hold 8"},
      {10, {4, 9, true}, "the header records 10 cases but the data hold 12"},
      // Nothing from a first case behind the end: only "fewer than first".
      {5, {5, 0, true}, "the header records 5 cases but the data end before case 5"},
      {5, {6, 0, true}, ""},
      {5, {9, 0, true}, ""},
      // Stopped by the limit: only "at least".
      {5, {1, 2, false}, ""},
      {5, {3, 3, false}, ""},
      {5, {3, 4, false}, "the header records 5 cases but the data hold at least 6"},
      {0, {1, 1, false}, "the header records 0 cases but the data hold at least 1"},
      {5, {7, 0, false}, ""},
      // Not recorded: nothing to disagree with.
      {-1, {1, 3, true}, ""},
      {-1, {1, 3, false}, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(countDisagreement(c.recorded, c.seen), c.want)
        << c.recorded << " recorded, first " << c.seen.first << ", " << c.seen.written << " written"
        << (c.seen.reachedEnd ? ", end reached" : "");
}

}  // namespace
}  // namespace kova_tool

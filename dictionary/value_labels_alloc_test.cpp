// Allocation failure at each allocation of the value-label setters, the
// merge and the queries: the status, the labels every variable has
// afterwards, and no leaked block.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "tests/label_fixture.h"

namespace kova_test {
namespace {

// One fresh write handle per attempt.
class Attempt {
 public:
  // The block count is taken before the handle is opened, so the destructor's comparison also
  // covers everything the open itself allocates.
  explicit Attempt(const std::string& path) : live0_(kova::seam::liveBlocks()) {
    ok_ = KOVAOPENWRITE(path.c_str(), &h) == RC_OK;
  }
  // Failure injection is switched off first, since a test body may return early with it still
  // armed. The context is released without a commit, and only if it still exists, because a call
  // may already have dropped it. The count is compared last, when nothing of the handle should
  // remain.
  ~Attempt() {
    kova::seam::resetAllocations();
    if (ok_ && kova::contextAt(h) != nullptr) kova::releaseContext(h);
    EXPECT_EQ(kova::seam::liveBlocks(), live0_) << "blocks leaked";
  }
  bool ok() const { return ok_; }
  kova::FileContext& ctx() { return *kova::contextAt(h); }

  // Labels of a numeric variable once merged (the pending list when it is
  // the variable's).
  NumPairs labels(const char* name) {
    // The queries see merged sets only, so a pending list for this variable is read directly.
    // Callers can then compare labels without knowing whether the setter under test got as far as
    // the merge.
    const kova::PendingValueLabels* p = ctx().dict.pendingLabels;
    NumPairs out;
    if (p != nullptr && std::strcmp(p->variableName, name) == 0) {
      for (std::int32_t i : kova_test::pendingOrder(*p)) {
        double d;
        // The pending list keeps a number as raw bytes, so it is copied out rather than read
        // through a cast pointer.
        std::memcpy(&d, p->values[i].bytes, 8);
        out.emplace_back(d, p->labels[i]);
      }
      return out;
    }
    double* values = nullptr;
    char** texts = nullptr;
    int16_t count = 0;
    int16_t rc = KOVAGETVARNVALUELABELS(h, name, &values, &texts, &count);
    // A variable without labels is an acceptable answer here: count stays 0, the copy loop and the
    // free are skipped, and the result is empty.
    EXPECT_TRUE(rc == RC_OK || rc == RC_W_NO_VALUE_LABELS) << rc;
    for (int16_t i = 0; i < count; ++i) out.emplace_back(values[i], texts[i]);
    if (count > 0) KOVAFREEVARNVALUELABELS(values, texts, count);
    return out;
  }
  StrPairs strLabels(const char* name) {
    const kova::PendingValueLabels* p = ctx().dict.pendingLabels;
    StrPairs out;
    if (p != nullptr && std::strcmp(p->variableName, name) == 0) {
      for (std::int32_t i : kova_test::pendingOrder(*p))
        out.emplace_back(reinterpret_cast<const char*>(p->values[i].bytes), p->labels[i]);
      return out;
    }
    char** values = nullptr;
    char** texts = nullptr;
    int16_t count = 0;
    int16_t rc = KOVAGETVARCVALUELABELS(h, name, &values, &texts, &count);
    EXPECT_TRUE(rc == RC_OK || rc == RC_W_NO_VALUE_LABELS) << rc;
    for (int16_t i = 0; i < count; ++i) {
      std::string v = values[i];
      // The query returns values at the variable's width, the pending list at eight characters.
      // Padding here makes both paths compare equal: "a   " from a width-4 variable becomes "a"
      // and seven blanks.
      v.resize(8, ' ');
      out.emplace_back(v, texts[i]);
    }
    if (count > 0) KOVAFREEVARCVALUELABELS(values, texts, count);
    return out;
  }

  int16_t h = -1;

 private:
  long live0_;
  bool ok_ = false;
};

// Runs setup, then call with the n-th allocation failing, for n = 1, 2, ...
// until the call succeeds; check sees the state after each failure (with
// allocations working again). Returns the number of failing points seen.
int failEachAllocation(const std::string& path, const std::function<void(Attempt&)>& setup,
                       const std::function<int16_t(Attempt&)>& call, int16_t success,
                       const std::function<void(Attempt&)>& checkFailed,
                       const std::function<void(Attempt&)>& checkSucceeded) {
  // A new Attempt is needed for every n, because a failed call may still have merged the pending
  // list. The bound of 1000 ends the loop for a call that keeps failing.
  for (int n = 1; n < 1000; ++n) {
    Attempt a(path);
    if (!a.ok()) {
      ADD_FAILURE() << "open failed";
      return n;
    }
    setup(a);
    // Armed after setup, so that n counts the allocations of the tested call and not those of its
    // preparation.
    kova::seam::failAllocation(n);
    int16_t rc = call(a);
    // The checks run queries that allocate, so injection must be off before either of them is
    // called.
    kova::seam::resetAllocations();
    // With four allocations in the call, n = 1 to 4 fail and n = 5 succeeds, which returns 4. A
    // call that reported success despite a failed allocation would end the loop early, which the
    // callers' expected counts detect.
    if (rc == success) {
      checkSucceeded(a);
      return n - 1;
    }
    EXPECT_EQ(rc, RC_OUT_OF_MEMORY) << "allocation " << n;
    SCOPED_TRACE("allocation " + std::to_string(n));
    checkFailed(a);
  }
  ADD_FAILURE() << "call never succeeded";
  return 0;
}

const NumPairs kShared{{1, "one"}, {2, "two"}};

// A and B share {1, 2}; B has a pending edit adding 3.
void sharedAndPending(Attempt& a) {
  ASSERT_EQ(KOVASETVARNAME(a.h, "A", 0), RC_OK);
  ASSERT_EQ(KOVASETVARNAME(a.h, "B", 0), RC_OK);
  ASSERT_EQ(KOVASETVARNAME(a.h, "C", 0), RC_OK);
  const char* ab[] = {"A", "B"};
  const double values[] = {1, 2};
  const char* labels[] = {"one", "two"};
  ASSERT_EQ(KOVASETVARNVALUELABELS(a.h, ab, 2, values, labels, 2), RC_OK);
  // This starts B's pending list from the shared pairs and adds the third. Until a merge, the set
  // {1, 2} still has A and B as members, and C has no labels at all.
  ASSERT_EQ(KOVASETVARNVALUELABEL(a.h, "B", 3, "three"), RC_OK);
}

class LabelAllocation : public ::testing::Test {
 protected:
  std::string path() const { return dir_.path("alloc.kov"); }

 private:
  TempDir dir_;
};

// Addressing A while B's list is pending makes the setter merge B first, then load A's two pairs
// into a new list and add the fourth value. A failure may fall before or after that merge, and B
// must read the same in both cases.
TEST_F(LabelAllocation, SingleNumericSetterOnALabelledVariable) {
  int points = failEachAllocation(
      path(), sharedAndPending, [](Attempt& a) { return KOVASETVARNVALUELABEL(a.h, "A", 4, "four"); }, RC_OK,
      [](Attempt& a) {
        EXPECT_EQ(a.labels("A"), kShared);
        EXPECT_EQ(a.labels("B"), (NumPairs{{1, "one"}, {2, "two"}, {3, "three"}}));
      },
      [](Attempt& a) {
        EXPECT_EQ(a.labels("A"), (NumPairs{{1, "one"}, {2, "two"}, {4, "four"}}));
        EXPECT_EQ(a.labels("B"), (NumPairs{{1, "one"}, {2, "two"}, {3, "three"}}));
      });
  // A lower bound shows that the failures reached past the first few allocations, into the merge
  // and the building of the list.
  EXPECT_GE(points, 8);  // merge (member, set, values, labels), list, two loaded pairs, label, node
}

TEST_F(LabelAllocation, SingleNumericSetterOnAVariableWithoutLabels) {
  int points = failEachAllocation(
      path(), sharedAndPending, [](Attempt& a) { return KOVASETVARNVALUELABEL(a.h, "C", 4, "four"); }, RC_OK,
      [](Attempt& a) {
        EXPECT_TRUE(a.labels("C").empty());
        // A list created in the failed call for a variable without labels
        // is not kept.
        const kova::PendingValueLabels* p = a.ctx().dict.pendingLabels;
        // Null means B's list was merged before the failure, and "B" means the merge itself failed
        // and kept its list. A list named "C" would be the leftover that must not exist.
        EXPECT_TRUE(p == nullptr || std::strcmp(p->variableName, "B") == 0);
        EXPECT_EQ(a.labels("B"), (NumPairs{{1, "one"}, {2, "two"}, {3, "three"}}));
      },
      [](Attempt& a) { EXPECT_EQ(a.labels("C"), (NumPairs{{4, "four"}})); });
  // The bound is lower than for A because C has no existing pairs to load into its new list.
  EXPECT_GE(points, 5);
}

TEST_F(LabelAllocation, SingleNumericSetterOnThePendingVariable) {
  // B already owns the pending list, so no merge is needed and the list is edited in place. The
  // value 0 belongs before all the present ones, and a failure must leave the three old pairs and
  // their order intact.
  failEachAllocation(
      path(), sharedAndPending, [](Attempt& a) { return KOVASETVARNVALUELABEL(a.h, "B", 0, "zero"); }, RC_OK,
      [](Attempt& a) { EXPECT_EQ(a.labels("B"), (NumPairs{{1, "one"}, {2, "two"}, {3, "three"}})); },
      [](Attempt& a) {
        EXPECT_EQ(a.labels("B"), (NumPairs{{0, "zero"}, {1, "one"}, {2, "two"}, {3, "three"}}));
      });
}

TEST_F(LabelAllocation, SingleStringSetter) {
  auto setup = [](Attempt& a) {
    ASSERT_EQ(KOVASETVARNAME(a.h, "S", 4), RC_OK);
    ASSERT_EQ(KOVASETVARNAME(a.h, "T", 4), RC_OK);
    const char* st[] = {"S", "T"};
    const char* values[] = {"a", "b"};
    const char* labels[] = {"la", "lb"};
    ASSERT_EQ(KOVASETVARCVALUELABELS(a.h, st, 2, values, labels, 2), RC_OK);
  };
  // Values are written eight characters wide because strLabels pads to that width, although S and
  // T are four wide.
  const StrPairs old{{"a       ", "la"}, {"b       ", "lb"}};
  failEachAllocation(
      path(), setup, [](Attempt& a) { return KOVASETVARCVALUELABEL(a.h, "T", "c", "lc"); }, RC_OK,
      [&](Attempt& a) {
        EXPECT_EQ(a.strLabels("S"), old);
        EXPECT_EQ(a.strLabels("T"), old);
      },
      [&](Attempt& a) {
        // S shared its set with T, so its unchanged labels show that T's edit worked on a copy.
        EXPECT_EQ(a.strLabels("S"), old);
        EXPECT_EQ(a.strLabels("T"), (StrPairs{{"a       ", "la"}, {"b       ", "lb"}, {"c       ", "lc"}}));
      });
}

TEST_F(LabelAllocation, MultiPairNumericSetter) {
  auto call = [](Attempt& a) {
    // The names cover the three starting states: A in a shared set, C without labels, and B with a
    // pending list. The values are given out of order, so the result also depends on sorting.
    const char* names[] = {"A", "C", "B"};
    const double values[] = {9, 1};
    const char* labels[] = {"nine", "uno"};
    return KOVASETVARNVALUELABELS(a.h, names, 3, values, labels, 2);
  };
  int points = failEachAllocation(
      path(), sharedAndPending, call, RC_OK,
      [](Attempt& a) {
        // Every variable keeps the labels it had before the call; B's
        // pending edit may have been merged meanwhile.
        EXPECT_EQ(a.labels("A"), kShared);
        EXPECT_EQ(a.labels("B"), (NumPairs{{1, "one"}, {2, "two"}, {3, "three"}}));
        EXPECT_TRUE(a.labels("C").empty());
      },
      [](Attempt& a) {
        for (const char* v : {"A", "B", "C"}) {
          EXPECT_EQ(a.labels(v), (NumPairs{{1, "uno"}, {9, "nine"}})) << v;
        }
        // Moving A and B to the new set empties both the old {1, 2} set and B's merged {1, 2, 3}
        // set, so one set is left.
        EXPECT_EQ(a.ctx().dict.labelSets->next, nullptr);  // B's merged set was left without members
      });
  EXPECT_GE(points, 10);
}

TEST_F(LabelAllocation, MultiPairStringSetter) {
  auto setup = [](Attempt& a) {
    ASSERT_EQ(KOVASETVARNAME(a.h, "S", 2), RC_OK);
    ASSERT_EQ(KOVASETVARNAME(a.h, "T", 8), RC_OK);
    ASSERT_EQ(KOVASETVARCVALUELABEL(a.h, "S", "x", "old"), RC_OK);
  };
  auto call = [](Attempt& a) {
    const char* names[] = {"T", "S"};
    const char* values[] = {"b", "a"};
    const char* labels[] = {"lb", "la"};
    return KOVASETVARCVALUELABELS(a.h, names, 2, values, labels, 2);
  };
  failEachAllocation(
      path(), setup, call, RC_OK,
      [](Attempt& a) {
        // S started with a pending list, which the failed call may or may not have merged.
        // strLabels gives the same eight-character value either way.
        EXPECT_EQ(a.strLabels("S"), (StrPairs{{"x       ", "old"}}));
        EXPECT_TRUE(a.strLabels("T").empty());
      },
      [](Attempt& a) {
        EXPECT_EQ(a.strLabels("S"), (StrPairs{{"a       ", "la"}, {"b       ", "lb"}}));
        EXPECT_EQ(a.strLabels("T"), (StrPairs{{"a       ", "la"}, {"b       ", "lb"}}));
      });
}

TEST_F(LabelAllocation, MergeKeepsThePendingList) {
  failEachAllocation(
      path(), sharedAndPending, [](Attempt& a) { return kova::mergePendingLabels(a.ctx().dict); }, RC_OK,
      [](Attempt& a) {
        // Checked first because labels would otherwise fall back to the query. A failed merge must
        // leave the list with the dictionary, so that the edit is not lost and the merge can be
        // tried again.
        ASSERT_NE(a.ctx().dict.pendingLabels, nullptr);
        EXPECT_EQ(a.labels("B"), (NumPairs{{1, "one"}, {2, "two"}, {3, "three"}}));
        EXPECT_EQ(a.labels("A"), kShared);
      },
      [](Attempt& a) {
        EXPECT_EQ(a.ctx().dict.pendingLabels, nullptr);
        EXPECT_EQ(a.labels("B"), (NumPairs{{1, "one"}, {2, "two"}, {3, "three"}}));
      });
}

TEST_F(LabelAllocation, MultiPairQueries) {
  auto setup = [](Attempt& a) {
    sharedAndPending(a);
    ASSERT_EQ(KOVASETVARNAME(a.h, "S", 3), RC_OK);
    const char* s[] = {"S"};
    const char* values[] = {"a", "b", "c"};
    const char* labels[] = {"la", "lb", "lc"};
    ASSERT_EQ(KOVASETVARCVALUELABELS(a.h, s, 1, values, labels, 3), RC_OK);
  };
  auto numeric = [](Attempt& a) {
    // The outputs start as non-null junk and the count as 7, so the failure branch proves that the
    // query itself cleared them.
    double* values = reinterpret_cast<double*>(1);
    char** labels = reinterpret_cast<char**>(1);
    int16_t count = 7;
    long live = kova::seam::liveBlocks();
    int16_t rc = KOVAGETVARNVALUELABELS(a.h, "A", &values, &labels, &count);
    if (rc == RC_OK) {
      EXPECT_EQ(count, 2);
      EXPECT_EQ(KOVAFREEVARNVALUELABELS(values, labels, count), RC_OK);
    } else {
      EXPECT_EQ(values, nullptr);
      EXPECT_EQ(labels, nullptr);
      EXPECT_EQ(count, 0);
    }
    EXPECT_EQ(kova::seam::liveBlocks(), live);
    return rc;
  };
  auto string = [](Attempt& a) {
    char** values = reinterpret_cast<char**>(1);
    char** labels = reinterpret_cast<char**>(1);
    int16_t count = 7;
    long live = kova::seam::liveBlocks();
    int16_t rc = KOVAGETVARCVALUELABELS(a.h, "S", &values, &labels, &count);
    if (rc == RC_OK) {
      EXPECT_EQ(count, 3);
      // The query pads to the variable's width of 3, not to the eight characters used inside the
      // pending list.
      EXPECT_STREQ(values[2], "c  ");
      EXPECT_EQ(KOVAFREEVARCVALUELABELS(values, labels, count), RC_OK);
    } else {
      EXPECT_EQ(values, nullptr);
      EXPECT_EQ(labels, nullptr);
      EXPECT_EQ(count, 0);
    }
    EXPECT_EQ(kova::seam::liveBlocks(), live);
    return rc;
  };
  // The two lambdas above check the outputs themselves, where the returned pointers are in reach,
  // so nothing is left for the callbacks.
  auto nothing = [](Attempt&) {};
  EXPECT_EQ(failEachAllocation(path(), setup, numeric, RC_OK, nothing, nothing), 4);  // 2 arrays, 2 labels
  EXPECT_EQ(failEachAllocation(path(), setup, string, RC_OK, nothing, nothing), 8);   // 2 arrays, 3 values, 3 labels
}

}  // namespace
}  // namespace kova_test

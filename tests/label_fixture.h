// Test fixture for the value-label tests: a file opened for writing, helpers
// to define variables, to read a variable's labels back through the queries
// and to commit the dictionary and decode the value-label records written.
#ifndef KOVA_TESTS_LABEL_FIXTURE_H
#define KOVA_TESTS_LABEL_FIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "dictionary/value_labels.h"
#include "dictionary/var_names.h"
#include "core/handle_table.h"
#include "kovaio16.h"
#include "platform/memory.h"
#include "tests/label_scan.h"
#include "tests/test_support.h"

namespace kova_test {

// The positions of a pending list's pairs in ascending value order, the
// order the merge gives them.
inline std::vector<std::int32_t> pendingOrder(const kova::PendingValueLabels& p) {
  std::vector<std::int32_t> order;
  for (std::int32_t i = 0; i < p.count; ++i) order.push_back(i);
  std::sort(order.begin(), order.end(), [&p](std::int32_t a, std::int32_t b) {
    return kova::compareLabelValues(p.values[a], p.values[b], p.typeClass) < 0;
  });
  return order;
}

using NumPairs = std::vector<std::pair<double, std::string>>;
using StrPairs = std::vector<std::pair<std::string, std::string>>;

class LabelFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    live0_ = kova::seam::liveBlocks();
    ASSERT_EQ(KOVAOPENWRITE(path().c_str(), &h), RC_OK);
  }
  void TearDown() override {
    kova::seam::resetAllocations();
    if (h >= 0 && kova::contextAt(h) != nullptr) kova::releaseContext(h);
    EXPECT_EQ(kova::seam::liveBlocks(), live0_) << "blocks leaked";
  }

  std::string path() const { return dir_.path("labels.kov"); }
  kova::FileContext& ctx() { return *kova::contextAt(h); }

  void num(const char* name) { ASSERT_EQ(KOVASETVARNAME(h, name, 0), RC_OK) << name; }
  void str(const char* name, int width) {
    ASSERT_EQ(KOVASETVARNAME(h, name, static_cast<int16_t>(width)), RC_OK) << name;
  }
  std::int32_t slot(const char* name) {
    kova::VarEntry* var = nullptr;
    EXPECT_EQ(kova::lookupVar(ctx().dict.vars, name, &var), RC_OK) << name;
    return var != nullptr ? var->slotIndex : -1;
  }

  // The pairs of a numeric variable as KOVAGETVARNVALUELABELS reports them
  // (empty when it has none).
  NumPairs numLabels(const char* name) {
    double* values = nullptr;
    char** labels = nullptr;
    int16_t count = -1;
    int16_t rc = KOVAGETVARNVALUELABELS(h, name, &values, &labels, &count);
    NumPairs out;
    if (rc == RC_W_NO_VALUE_LABELS) {
      EXPECT_EQ(count, 0);
      EXPECT_EQ(values, nullptr);
      return out;
    }
    EXPECT_EQ(rc, RC_OK) << name;
    for (int16_t i = 0; i < count; ++i) out.emplace_back(values[i], labels[i]);
    if (count > 0) {
      EXPECT_EQ(KOVAFREEVARNVALUELABELS(values, labels, count), RC_OK);
    }
    return out;
  }
  StrPairs strLabels(const char* name) {
    char** values = nullptr;
    char** labels = nullptr;
    int16_t count = -1;
    int16_t rc = KOVAGETVARCVALUELABELS(h, name, &values, &labels, &count);
    StrPairs out;
    if (rc == RC_W_NO_VALUE_LABELS) {
      EXPECT_EQ(count, 0);
      return out;
    }
    EXPECT_EQ(rc, RC_OK) << name;
    for (int16_t i = 0; i < count; ++i) out.emplace_back(values[i], labels[i]);
    if (count > 0) {
      EXPECT_EQ(KOVAFREEVARCVALUELABELS(values, labels, count), RC_OK);
    }
    return out;
  }

  // The labels a numeric variable will have once merged: the pending list
  // when it is the variable's, else what the queries report.
  NumPairs effectiveNumLabels(const char* name) {
    const kova::PendingValueLabels* p = ctx().dict.pendingLabels;
    if (p != nullptr && std::strcmp(p->variableName, name) == 0) {
      NumPairs out;
      for (std::int32_t i : kova_test::pendingOrder(*p)) {
        double d;
        std::memcpy(&d, p->values[i].bytes, 8);
        out.emplace_back(d, p->labels[i]);
      }
      return out;
    }
    return numLabels(name);
  }

  // Commits the dictionary, closes the file and decodes its label records.
  LabelScan commitAndScan() {
    EXPECT_EQ(KOVACOMMITHEADER(h), RC_OK);
    EXPECT_EQ(KOVACLOSEWRITE(h), RC_OK);
    Bytes bytes = readFile(path());
    LabelScan scan = scanLabelRecords(bytes, skipHeaderAndVariables(bytes));
    EXPECT_TRUE(scan.ok) << scan.error;
    EXPECT_EQ(scan.nextType, 7) << "label records not followed by record 7/3";
    return scan;
  }

  int16_t h = -1;

 private:
  TempDir dir_;
  long live0_ = 0;
};

// Pairs of a scanned numeric set as (value, label).
inline NumPairs numPairsOf(const ScannedSet& set) {
  NumPairs out;
  for (std::size_t i = 0; i < set.pairs.size(); ++i) out.emplace_back(set.number(i), set.pairs[i].second);
  return out;
}

}  // namespace kova_test

#endif

// Test fixture shared by the dictionary tests: a write handle on a file in a
// temporary directory, discarded when the test ends whether or not it was
// committed, and the live-block count taken before the handle was opened.
#ifndef KOVA_DICTIONARY_DICTIONARY_FIXTURE_H
#define KOVA_DICTIONARY_DICTIONARY_FIXTURE_H

#include <gtest/gtest.h>

#include "core/handle_table.h"
#include "kovaio16.h"
#include "platform/memory.h"
#include "tests/test_support.h"

namespace kova_test {

class WriteHandleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kova::seam::resetAllocations();
    baseline_ = kova::seam::liveBlocks();
    ASSERT_EQ(KOVAOPENWRITE(dir_.path("t.kov").c_str(), &h_), RC_OK);
  }
  void TearDown() override {
    kova::seam::resetAllocations();
    close();
    EXPECT_EQ(kova::seam::liveBlocks(), baseline_) << "blocks leaked";
  }
  // Releases the handle without finishing the file.
  void close() {
    if (h_ >= 0 && kova::contextAt(h_) != nullptr) kova::discardFile(*kova::contextAt(h_));
    h_ = -1;
  }
  kova::FileContext& ctx() { return *kova::contextAt(h_); }

  TempDir dir_;
  std::int16_t h_ = -1;
  long baseline_ = 0;
};

}  // namespace kova_test

#endif

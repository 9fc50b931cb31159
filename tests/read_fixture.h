// Fixture for the reading tests: files written into a temporary directory,
// every handle closed at the end, and no block left behind.
#ifndef KOVA_TESTS_READ_FIXTURE_H
#define KOVA_TESTS_READ_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/handle_table.h"
#include "kovaio16.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "tests/handle_support.h"
#include "tests/sysfile_builder.h"
#include "tests/test_support.h"

namespace kova_test {

class ReadFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kova::seam::resetAllocations();
    kova::seam::failFileOp(0);
    baseline_ = kova::seam::liveBlocks();
  }
  void TearDown() override {
    kova::seam::resetAllocations();
    kova::seam::failFileOp(0);
    for (int16_t h = 0; h < kova::kMaxHandles; ++h) forceClose(h);
    EXPECT_EQ(kova::seam::liveBlocks(), baseline_) << "blocks leaked";
  }

  std::string put(const Bytes& bytes) {
    std::string p = dir_.path("f" + std::to_string(files_++) + ".kov");
    writeFile(p, bytes);
    return p;
  }
  kova::FileContext& ctx(int16_t h) { return *kova::contextAt(h); }

  // Opens for reading; fails the test unless RC_OK.
  int16_t openRead(const std::string& path) {
    int16_t h = -1;
    int16_t rc = KOVAOPENREAD(path.c_str(), &h);
    EXPECT_EQ(rc, RC_OK);
    return rc == RC_OK ? h : -1;
  }

  // Reads the next case into a vector of slots; the status goes to *rc.
  std::vector<std::uint64_t> readCase(int16_t h, int16_t* rc) {
    std::vector<std::uint64_t> slots(kova::contextAt(h)->dict.caseSize);
    *rc = KOVAWHOLECASEIN(h, slots.data());
    return slots;
  }

  TempDir dir_;
  int files_ = 0;
  long baseline_ = 0;
};

// Bits of eight characters of text, as they sit in a slot.
inline std::uint64_t textBits(const std::string& s) {
  char c[8];
  for (int i = 0; i < 8; ++i) c[i] = i < static_cast<int>(s.size()) ? s[static_cast<std::size_t>(i)] : ' ';
  std::uint64_t u;
  std::memcpy(&u, c, 8);
  return u;
}

}  // namespace kova_test

#endif

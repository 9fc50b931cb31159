// Replays the inputs kept under fuzz/regressions/ (faults the fuzz targets
// found, and inputs that exposed gaps in the targets' own checks) through
// the same read and append exercises the fuzz targets run.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tests/handle_support.h"
#include "tests/test_support.h"

namespace {

std::vector<std::string> regressionInputs() {
  std::vector<std::string> out;
  std::string dir = std::string(KOVA_SOURCE_DIR) + "/fuzz/regressions";
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') out.push_back(dir + "/" + e->d_name);
    closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(FuzzRegressions, EveryKeptInputReadsAndAppendsWithinItsPromises) {
  kova_test::CloseAllOnExit guard;
  std::vector<std::string> inputs = regressionInputs();
  ASSERT_FALSE(inputs.empty());
  for (const std::string& in : inputs) {
    kova_test::Bytes bytes = kova_test::readFile(in);
    std::string path = kova_fuzz::workDir() + "/replay.kov";
    ASSERT_TRUE(kova_fuzz::writeInput(path, bytes.data(), bytes.size()));
    EXPECT_TRUE(kova_fuzz::exerciseRead(path)) << in;
    ASSERT_TRUE(kova_fuzz::writeInput(path, bytes.data(), bytes.size()));
    EXPECT_TRUE(kova_fuzz::exerciseAppend(path)) << in;
    std::remove(path.c_str());
  }
}

}  // namespace

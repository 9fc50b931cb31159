// Test helpers of the extension records: a private temporary directory for
// spool files, a count of the spool files in it, and file contexts built by
// hand around a stream the test opens itself.
#ifndef KOVA_EXTENSIONS_EXT_TEST_UTIL_H
#define KOVA_EXTENSIONS_EXT_TEST_UTIL_H

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/file_context.h"
#include "core/handle_table.h"
#include "kovaio16.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "tests/test_support.h"

namespace kova_test {

// Points TMPDIR at a directory of its own for the lifetime of the object, so
// spool files can be counted, and restores the old value afterwards. Also
// records the live block count, and switches the seams off again at the end.
class SpoolDirFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TMPDIR");
    hadTmpdir_ = old != nullptr;
    if (hadTmpdir_) oldTmpdir_ = old;
    spoolDir_ = temp_.path("spool");
    ASSERT_EQ(::mkdir(spoolDir_.c_str(), 0700), 0);
    ::setenv("TMPDIR", spoolDir_.c_str(), 1);
    liveAtStart_ = kova::seam::liveBlocks();
  }
  void TearDown() override {
    kova::seam::failAllocation(0);
    kova::seam::failFileOp(0);
    if (hadTmpdir_)
      ::setenv("TMPDIR", oldTmpdir_.c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }

  // Names of the spool files ("kov...") in the private directory.
  std::vector<std::string> spoolFiles() const {
    std::vector<std::string> names;
    DIR* d = ::opendir(spoolDir_.c_str());
    if (d == nullptr) return names;
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n.compare(0, 3, "kov") == 0) names.push_back(spoolDir_ + "/" + n);
    }
    ::closedir(d);
    return names;
  }

  long leakedBlocks() const { return kova::seam::liveBlocks() - liveAtStart_; }

  std::string path(const std::string& name) const { return temp_.path(name); }

  TempDir temp_;
  std::string spoolDir_;

 private:
  bool hadTmpdir_ = false;
  std::string oldTmpdir_;
  long liveAtStart_ = 0;
};

// Permission bits of a file.
inline unsigned fileMode(const std::string& name) {
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) return 0;
  return static_cast<unsigned>(st.st_mode & 07777);
}

// Releases a write handle that was never committed (no exported function can
// close it) with everything it owns.
inline void dropHandle(std::int16_t handle) {
  kova::FileContext* ctx = kova::contextAt(handle);
  if (ctx != nullptr) kova::discardFile(*ctx);
}

// Bytes 0, 1, 2, ... (mod 251, so block boundaries do not line up with the
// pattern) of length n, starting at seed.
inline Bytes pattern(std::size_t n, unsigned seed = 0) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>((i + seed) % 251);
  return b;
}

}  // namespace kova_test

#endif

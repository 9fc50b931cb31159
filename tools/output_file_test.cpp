#include "output_file.h"

#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "tool_test_support.h"

namespace kova_tool {
namespace {

using kova_tool_test::TempDir;

int entries(const std::string& dir) {
  int n = 0;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = readdir(d))
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ++n;
  closedir(d);
  return n;
}

std::string content(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(OutputFile, AppearsOnlyOnCommit) {
  TempDir t;
  std::string final = t.write("out.sys", "old");
  {
    OutputFile out;
    ASSERT_TRUE(out.create(final)) << out.error();
    EXPECT_EQ(out.temporaryPath().rfind(t.dir() + "/", 0), 0u);
    EXPECT_NE(out.temporaryPath(), final);
    std::ofstream(out.temporaryPath()) << "new";
    EXPECT_EQ(content(final), "old");
    ASSERT_TRUE(out.commit()) << out.error();
  }
  EXPECT_EQ(content(final), "new");
  EXPECT_EQ(entries(t.dir()), 1);
}

TEST(OutputFile, NothingLeftWithoutCommit) {
  TempDir t;
  {
    OutputFile out;
    ASSERT_TRUE(out.create(t.path("out.sys")));
    std::ofstream(out.temporaryPath()) << "half";
  }
  EXPECT_EQ(entries(t.dir()), 0);
}

TEST(OutputFile, GetsTheModeOfAnOrdinaryNewFile) {
  TempDir t;
  mode_t old = umask(022);
  OutputFile out;
  ASSERT_TRUE(out.create(t.path("out.sys")));
  ASSERT_TRUE(out.commit());
  umask(old);
  struct stat st;
  ASSERT_EQ(stat(t.path("out.sys").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(OutputFile, UnwritablePlacesFail) {
  TempDir t;
  OutputFile a;
  EXPECT_FALSE(a.create(t.path("no/such/dir/out.sys")));
  EXPECT_NE(a.error(), "");
  OutputFile b;
  EXPECT_FALSE(b.create(t.dir() + "/"));
  // A directory in the way of the rename: the temporary file goes too.
  mkdir(t.path("taken").c_str(), 0755);
  mkdir(t.path("taken/inner").c_str(), 0755);
  OutputFile c;
  ASSERT_TRUE(c.create(t.path("taken")));
  EXPECT_FALSE(c.commit());
  EXPECT_EQ(entries(t.dir()), 1);
}

}  // namespace
}  // namespace kova_tool

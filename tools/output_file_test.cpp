/*
 * Runs OutputFile against real temporary directories, checking file contents, modes and the number
 * of directory entries left behind. The parameterized tests go through create, write and commit
 * once with an unnamed file and once with a temporary name, and expect the same outcome from both.
 * The last test forks children that die by a signal, because only the named way depends on a
 * handler to clean up.
 */
#include "output_file.h"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

#include <fstream>

#include "tool_test_support.h"

namespace kova_tool {
namespace {

using kova_tool_test::TempDir;

// Hidden names count too, which matters because temporary names begin with a dot.
int entries(const std::string& dir) {
  int n = 0;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = readdir(d))
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ++n;
  closedir(d);
  return n;
}

// A file that cannot be opened reads as "", so comparing with the expected text also shows that
// the file exists.
std::string content(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Both ways of making the file: unnamed (where the file system allows it)
// and under a temporary name.
class OutputFileBothWays : public ::testing::TestWithParam<bool> {
 protected:
  bool allowUnnamed() const { return GetParam(); }
};

TEST_P(OutputFileBothWays, AppearsOnlyOnCommit) {
  TempDir t;
  std::string final = t.write("out.sys", "old");
  {
    OutputFile out(allowUnnamed());
    ASSERT_TRUE(out.create(final)) << out.error();
    // The unnamed run needs a temporary directory whose file system supports O_TMPFILE, and a
    // mounted /proc; otherwise create() falls back to a name and this fails.
    EXPECT_EQ(out.unnamed(), allowUnnamed());
    EXPECT_NE(out.writePath(), final);
    // The stream is a temporary object, closed at the end of the statement, so the text is in the
    // file before commit().
    std::ofstream(out.writePath()) << "new";
    EXPECT_EQ(content(final), "old");
    // Nothing new in the directory but a temporary name, if any.
    EXPECT_EQ(entries(t.dir()), allowUnnamed() ? 1 : 2);
    ASSERT_TRUE(out.commit()) << out.error();
  }
  // The destructor has run by now and must have left the committed file alone.
  EXPECT_EQ(content(final), "new");
  EXPECT_EQ(entries(t.dir()), 1);
}

TEST_P(OutputFileBothWays, NothingLeftWithoutCommit) {
  TempDir t;
  {
    OutputFile out(allowUnnamed());
    ASSERT_TRUE(out.create(t.path("out.sys")));
    std::ofstream(out.writePath()) << "half";
  }
  // The destructor discarded the file: a named one is unlinked, an unnamed one vanishes when its
  // last descriptor closes.
  EXPECT_EQ(entries(t.dir()), 0);
}

TEST_P(OutputFileBothWays, GetsTheModeOfAnOrdinaryNewFileOrOfTheFileItReplaces) {
  TempDir t;
  // A known umask makes the result predictable: 0666 without 022 is 0644. It has to stay until
  // after commit(), which is when the mask is read.
  mode_t old = umask(022);
  OutputFile out(allowUnnamed());
  ASSERT_TRUE(out.create(t.path("out.sys")));
  ASSERT_TRUE(out.commit());
  umask(old);
  struct stat st;
  ASSERT_EQ(stat(t.path("out.sys").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // Both ways create the new file with 0600, so 0640 and 0604 show that the mode really is copied
  // from the old file.
  for (mode_t mode : {0600, 0640, 0604}) {
    ASSERT_EQ(chmod(t.path("out.sys").c_str(), mode), 0);
    OutputFile again(allowUnnamed());
    ASSERT_TRUE(again.create(t.path("out.sys"))) << again.error();
    ASSERT_TRUE(again.commit()) << again.error();
    ASSERT_EQ(stat(t.path("out.sys").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
  }
}

TEST_P(OutputFileBothWays, TheLongestFinalNamesWork) {
  TempDir t;
  // 255 bytes is the longest name common Linux file systems take. A temporary name built by adding
  // to it would not fit.
  std::string final = t.path(std::string(255, 'n'));
  OutputFile out(allowUnnamed());
  ASSERT_TRUE(out.create(final)) << out.error();
  std::ofstream(out.writePath()) << "new";
  ASSERT_TRUE(out.commit()) << out.error();
  EXPECT_EQ(content(final), "new");
  EXPECT_EQ(entries(t.dir()), 1);
}

// The final file is held under the library's sharing rule from create() to
// commit(): refused while another open holds it, and kept from new writers
// meanwhile.
TEST_P(OutputFileBothWays, HoldsTheFileItReplaces) {
  TempDir t;
  std::string final = t.write("out.sys", "old");
  // A mere reader blocks the replacement just as a writer does.
  for (kova::File::Access access : {kova::File::Access::Update, kova::File::Access::Read}) {
    kova::File other;
    ASSERT_TRUE(other.open(final.c_str(), access));
    OutputFile out(allowUnnamed());
    EXPECT_FALSE(out.create(final));
    EXPECT_TRUE(out.inUse());
    EXPECT_EQ(out.error(), kOutputInUse);
  }
  // The refusal comes before any new file is made, so only the old one is there.
  EXPECT_EQ(entries(t.dir()), 1);
  OutputFile out(allowUnnamed());
  ASSERT_TRUE(out.create(final)) << out.error();
  kova::File writer;
  EXPECT_FALSE(writer.open(final.c_str(), kova::File::Access::Update));
  std::ofstream(out.writePath()) << "new";
  ASSERT_TRUE(out.commit()) << out.error();
  EXPECT_TRUE(writer.open(final.c_str(), kova::File::Access::Update)) << "let go after the rename";
  EXPECT_EQ(content(final), "new");
}

TEST_P(OutputFileBothWays, UnwritablePlacesFail) {
  TempDir t;
  OutputFile a(allowUnnamed());
  // A missing final file is no error in itself; it is making the new file in the missing directory
  // that fails.
  EXPECT_FALSE(a.create(t.path("no/such/dir/out.sys")));
  EXPECT_NE(a.error(), "");
  OutputFile b(allowUnnamed());
  EXPECT_FALSE(b.create(t.dir() + "/"));
  // A directory in the way of the rename: the temporary file goes too.
  mkdir(t.path("taken").c_str(), 0755);
  mkdir(t.path("taken/inner").c_str(), 0755);
  OutputFile c(allowUnnamed());
  // create() takes no hold of anything but a regular file, so the directory is only noticed at
  // commit().
  ASSERT_TRUE(c.create(t.path("taken")));
  EXPECT_FALSE(c.commit());
  EXPECT_EQ(c.error().rfind("cannot put the file in place: ", 0), 0u) << c.error();
  // Only "taken" remains; entries does not look inside it.
  EXPECT_EQ(entries(t.dir()), 1);
}

INSTANTIATE_TEST_SUITE_P(Ways, OutputFileBothWays, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Unnamed" : "Named"; });

// A named temporary file is removed by every catchable signal that ends the
// process, not only the interrupts.
TEST(OutputFile, NamedTemporaryGoesWithAnyEndingSignal) {
  for (int sig : {SIGQUIT, SIGTERM, SIGUSR2, SIGPIPE, SIGXCPU, SIGABRT, SIGRTMIN + 3}) {
    SCOPED_TRACE(sig);
    TempDir t;
    // The signal has to end a process, so a child takes it and the parent looks at what is left.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      struct rlimit none = {0, 0};
      // No core file is wanted from signals such as SIGQUIT and SIGABRT.
      setrlimit(RLIMIT_CORE, &none);
      // Handlers are installed only where the default action is in force, so an inherited setting
      // is reset first.
      signal(sig, SIG_DFL);
      removeTemporaryOnSignals();
      OutputFile out(false);
      // The one entry proves that a temporary name exists to be removed. _exit runs no
      // destructors, so the child does not clean up the directory the parent still uses.
      if (!out.create(t.path("out.sys")) || entries(t.dir()) != 1) _exit(3);
      // The handler unlinks the file, restores the default action and raises the signal again, so
      // the child still dies by sig and not by a normal exit.
      raise(sig);
      _exit(4);
    }
    int ws = 0;
    waitpid(pid, &ws, 0);
    ASSERT_TRUE(WIFSIGNALED(ws)) << "exit " << WEXITSTATUS(ws);
    EXPECT_EQ(WTERMSIG(ws), sig);
    // The child's OutputFile was never destroyed, so the handler must have removed the file.
    EXPECT_EQ(entries(t.dir()), 0);
  }
}

}  // namespace
}  // namespace kova_tool

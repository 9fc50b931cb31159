// Running a piece of a test in a second process, to show what another
// process sees of files held open here (and the reverse).
#ifndef KOVA_TESTS_FORK_SUPPORT_H
#define KOVA_TESTS_FORK_SUPPORT_H

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace kova_test {

// Runs body in a child process and returns its result (0..255), or -1 when
// the child could not be started or did not end normally.
inline int inChild(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) _exit(body() & 0xFF);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A child process that runs setup (its result is reported back), then holds
// on -- with whatever setup opened -- until release() or destruction.
class HoldingChild {
 public:
  explicit HoldingChild(const std::function<int()>& setup) {
    int up[2], down[2];
    if (pipe(up) != 0) return;
    if (pipe(down) != 0) {
      close(up[0]);
      close(up[1]);
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      close(up[0]);
      close(down[1]);
      unsigned char rc = static_cast<unsigned char>(setup() & 0xFF);
      if (write(up[1], &rc, 1) != 1) _exit(99);
      char c;
      while (read(down[0], &c, 1) < 0) {
      }
      _exit(0);
    }
    close(up[1]);
    close(down[0]);
    toChild_ = down[1];
    if (pid_ < 0) {
      close(up[0]);
      return;
    }
    unsigned char rc = 0;
    if (read(up[0], &rc, 1) == 1) setupResult_ = rc;
    close(up[0]);
  }
  ~HoldingChild() { release(); }
  HoldingChild(const HoldingChild&) = delete;
  HoldingChild& operator=(const HoldingChild&) = delete;

  // setup's result, or -1 when the child never reported.
  int setupResult() const { return setupResult_; }

  // Lets the child end and waits for it.
  void release() {
    if (toChild_ >= 0) {
      close(toChild_);  // the child's read returns 0
      toChild_ = -1;
    }
    if (pid_ > 0) {
      int status;
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
  }

 private:
  pid_t pid_ = -1;
  int toChild_ = -1;
  int setupResult_ = -1;
};

}  // namespace kova_test

#endif

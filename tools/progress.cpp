/*
 * Rewrites one counter line in place on standard error, limited by elapsed time, and erases it
 * through finish, which the destructor also calls.
 */
#include "progress.h"

#include <unistd.h>

#include <cstdio>

namespace kova_tool {

Progress::Progress(std::string what, long total)
    : what_(std::move(what)), total_(total), last_(std::chrono::steady_clock::now()) {
  enabled_ = isatty(STDERR_FILENO) == 1 && (total < 0 || total > kProgressThreshold);
}

Progress::~Progress() { finish(); }

void Progress::draw(long done) {
  auto now = std::chrono::steady_clock::now();
  // The first draw never waits, since shown_ is still false.
  if (shown_ && now - last_ < std::chrono::milliseconds(200)) return;
  last_ = now;
  if (total_ > 0)
    std::fprintf(stderr, "\r%s: %ld of %ld rows (%ld%%)", what_.c_str(), done, total_,
                 done * 100 / total_);
  else
    std::fprintf(stderr, "\r%s: %ld rows", what_.c_str(), done);
  std::fflush(stderr);
  shown_ = true;
}

void Progress::finish() {
  if (!shown_) return;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  // Makes a second call, such as the destructor's after an explicit finish, do nothing.
  shown_ = false;
}

}  // namespace kova_tool

// A progress line on standard error for long work, shown only when standard
// error is a terminal.
#ifndef KOVA_TOOLS_PROGRESS_H
#define KOVA_TOOLS_PROGRESS_H

#include <chrono>
#include <string>

namespace kova_tool {

// Work of more rows than this shows progress.
constexpr long kProgressThreshold = 5000;

class Progress {
 public:
  // what names the work ("importing"); total is the number of rows expected,
  // or -1 when unknown. Shows nothing unless standard error is a terminal
  // and the work is long: total above kProgressThreshold, or, when unknown,
  // from the row after kProgressThreshold on.
  Progress(std::string what, long total);
  // Clears the line.
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Reports that done rows are finished; redraws at most a few times a second.
  void update(long done) {
    if (enabled_ && (done & 255) == 0 && (total_ > kProgressThreshold || done > kProgressThreshold))
      draw(done);
  }

  // Removes the line from the terminal.
  void finish();

 private:
  void draw(long done);

  std::string what_;
  long total_;
  bool enabled_ = false;
  bool shown_ = false;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace kova_tool

#endif

// How the commands report what went wrong: a Failure carries the one-line
// message and the exit status; main prints it and exits.
#ifndef KOVA_TOOLS_FAILURE_H
#define KOVA_TOOLS_FAILURE_H

#include <string>

namespace kova_tool {

// Exit statuses.
constexpr int kExitUsage = 1;  // the command line is wrong
constexpr int kExitFile = 2;   // a file cannot be read or written
// "cases" wrote every case the data hold (within --first and --limit), but
// the number of cases the file records disagrees with them.
constexpr int kExitCountMismatch = 3;

struct Failure {
  int exitStatus;
  std::string message;
};

// "path: what" with the file exit status.
[[noreturn]] inline void failFile(const std::string& path, const std::string& what) {
  throw Failure{kExitFile, path + ": " + what};
}

[[noreturn]] inline void failUsage(const std::string& what) { throw Failure{kExitUsage, what}; }

}  // namespace kova_tool

#endif

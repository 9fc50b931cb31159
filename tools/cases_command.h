// "kova cases": the cases of a system file as CSV or tab-separated text.
#ifndef KOVA_TOOLS_CASES_COMMAND_H
#define KOVA_TOOLS_CASES_COMMAND_H

#include <string>

namespace kova_tool {

struct CasesOptions {
  std::string path;
  long first = 1;    // 1-based number of the first case written
  long limit = -1;   // at most this many cases; -1 for all
  bool labels = false;
  bool tsv = false;
  std::string encoding;  // overrides the file's; empty: the file's own
};

// Runs the command, printing to standard output; returns the exit status.
int runCases(const CasesOptions& options);

}  // namespace kova_tool

#endif

// "kova info": the description of a system file as a text report or as one
// JSON document (field names in the README).
#ifndef KOVA_TOOLS_INFO_COMMAND_H
#define KOVA_TOOLS_INFO_COMMAND_H

#include <string>

#include "file_info.h"

namespace kova_tool {

struct InfoOptions {
  std::string path;
  bool labels = false;  // list each variable's value labels
  bool json = false;
  std::string encoding;  // overrides the file's; empty: the file's own
};

// The report, in the chosen form, ending with a line break.
std::string renderInfoText(const FileInfo& info, bool labels);
std::string renderInfoJson(const FileInfo& info, bool labels);

// Runs the command, printing to standard output; returns the exit status.
int runInfo(const InfoOptions& options);

}  // namespace kova_tool

#endif

// Small helpers for the tool's unit tests: a temporary directory with files.
#ifndef KOVA_TOOLS_TOOL_TEST_SUPPORT_H
#define KOVA_TOOLS_TOOL_TEST_SUPPORT_H

#include <fstream>
#include <string>

#include "tests/test_support.h"

namespace kova_tool_test {

class TempDir : public kova_test::TempDir {
 public:
  // Writes text to a file in the directory and returns its path.
  std::string write(const std::string& name, const std::string& text) const {
    std::string p = path(name);
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
    return p;
  }
};

}  // namespace kova_tool_test

#endif

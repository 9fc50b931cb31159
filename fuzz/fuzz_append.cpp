// Fuzz target: the input is opened as a system file for appending, two cases
// are added and the file closed; the result is read back. Any broken promise
// aborts.
#include <cstdlib>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = kova_fuzz::workDir() + "/input.kov";
  if (!kova_fuzz::writeInput(path, data, size)) return 0;
  if (!kova_fuzz::exerciseAppend(path)) std::abort();
  return 0;
}

// Helpers shared by the benchmarks.
#ifndef KOVA_BENCH_BENCH_SUPPORT_H
#define KOVA_BENCH_BENCH_SUPPORT_H

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace kova_bench {

using Clock = std::chrono::steady_clock;

// A file name in TMPDIR (or /tmp) that is private to this process.
inline std::string benchPath(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/" + name + "." + std::to_string(::getpid());
}

}  // namespace kova_bench

#endif

// Writing cases of 100 numeric variables: by whole-case image and by
// per-value setters, uncompressed and compressed. Each benchmark also writes
// the same case images with a plain fwrite (fully buffered through a 1 MiB
// buffer) in the same run and reports the time ratio
// library / fwrite as the counter "ratio".
//
// Timed: the case commits and the close that finishes the file (for fwrite:
// the writes and the fclose). Not timed: opening and defining the file.
//
// The append open of a compressed file (KOVAOPENAPPEND, which counts the
// cases and finds the last control block) beside a plain fread of the file
// in the same run, at three sizes up to 2,000,000 cases (counters "ratio"
// and "ns_per_case"); the close is not timed.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/file_context.h"
#include "core/handle_table.h"
#include "kovaio16.h"

namespace {

constexpr int kVars = 100;
constexpr int kCasesPerRun = 200000;
constexpr int kDistinctCases = 64;

using kova_bench::Clock;
using kova_bench::benchPath;

// Case images: mostly small integers (one byte each when compressed), every
// seventh value a fraction, one system-missing value per case.
const std::vector<double>& caseImages() {
  static const std::vector<double> images = [] {
    std::vector<double> v(static_cast<std::size_t>(kDistinctCases) * kVars);
    const double sysmis = KOVASYSMISVAL();
    for (int c = 0; c < kDistinctCases; ++c)
      for (int j = 0; j < kVars; ++j) {
        double x = (c * 7 + j * 3) % 200 - 50;
        if (j % 7 == 3) x += 0.25;
        if (j == c % kVars) x = sysmis;
        v[static_cast<std::size_t>(c) * kVars + j] = x;
      }
    return v;
  }();
  return images;
}

struct LibFile {
  std::int16_t h = -1;
  VarHandle vars[kVars];
};

void openLib(LibFile& f, const std::string& path, std::int16_t compression) {
  if (KOVAOPENWRITE(path.c_str(), &f.h) != RC_OK) std::abort();
  for (int j = 0; j < kVars; ++j) {
    char name[9];
    std::snprintf(name, sizeof name, "V%d", j + 1);
    if (KOVASETVARNAME(f.h, name, 0) != RC_OK) std::abort();
  }
  if (KOVASETCOMPRESSION(f.h, compression) != RC_OK || KOVACOMMITHEADER(f.h) != RC_OK) std::abort();
  for (int j = 0; j < kVars; ++j) {
    char name[9];
    std::snprintf(name, sizeof name, "V%d", j + 1);
    if (KOVAGETVARHANDLE(f.h, name, &f.vars[j]) != RC_OK) std::abort();
  }
}

// Seconds to write kCasesPerRun case images with fwrite and close.
double rawRun(const std::string& path) {
  const std::vector<double>& images = caseImages();
  std::remove(path.c_str());  // a fresh file, not a truncated one
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  static char buffer[1 << 20];
  std::setvbuf(f, buffer, _IOFBF, sizeof buffer);
  const auto t0 = Clock::now();
  for (int i = 0; i < kCasesPerRun; ++i) {
    const double* image = &images[static_cast<std::size_t>(i % kDistinctCases) * kVars];
    if (std::fwrite(image, 8, kVars, f) != static_cast<std::size_t>(kVars)) std::abort();
  }
  std::fclose(f);
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

enum class Way { WholeCase, PerValue };

// Seconds to commit kCasesPerRun cases through the library and close.
double libRun(const std::string& path, Way way, std::int16_t compression) {
  const std::vector<double>& images = caseImages();
  LibFile f;
  std::remove(path.c_str());
  openLib(f, path, compression);
  const auto t0 = Clock::now();
  for (int i = 0; i < kCasesPerRun; ++i) {
    const double* image = &images[static_cast<std::size_t>(i % kDistinctCases) * kVars];
    if (way == Way::WholeCase) {
      if (KOVAWHOLECASEOUT(f.h, image) != RC_OK) std::abort();
    } else {
      for (int j = 0; j < kVars; ++j)
        if (KOVASETVALUENUMERIC(f.h, f.vars[j], image[j]) != RC_OK) std::abort();
      if (KOVACOMMITCASERECORD(f.h) != RC_OK) std::abort();
    }
  }
  if (KOVACLOSEWRITE(f.h) != RC_OK) std::abort();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

void runPair(benchmark::State& state, Way way, std::int16_t compression) {
  const std::string libPath = benchPath("kova_bench_lib");
  const std::string rawPath = benchPath("kova_bench_raw");
  double libTotal = 0, rawTotal = 0;
  for (auto _ : state) {
    // Alternate the order so that neither side always runs on a warm cache.
    double raw = 0, lib = 0;
    if (state.iterations() % 2 == 0) {
      raw = rawRun(rawPath);
      lib = libRun(libPath, way, compression);
    } else {
      lib = libRun(libPath, way, compression);
      raw = rawRun(rawPath);
    }
    state.SetIterationTime(lib);
    libTotal += lib;
    rawTotal += raw;
  }
  std::remove(libPath.c_str());
  std::remove(rawPath.c_str());
  state.counters["ratio"] = libTotal / rawTotal;
  state.counters["raw_ns_per_case"] = rawTotal / (static_cast<double>(state.iterations()) * kCasesPerRun) * 1e9;
  state.counters["lib_ns_per_case"] = libTotal / (static_cast<double>(state.iterations()) * kCasesPerRun) * 1e9;
  state.SetItemsProcessed(state.iterations() * kCasesPerRun);
}

std::vector<std::string>& appendFiles() {
  static std::vector<std::string> files;
  return files;
}

void removeAppendFiles() {
  for (const std::string& f : appendFiles()) std::remove(f.c_str());
}

// A compressed file of the case images, written once per run.
const std::string& appendFile(int cases) {
  static std::map<int, std::string> files;
  auto it = files.find(cases);
  if (it != files.end()) return it->second;
  const std::string path = benchPath(("kova_bench_append" + std::to_string(cases)).c_str());
  if (appendFiles().empty()) std::atexit(removeAppendFiles);
  appendFiles().push_back(path);
  const std::vector<double>& images = caseImages();
  LibFile f;
  openLib(f, path, 1);
  for (int i = 0; i < cases; ++i)
    if (KOVAWHOLECASEOUT(f.h, &images[static_cast<std::size_t>(i % kDistinctCases) * kVars]) != RC_OK) std::abort();
  if (KOVACLOSEWRITE(f.h) != RC_OK) std::abort();
  return files.emplace(cases, path).first->second;
}

double freadPass(const std::string& path) {
  const auto t0 = Clock::now();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) std::abort();
  static char buffer[1 << 20];
  std::setvbuf(f, buffer, _IOFBF, sizeof buffer);
  char chunk[kVars * 8];
  std::size_t total = 0;
  while (std::size_t n = std::fread(chunk, 1, sizeof chunk, f)) total += n;
  std::fclose(f);
  benchmark::DoNotOptimize(total);
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Seconds of KOVAOPENAPPEND; the close (which writes the same last block
// and count back) is not timed.
double appendOpenPass(const std::string& path, int cases) {
  const auto t0 = Clock::now();
  std::int16_t h = -1;
  if (KOVAOPENAPPEND(path.c_str(), &h) != RC_OK) std::abort();
  const double t = std::chrono::duration<double>(Clock::now() - t0).count();
  if (kova::contextAt(h)->header.caseCount != cases) std::abort();
  if (KOVACLOSEAPPEND(h) != RC_OK) std::abort();
  return t;
}

void BM_AppendOpenCompressed(benchmark::State& state) {
  const int cases = static_cast<int>(state.range(0));
  const std::string& path = appendFile(cases);
  double lib = 0, plain = 0;
  for (auto _ : state) {
    double t = 0;
    if (state.iterations() % 2 == 0) {
      plain += freadPass(path);
      t = appendOpenPass(path, cases);
    } else {
      t = appendOpenPass(path, cases);
      plain += freadPass(path);
    }
    lib += t;
    state.SetIterationTime(t);
  }
  state.counters["ratio"] = lib / plain;
  state.counters["ns_per_case"] = lib / static_cast<double>(state.iterations()) / cases * 1e9;
}

void BM_WholeCaseUncompressed(benchmark::State& s) { runPair(s, Way::WholeCase, 0); }
void BM_PerValueUncompressed(benchmark::State& s) { runPair(s, Way::PerValue, 0); }
void BM_WholeCaseCompressed(benchmark::State& s) { runPair(s, Way::WholeCase, 1); }
void BM_PerValueCompressed(benchmark::State& s) { runPair(s, Way::PerValue, 1); }

// What a value setter call costs beside a bare call: the same loop of 100
// calls per case as the per-value path above, once to KOVASETVALUENUMERIC on
// a committed handle and once to a function of the same signature that only
// returns RC_OK (out of line and opaque to the optimiser), without commits
// or file I/O. Counter ns_per_call.
#if defined(__clang__)
__attribute__((noinline, optnone))
#else
__attribute__((noipa))
#endif
std::int16_t bareSetter(std::int16_t, VarHandle, double) { return RC_OK; }

template <std::int16_t (*Set)(std::int16_t, VarHandle, double)>
void BM_SetterCall(benchmark::State& state) {
  const std::string path = benchPath("kova_bench_calls");
  const std::vector<double>& images = caseImages();
  LibFile f;
  std::remove(path.c_str());
  openLib(f, path, 0);
  std::int64_t calls = 0;
  for (auto _ : state) {
    for (int c = 0; c < kDistinctCases; ++c) {
      const double* image = &images[static_cast<std::size_t>(c) * kVars];
      for (int j = 0; j < kVars; ++j)
        if (Set(f.h, f.vars[j], image[j]) != RC_OK) std::abort();
    }
    calls += kDistinctCases * kVars;
  }
  if (KOVACLOSEWRITE(f.h) != RC_OK) std::abort();
  std::remove(path.c_str());
  state.counters["ns_per_call"] =
      benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK_TEMPLATE(BM_SetterCall, KOVASETVALUENUMERIC);
BENCHMARK_TEMPLATE(BM_SetterCall, bareSetter);

BENCHMARK(BM_AppendOpenCompressed)->Arg(500000)->Arg(1000000)->Arg(2000000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeCaseUncompressed)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PerValueUncompressed)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeCaseCompressed)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PerValueCompressed)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

// modern::Reader beside the classic interface, in the same run:
//  - reading 1,000,000 cases of 100 numeric variables into column buffers
//    (batches of 1024 cases) against KOVAWHOLECASEIN of every case; the
//    counter "ratio" is the time of the modern pass over the classic one;
//  - opening a dictionary of 8188 variables with long names, labels,
//    attributes and display parameters against opening 8000 classic
//    variables; "ratio" is again modern over classic.
//
// The files are written once per run and removed at exit.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "kovaio16.h"
#include "modern/modern_test_support.h"
#include "modern/reader.h"
#include "tests/sysfile_builder.h"

namespace {

// kVars and kCases shape both the written file and the read buffers, and both case passes abort
// unless exactly kCases cases come back.
constexpr int kVars = 100;
constexpr int kCases = 1000000;
// 64-bit, so products such as kVars * kBatch are computed in 64 bits. 1,000,000 cases are 976 full
// batches and a rest of 576, which is why the modern pass adds up the returned counts.
constexpr std::int64_t kBatch = 1024;

using kova_bench::Clock;
using kova_bench::benchPath;

std::vector<std::string>& createdFiles() {
  static std::vector<std::string> files;
  return files;
}

void removeCreated() {
  for (const std::string& f : createdFiles()) std::remove(f.c_str());
}

std::string track(const char* name) {
  std::string path = benchPath(name);
  // The empty() call constructs the static vector before the handler is registered. Exit work runs
  // in reverse order, so removeCreated still finds the vector alive. Only the first tracked path
  // registers the handler.
  if (createdFiles().empty()) std::atexit(removeCreated);
  createdFiles().push_back(path);
  return path;
}

// 1,000,000 cases of 100 numbers, byte-code compressed: mostly small
// integers, every seventh value a fraction.
const std::string& casesFile() {
  // The initialiser runs on the first call only; later calls return the same path without writing
  // again.
  static const std::string path = [] {
    std::string p = track("kova_modern_cases");
    std::int16_t h = -1;
    if (KOVAOPENWRITE(p.c_str(), &h) != RC_OK) std::abort();
    for (int j = 0; j < kVars; ++j)
      if (KOVASETVARNAME(h, ("V" + std::to_string(j)).c_str(), 0) != RC_OK) std::abort();
    // The compression is set while the file is still being defined; the commit ends the
    // definition, and cases follow it.
    if (KOVASETCOMPRESSION(h, 1) != RC_OK || KOVACOMMITHEADER(h) != RC_OK) std::abort();
    std::vector<double> image(kVars);
    for (int c = 0; c < kCases; ++c) {
      for (int j = 0; j < kVars; ++j) {
        // Integer arithmetic, giving -50 to 149. For c = 1, j = 3: (7 + 9) % 200 - 50 = -34, and
        // as 3 % 7 == 3 the stored value is -33.75.
        double x = (c * 7 + j * 3) % 200 - 50;
        image[static_cast<std::size_t>(j)] = j % 7 == 3 ? x + 0.25 : x;
      }
      if (KOVAWHOLECASEOUT(h, image.data()) != RC_OK) std::abort();
    }
    if (KOVACLOSEWRITE(h) != RC_OK) std::abort();
    return p;
  }();
  return path;
}

double classicCasesPass(const std::string& path) {
  auto t0 = Clock::now();
  std::int16_t h = -1;
  if (KOVAOPENREAD(path.c_str(), &h) != RC_OK) std::abort();
  std::vector<double> image(kVars);
  int read = 0;
  double sum = 0;
  // Any code other than RC_OK ends the loop, an error as well as the end of the data; the count
  // check below tells a full pass from a broken one.
  while (KOVAWHOLECASEIN(h, image.data()) == RC_OK) {
    sum += image[0];
    ++read;
  }
  if (read != kCases) std::abort();
  benchmark::DoNotOptimize(sum);
  KOVACLOSEREAD(h);
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

double modernCasesPass(const std::string& path) {
  auto t0 = Clock::now();
  kova::modern::Status status;
  auto r = kova::modern::Reader::open(path, kova::modern::ReadOptions(), &status);
  if (!r) std::abort();
  // One block holds all columns, one after the other: variable j owns elements j * 1024 to j *
  // 1024 + 1023, so variable 2 starts at 2048. The block must not be resized while cols points
  // into it.
  std::vector<double> columns(static_cast<std::size_t>(kVars * kBatch));
  std::vector<kova::modern::ColumnBuffer> cols(kVars);
  for (int j = 0; j < kVars; ++j) {
    cols[static_cast<std::size_t>(j)].variable = j;
    cols[static_cast<std::size_t>(j)].numbers = &columns[static_cast<std::size_t>(j * kBatch)];
  }
  std::int64_t read = 0, got = 0;
  double sum = 0;
  // The end of the data shows as an ok status with got == 0, so the loop needs one last empty
  // read. The got > 0 test keeps that read from adding a stale columns[0] to the sum.
  do {
    if (!r->read(kBatch, cols.data(), cols.size(), &got).ok()) std::abort();
    if (got > 0) sum += columns[0];
    read += got;
  } while (got > 0);
  if (read != kCases) std::abort();
  benchmark::DoNotOptimize(sum);
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_ModernRead1MCasesVsWholeCaseIn(benchmark::State& state) {
  const std::string& path = casesFile();
  double modern = 0, classic = 0;
  for (auto _ : state) {
    const double t = modernCasesPass(path);
    modern += t;
    classic += classicCasesPass(path);
    // Only the modern pass is reported as the benchmark's time; the classic one shows up in the
    // counters.
    state.SetIterationTime(t);
  }
  // Both totals cover the same iterations, so their quotient is the ratio of the mean times; below
  // 1 the modern pass is faster.
  state.counters["ratio"] = modern / classic;
  state.counters["classic_ms"] = classic * 1000 / static_cast<double>(state.iterations());
}

// 8188 numeric variables with long names, labels, a role and an attribute
// each, display parameters, UTF-8.
const std::string& modernDictionaryFile() {
  static const std::string path = [] {
    constexpr int n = 8188;
    kova_test::SysFile f;
    kova_test::HeaderSpec h;
    f.header(h, n);
    std::string longNames, attributes;
    std::vector<std::int32_t> display;
    for (int j = 0; j < n; ++j) {
      const std::string shortName = "V" + std::to_string(j);
      const std::string label = "The label of variable number " + std::to_string(j);
      f.var(0, shortName, &label);
      const std::string longName = "LongVariableName_" + std::to_string(j);
      // Separators go between entries only, with none before the first or after the last.
      if (j > 0) {
        longNames += '\t';
        attributes += '/';
      }
      longNames += shortName + "=" + longName;
      // For j = 7 this appends LongVariableName_7:$@Role('1' and Unit('EUR', each value closed by
      // a newline and a parenthesis. Attributes are keyed by the long name, not the short one.
      attributes += longName + ":$@Role('" + std::to_string(j % 6) + "'\n)Unit('EUR'\n)";
      // Three integers per variable, in variable order: 24,564 in all.
      display.insert(display.end(), {3, 8, 1});
    }
    // 65001 is the code page number of UTF-8 and has to agree with the encoding name written in
    // record 20 below.
    kova_test::intInfoWithCode(f, 65001);
    f.floatInfo();
    kova_test::intRecord(f, 11, display);
    kova_test::textRecord(f, 13, longNames);
    kova_test::textRecord(f, 18, attributes);
    kova_test::textRecord(f, 20, "UTF-8");
    f.terminator();
    std::string p = track("kova_modern_dict");
    kova_test::writeFile(p, f.bytes());
    return p;
  }();
  return path;
}

// Numeric variables with short names only, and no cases: the file is closed right after its header
// is committed.
const std::string& classicDictionaryFile() {
  static const std::string path = [] {
    std::string p = track("kova_classic_dict");
    std::int16_t h = -1;
    if (KOVAOPENWRITE(p.c_str(), &h) != RC_OK) std::abort();
    for (int j = 0; j < 8000; ++j)
      if (KOVASETVARNAME(h, ("V" + std::to_string(j)).c_str(), 0) != RC_OK) std::abort();
    if (KOVACOMMITHEADER(h) != RC_OK || KOVACLOSEWRITE(h) != RC_OK) std::abort();
    return p;
  }();
  return path;
}

void BM_ModernOpen8188VsClassicOpen8000(benchmark::State& state) {
  // Both files are built before the loop, so writing them is never timed.
  const std::string& modernPath = modernDictionaryFile();
  const std::string& classicPath = classicDictionaryFile();
  double modern = 0, classic = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    kova::modern::Status status;
    auto r = kova::modern::Reader::open(modernPath, kova::modern::ReadOptions(), &status);
    if (!r || r->dictionary().variables.size() != 8188) std::abort();
    // Destroys the reader before t1 is taken, so its release counts as modern time, just as
    // KOVACLOSEREAD counts as classic time.
    r.reset();
    auto t1 = Clock::now();
    std::int16_t h = -1;
    if (KOVAOPENREAD(classicPath.c_str(), &h) != RC_OK) std::abort();
    KOVACLOSEREAD(h);
    auto t2 = Clock::now();
    const double m = std::chrono::duration<double>(t1 - t0).count();
    modern += m;
    classic += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(m);
  }
  state.counters["ratio"] = modern / classic;
  state.counters["classic_ms"] = classic * 1000 / static_cast<double>(state.iterations());
}

}  // namespace

// The count is fixed at 3 because each iteration reads the million cases twice, once per
// interface.
BENCHMARK(BM_ModernRead1MCasesVsWholeCaseIn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ModernOpen8188VsClassicOpen8000)->UseManualTime()->Unit(benchmark::kMillisecond);

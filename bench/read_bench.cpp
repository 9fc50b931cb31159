// Reading cases of 100 numeric variables, uncompressed and compressed
// (KOVAREADCASERECORD, and KOVAWHOLECASEIN into the caller's image; also
// compressed survey-like cases of realistic_cases.h), each
// beside a plain fread of the same file (fully buffered through a 1 MiB
// buffer) in the same run; the counter "ratio" is the
// time of the library pass over the time of the fread pass. Also: opening a
// dictionary of 8000 variables, and a random jump in a compressed file of
// one million cases once its index is filled (counters: the granularity d
// and the largest number of cases a jump replayed, which must stay below d).
// A cold seek: a fresh open of a compressed file, a jump to its last case and
// the read of it, beside a plain fread of the file, at three sizes (counters
// "ratio" and "ns_per_case", the library's time over the number of cases).
//
// The files are written once per run with the library and removed at exit.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/realistic_cases.h"
#include "cases/case_reader.h"
#include "core/handle_table.h"
#include "kovaio16.h"

namespace {

constexpr int kVars = 100;
constexpr int kCases = 200000;
constexpr int kSeekCases = 1000000;

using kova_bench::Clock;
using kova_bench::benchPath;

std::vector<std::string>& createdFiles() {
  static std::vector<std::string> files;
  return files;
}

void removeCreated() {
  for (const std::string& f : createdFiles()) std::remove(f.c_str());
}

// Writes a file of vars numeric variables and cases cases; value(c, j).
template <class Value>
std::string writeFile(const char* name, int vars, int cases, std::int16_t compression, Value value) {
  std::string path = benchPath(name);
  if (createdFiles().empty()) std::atexit(removeCreated);
  createdFiles().push_back(path);
  std::int16_t h = -1;
  if (KOVAOPENWRITE(path.c_str(), &h) != RC_OK) std::abort();
  for (int j = 0; j < vars; ++j) {
    std::string n = "V" + std::to_string(j);
    if (KOVASETVARNAME(h, n.c_str(), 0) != RC_OK) std::abort();
  }
  if (KOVASETCOMPRESSION(h, compression) != RC_OK || KOVACOMMITHEADER(h) != RC_OK) std::abort();
  std::vector<double> image(static_cast<std::size_t>(vars));
  for (int c = 0; c < cases; ++c) {
    for (int j = 0; j < vars; ++j) image[static_cast<std::size_t>(j)] = value(c, j);
    if (KOVAWHOLECASEOUT(h, image.data()) != RC_OK) std::abort();
  }
  if (KOVACLOSEWRITE(h) != RC_OK) std::abort();
  return path;
}

// Mostly small integers, every seventh value a fraction.
double mixedValue(int c, int j) {
  double x = (c * 7 + j * 3) % 200 - 50;
  return j % 7 == 3 ? x + 0.25 : x;
}

const std::string& fileFor(bool compressed) {
  static const std::string plain = writeFile("kova_read_u", kVars, kCases, 0, mixedValue);
  static const std::string packed = writeFile("kova_read_c", kVars, kCases, 1, mixedValue);
  return compressed ? packed : plain;
}

// The survey-like values of realistic_cases.h, compressed: which variables
// hold data items varies from case to case, unlike mixedValue's.
const std::string& realisticFile() {
  static const std::string packed = writeFile("kova_read_r", kVars, kCases, 1, [](int c, int j) {
    return kova_bench::realisticBatch()[static_cast<std::size_t>(j)]
                                       [static_cast<std::size_t>(c % kova_bench::kRealisticBatch)];
  });
  return packed;
}

// One pass of plain fread over the file, in case-sized pieces.
double freadPass(const std::string& path) {
  auto t0 = Clock::now();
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

// One pass of the library over all cases: KOVAREADCASERECORD, or
// KOVAWHOLECASEIN into a case image of the caller's.
double libraryPass(const std::string& path, bool wholeCase) {
  auto t0 = Clock::now();
  std::int16_t h = -1;
  if (KOVAOPENREAD(path.c_str(), &h) != RC_OK) std::abort();
  int read = 0;
  if (wholeCase) {
    double image[kVars];
    while (KOVAWHOLECASEIN(h, image) == RC_OK) ++read;
    benchmark::DoNotOptimize(image[0]);
  } else {
    while (KOVAREADCASERECORD(h) == RC_OK) ++read;
    benchmark::DoNotOptimize(kova::contextAt(h)->caseBuffer[0]);
  }
  if (read != kCases) std::abort();
  KOVACLOSEREAD(h);
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

void readCases(benchmark::State& state, const std::string& path, bool wholeCase) {
  const std::string& raw = path;
  double lib = 0, plain = 0;
  for (auto _ : state) {
    double t = libraryPass(path, wholeCase);
    lib += t;
    plain += freadPass(raw);
    state.SetIterationTime(t);
  }
  state.counters["ratio"] = lib / plain;
  state.counters["cases/s"] = benchmark::Counter(static_cast<double>(kCases) * state.iterations() / lib);
}

void BM_ReadUncompressed(benchmark::State& state) { readCases(state, fileFor(false), false); }
void BM_ReadCompressed(benchmark::State& state) { readCases(state, fileFor(true), false); }
void BM_WholeCaseInUncompressed(benchmark::State& state) { readCases(state, fileFor(false), true); }
void BM_WholeCaseInCompressed(benchmark::State& state) { readCases(state, fileFor(true), true); }
void BM_WholeCaseInRealistic(benchmark::State& state) { readCases(state, realisticFile(), true); }

void BM_OpenDictionary8000(benchmark::State& state) {
  static const std::string path = writeFile("kova_read_dict", 8000, 1, 0, [](int, int j) { return j * 1.0; });
  for (auto _ : state) {
    std::int16_t h = -1;
    if (KOVAOPENREAD(path.c_str(), &h) != RC_OK) std::abort();
    KOVACLOSEREAD(h);
  }
}

void BM_RandomSeekCompressed1M(benchmark::State& state) {
  static const std::string path =
      writeFile("kova_read_seek", 1, kSeekCases, 1, [](int c, int) { return c % 3 ? c * 0.5 : c % 100; });
  std::int16_t h = -1;
  if (KOVAOPENREAD(path.c_str(), &h) != RC_OK) std::abort();
  // Fill the index once: jump to the last case and read it.
  if (KOVASEEKNEXTCASE(h, kSeekCases - 1) != RC_OK || KOVAREADCASERECORD(h) != RC_OK) std::abort();
  const kova::SeekState& index = *kova::contextAt(h)->reader.seekState;
  std::mt19937 rng(11);
  std::uniform_int_distribution<std::int32_t> pick(0, kSeekCases - 1);
  std::int32_t worst = 0;
  for (auto _ : state) {
    if (KOVASEEKNEXTCASE(h, pick(rng)) != RC_OK || KOVAREADCASERECORD(h) != RC_OK) std::abort();
    if (index.lastReplay > worst) worst = index.lastReplay;
  }
  state.counters["d"] = index.step;
  state.counters["maxReplay"] = worst;
  KOVACLOSEREAD(h);
}

const std::string& coldSeekFile(int cases) {
  static std::map<int, std::string> files;
  auto it = files.find(cases);
  if (it == files.end())
    it = files.emplace(cases, writeFile(("kova_read_cold" + std::to_string(cases)).c_str(), kVars, cases, 1, mixedValue)).first;
  return it->second;
}

double coldSeekPass(const std::string& path, int cases) {
  auto t0 = Clock::now();
  std::int16_t h = -1;
  if (KOVAOPENREAD(path.c_str(), &h) != RC_OK) std::abort();
  if (KOVASEEKNEXTCASE(h, cases - 1) != RC_OK || KOVAREADCASERECORD(h) != RC_OK) std::abort();
  benchmark::DoNotOptimize(kova::contextAt(h)->caseBuffer[0]);
  if (KOVAREADCASERECORD(h) != RC_W_END_OF_DATA) std::abort();
  KOVACLOSEREAD(h);
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_ColdSeekLastCompressed(benchmark::State& state) {
  const int cases = static_cast<int>(state.range(0));
  const std::string& path = coldSeekFile(cases);
  double lib = 0, plain = 0;
  for (auto _ : state) {
    double t = 0;
    if (state.iterations() % 2 == 0) {
      plain += freadPass(path);
      t = coldSeekPass(path, cases);
    } else {
      t = coldSeekPass(path, cases);
      plain += freadPass(path);
    }
    lib += t;
    state.SetIterationTime(t);
  }
  state.counters["ratio"] = lib / plain;
  state.counters["ns_per_case"] = lib / static_cast<double>(state.iterations()) / cases * 1e9;
}

}  // namespace

BENCHMARK(BM_ColdSeekLastCompressed)->Arg(50000)->Arg(200000)->Arg(800000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadUncompressed)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadCompressed)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeCaseInUncompressed)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeCaseInCompressed)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeCaseInRealistic)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenDictionary8000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RandomSeekCompressed1M)->Unit(benchmark::kMicrosecond);

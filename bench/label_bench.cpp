// Scaling of the value-label store, the name index and the reading of label
// records. Each case runs at three sizes; the counter "ns_per_item" is the
// time per pair, name or set, so that linear cost shows as a flat counter.
//
//   SetPairs/in_order, SetPairs/random: N pairs set one by one with the
//     single-pair setter, 5000 per variable (N / 5000 variables), merged at
//     the end, on a dictionary without a file.
//   Names: N variables added, then each looked up by name.
//   OpenSets/distinct, OpenSets/shared: opening a file of N numeric
//     variables, each with its own set of two pairs, or all sharing one.
//   OpenHostile/sets: opening hand-made files of N one-pair sets (36 bytes
//     each); OpenHostile/members: one set listing N indexes (4 bytes each).
//     The open runs in a child process as well, which reports its peak
//     resident memory beyond what it held before the open, as counter
//     "peak_over_file" (that memory over the file's size).
//
// Files are written once per size and removed at exit.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/file_context.h"
#include "dictionary/value_labels.h"
#include "dictionary/var_list.h"
#include "dictionary/var_names.h"
#include "kovaio16.h"
#include "tests/hostile_labels.h"

namespace {

using kova_bench::benchPath;

std::vector<std::string>& createdFiles() {
  static std::vector<std::string> files;
  return files;
}
void removeCreated() {
  for (const std::string& f : createdFiles()) std::remove(f.c_str());
}
const std::string& remember(const std::string& path) {
  if (createdFiles().empty()) std::atexit(removeCreated);
  createdFiles().push_back(path);
  return createdFiles().back();
}

std::string varName(int i) { return "V" + std::to_string(i + 1); }

void setPairs(benchmark::State& state, bool shuffled) {
  const int pairs = static_cast<int>(state.range(0));
  constexpr int kPerVar = 5000;
  const int vars = pairs / kPerVar;
  std::vector<double> values(kPerVar);
  for (int i = 0; i < kPerVar; ++i) values[i] = i;
  if (shuffled) std::shuffle(values.begin(), values.end(), std::mt19937(7));
  for (auto _ : state) {
    state.PauseTiming();
    kova::Dictionary* dict = new kova::Dictionary();
    for (int v = 0; v < vars; ++v) kova::addVariable(*dict, varName(v).c_str(), 0);
    state.ResumeTiming();
    for (int v = 0; v < vars; ++v) {
      const std::string name = varName(v);
      for (int i = 0; i < kPerVar; ++i)
        if (kova::setNumericLabel(*dict, name.c_str(), values[i], "a label") != RC_OK) state.SkipWithError("set");
    }
    if (kova::mergePendingLabels(*dict) != RC_OK) state.SkipWithError("merge");
    state.PauseTiming();
    delete dict;
    state.ResumeTiming();
  }
  state.counters["ns_per_item"] = benchmark::Counter(static_cast<double>(pairs) * state.iterations(),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["ns_per_item"].value /= 1e9;  // seconds per item, in ns
}

void BM_SetPairsInOrder(benchmark::State& state) { setPairs(state, false); }
void BM_SetPairsRandom(benchmark::State& state) { setPairs(state, true); }
BENCHMARK(BM_SetPairsInOrder)->Arg(15000)->Arg(30000)->Arg(60000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetPairsRandom)->Arg(15000)->Arg(30000)->Arg(60000)->Unit(benchmark::kMillisecond);

void BM_Names(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<std::string> names;
  for (int i = 0; i < n; ++i) names.push_back(varName(i));
  for (auto _ : state) {
    kova::Dictionary* dict = new kova::Dictionary();
    for (const std::string& s : names)
      if (kova::addVariable(*dict, s.c_str(), 0) != RC_OK) state.SkipWithError("add");
    for (const std::string& s : names) benchmark::DoNotOptimize(kova::findVar(dict->vars, s.c_str()));
    state.PauseTiming();
    delete dict;
    state.ResumeTiming();
  }
  state.counters["ns_per_item"] = benchmark::Counter(static_cast<double>(n) * state.iterations(),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["ns_per_item"].value /= 1e9;  // seconds per item, in ns
}
BENCHMARK(BM_Names)->Arg(2047)->Arg(4094)->Arg(8188)->Unit(benchmark::kMicrosecond);

// A file of n numeric variables with two labelled values each: its own set
// per variable, or one set shared by all.
const std::string& labelledFile(int n, bool distinct) {
  static std::map<std::pair<int, bool>, std::string> made;
  auto it = made.find({n, distinct});
  if (it != made.end()) return it->second;
  const std::string path =
      remember(benchPath(("kova_labels_" + std::to_string(n) + (distinct ? "d" : "s") + ".sys").c_str()));
  int16_t h = -1;
  KOVAOPENWRITE(path.c_str(), &h);
  std::vector<std::string> names;
  for (int i = 0; i < n; ++i) names.push_back(varName(i));
  for (const std::string& s : names) KOVASETVARNAME(h, s.c_str(), 0);
  if (distinct) {
    for (int i = 0; i < n; ++i) {
      KOVASETVARNVALUELABEL(h, names[i].c_str(), i, "this one");
      KOVASETVARNVALUELABEL(h, names[i].c_str(), -1, "missing");
    }
  } else {
    std::vector<const char*> ptrs;
    for (const std::string& s : names) ptrs.push_back(s.c_str());
    const double values[] = {-1, 1};
    const char* labels[] = {"missing", "one"};
    KOVASETVARNVALUELABELS(h, ptrs.data(), static_cast<int16_t>(n), values, labels, 2);
  }
  KOVACOMMITHEADER(h);
  KOVACLOSEWRITE(h);
  return made[{n, distinct}] = path;
}

void timeOpen(benchmark::State& state, const std::string& path, std::int64_t items) {
  for (auto _ : state) {
    int16_t h = -1;
    if (KOVAOPENREAD(path.c_str(), &h) != RC_OK) state.SkipWithError("open");
    KOVACLOSEREAD(h);
  }
  state.counters["ns_per_item"] = benchmark::Counter(static_cast<double>(items) * state.iterations(),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["ns_per_item"].value /= 1e9;  // seconds per item, in ns
}

void BM_OpenSetsDistinct(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  timeOpen(state, labelledFile(n, true), n);
}
void BM_OpenSetsShared(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  timeOpen(state, labelledFile(n, false), n);
}
BENCHMARK(BM_OpenSetsDistinct)->Arg(2047)->Arg(4094)->Arg(8188)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSetsShared)->Arg(2047)->Arg(4094)->Arg(8188)->Unit(benchmark::kMillisecond);

// A field of /proc/self/status in kilobytes ("VmRSS", "VmHWM"), -1 if absent.
long statusKb(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.compare(0, field.size() + 1, field + ":") == 0) return std::atol(line.c_str() + field.size() + 1);
  return -1;
}

// Opens path in a child; its peak resident memory beyond what it held at
// the start, in bytes (-1 when the child failed). The child hands the heap
// the parent freed back to the system and restarts its peak (clear_refs 5)
// before it measures, so neither the parent's memory nor its peaks count.
double childPeakBytes(const std::string& path) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = statusKb("VmRSS");
    int16_t h = -1;
    const int16_t rc = KOVAOPENREAD(path.c_str(), &h);
    const long peak = statusKb("VmHWM");
    long delta = rc == RC_OK && before >= 0 && peak >= 0 ? (peak - before) * 1024 : -1;
    if (write(fds[1], &delta, sizeof delta) != static_cast<ssize_t>(sizeof delta)) _exit(2);
    _exit(0);
  }
  close(fds[1]);
  long delta = -1;
  if (read(fds[0], &delta, sizeof delta) != static_cast<ssize_t>(sizeof delta)) delta = -1;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return static_cast<double>(delta);
}

const std::string& hostileFile(int n, bool members) {
  static std::map<std::pair<int, bool>, std::string> made;
  auto it = made.find({n, members});
  if (it != made.end()) return it->second;
  const std::string path =
      remember(benchPath(("kova_hostile_" + std::to_string(n) + (members ? "m" : "s") + ".sys").c_str()));
  kova_test::writeFile(path, members ? kova_test::hugeMemberList(n, 100) : kova_test::manyLabelSets(n, 100));
  return made[{n, members}] = path;
}

void hostile(benchmark::State& state, bool members) {
  const int n = static_cast<int>(state.range(0));
  const std::string& path = hostileFile(n, members);
  timeOpen(state, path, n);
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const double fileBytes = static_cast<double>(in.tellg());
  state.counters["file_bytes"] = fileBytes;
  state.counters["peak_over_file"] = childPeakBytes(path) / fileBytes;
}
void BM_OpenHostileSets(benchmark::State& state) { hostile(state, false); }
void BM_OpenHostileMembers(benchmark::State& state) { hostile(state, true); }
BENCHMARK(BM_OpenHostileSets)->Arg(20000)->Arg(40000)->Arg(80000)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenHostileMembers)->Arg(2500000)->Arg(5000000)->Arg(10000000)->Unit(benchmark::kMillisecond);

}  // namespace

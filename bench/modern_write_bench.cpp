// modern::Writer: 1,000,000 cases of 100 numeric columns, byte code and
// zlib (4 threads, level 1), from column buffers of 10,000 rows written 100
// times (bench/realistic_cases.h). Timed: create, the writes and the close. Counters: the compression
// ratio (bytes of an uncompressed file's cases / bytes of this file's case
// data) and cases per second.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/realistic_cases.h"
#include "modern/writer.h"

namespace {

using namespace kova::modern;

constexpr int kColumns = 100;
constexpr std::int64_t kCases = 1000000;
constexpr std::int64_t kBatch = 10000;

// The cases: bench/realistic_cases.h (amounts with two decimals, small
// integers, larger integers, rating codes, 5% system-missing).
const std::vector<std::vector<double>>& batch() { return kova_bench::realisticBatch(); }

void writeFile(benchmark::State& state, Compression compression) {
  FileDictionary d;
  for (int j = 0; j < kColumns; ++j) {
    Variable v;
    v.name = "Column" + std::to_string(j + 1);
    d.variables.push_back(v);
  }
  WriteOptions o;
  o.compression = compression;
  o.zlibThreads = 4;
  o.zlibLevel = 1;
  const auto& cols = batch();
  std::vector<ColumnBuffer> cb(kColumns);
  for (int j = 0; j < kColumns; ++j) {
    cb[j].variable = j;
    cb[j].numbers = const_cast<double*>(cols[j].data());
  }
  const std::string path = kova_bench::benchPath("modern_write");
  std::int64_t dataBytes = 0;
  for (auto _ : state) {
    Status st;
    auto w = Writer::create(path, d, o, &st);
    if (!w) {
      state.SkipWithError(st.message.c_str());
      return;
    }
    for (std::int64_t done = 0; done < kCases; done += kBatch) {
      st = w->write(kBatch, cb.data(), cb.size());
      if (!st.ok()) {
        state.SkipWithError(st.message.c_str());
        return;
      }
    }
    st = w->close();
    if (!st.ok()) {
      state.SkipWithError(st.message.c_str());
      return;
    }
    struct stat sb;
    if (::stat(path.c_str(), &sb) == 0) dataBytes = static_cast<std::int64_t>(sb.st_size);
  }
  std::remove(path.c_str());
  state.counters["ratio"] = static_cast<double>(kCases * kColumns * 8) / static_cast<double>(dataBytes);
  state.counters["cases/s"] =
      benchmark::Counter(static_cast<double>(kCases), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ModernWriteByteCode(benchmark::State& state) { writeFile(state, Compression::ByteCode); }
void BM_ModernWriteZlib4(benchmark::State& state) { writeFile(state, Compression::Zlib); }

BENCHMARK(BM_ModernWriteByteCode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_ModernWriteZlib4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);

}  // namespace

// The block kernels beside today's decoder, in ns per slot, on byte code of
// two shapes (counter ns_per_slot; Google Benchmark prints it with an "s"):
//
//   weather: the rows of /work/shared/data/seattle-weather.csv (a date of
//            two 8-byte slots, four numbers, a text of one slot: 7 slots a
//            case), repeated to 1.4 million slots;
//   mixed:   synthetic cases of 100 slots, 35 % small integers, 35 %
//            fractions, 15 % text slots (half of them blank), 5 % missing,
//            10 % whole numbers beyond 151.
//
// Encoded with encodeValue, the encoder's choice of code for each slot.
// Today's decoder reads the bytes from a file in the page cache through its
// 8 KiB buffer, one decodeCase per case; the kernels decode the same bytes
// from memory into a staging area of 8192 slots, run after run; the scan
// counts the slots and finds a boundary every 1000 cases; memcpy copies the
// decoded slots' bytes into the staging area.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "cases/byte_source.h"
#include "cases/block_decoder.h"
#include "cases/block_scan.h"
#include "cases/case_decoder.h"
#include "cases/case_encoder.h"
#include "core/constants.h"
#include "platform/file.h"

namespace {

struct Data {
  std::vector<unsigned char> code;  // the byte code, ending in an end code
  std::size_t slots = 0;
  int caseSlots = 0;
  std::string path;  // the same bytes in a file
};

void pushSlot(std::vector<std::uint64_t>& v, double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, 8);
  v.push_back(b);
}

void pushText(std::vector<std::uint64_t>& v, const std::string& s, int width) {
  for (int i = 0; i < width; i += 8) {
    char c[8];
    std::memset(c, ' ', 8);
    for (int k = 0; k < 8 && i + k < static_cast<int>(s.size()); ++k) c[k] = s[static_cast<std::size_t>(i + k)];
    std::uint64_t b;
    std::memcpy(&b, c, 8);
    v.push_back(b);
  }
}

Data encode(const std::vector<std::uint64_t>& slots, int caseSlots, const char* name) {
  Data d;
  d.caseSlots = caseSlots;
  d.slots = slots.size();
  unsigned char sysmis[8];
  const double sm = kova::sysmisValue();
  std::memcpy(sysmis, &sm, 8);
  unsigned char block[8];
  std::vector<unsigned char> items;
  int n = 0;
  auto flush = [&] {
    for (int k = n; k < 8; ++k) block[k] = 0;
    d.code.insert(d.code.end(), block, block + 8);
    d.code.insert(d.code.end(), items.begin(), items.end());
    items.clear();
    n = 0;
  };
  for (std::uint64_t s : slots) {
    unsigned char bytes[8];
    std::memcpy(bytes, &s, 8);
    const unsigned char c = kova::encodeValue(bytes, sysmis);
    block[n++] = c;
    if (c == kova::kCodeData) items.insert(items.end(), bytes, bytes + 8);
    if (n == 8) flush();
  }
  block[n++] = kova::kCodeEnd;
  flush();
  d.path = kova_bench::benchPath(name);
  std::FILE* f = std::fopen(d.path.c_str(), "wb");
  if (f == nullptr || std::fwrite(d.code.data(), 1, d.code.size(), f) != d.code.size()) std::abort();
  std::fclose(f);
  return d;
}

double number(const std::string& s) { return s.empty() ? kova::sysmisValue() : std::strtod(s.c_str(), nullptr); }

const Data& weather() {
  static const Data d = [] {
    std::ifstream in("/work/shared/data/seattle-weather.csv");
    std::vector<std::vector<std::string>> rows;
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::vector<std::string> f;
      std::stringstream ss(line);
      std::string x;
      while (std::getline(ss, x, ',')) f.push_back(x);
      if (f.size() == 6) rows.push_back(f);
    }
    if (rows.empty()) std::abort();
    std::vector<std::uint64_t> slots;
    while (slots.size() < 1400000) {
      for (const auto& r : rows) {
        pushText(slots, r[0], 16);
        for (int k = 1; k <= 4; ++k) pushSlot(slots, number(r[static_cast<std::size_t>(k)]));
        pushText(slots, r[5], 8);
      }
    }
    return encode(slots, 7, "kova_block_weather");
  }();
  return d;
}

const Data& mixed() {
  static const Data d = [] {
    std::mt19937 rng(1);
    std::vector<std::uint64_t> slots;
    for (int c = 0; c < 14000; ++c) {
      for (int j = 0; j < 100; ++j) {
        const unsigned r = (static_cast<unsigned>(j) * 37u + rng() % 20u) % 100u;
        if (r < 35)
          pushSlot(slots, static_cast<double>(static_cast<int>(rng() % 150) - 20));
        else if (r < 70)
          pushSlot(slots, (rng() % 100000) / 100.0);
        else if (r < 85)
          pushText(slots, r < 78 ? "" : "AB-CDEFG", 8);
        else if (r < 90)
          pushSlot(slots, kova::sysmisValue());
        else
          pushSlot(slots, static_cast<double>(200 + rng() % 100000));
      }
    }
    return encode(slots, 100, "kova_block_mixed");
  }();
  return d;
}

const Data& dataFor(int which) { return which == 0 ? weather() : mixed(); }

void removeFiles() {
  std::remove(kova_bench::benchPath("kova_block_weather").c_str());
  std::remove(kova_bench::benchPath("kova_block_mixed").c_str());
}

void perSlot(benchmark::State& state, const Data& d) {
  state.counters["ns_per_slot"] = benchmark::Counter(
      static_cast<double>(d.slots) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetLabel(state.range(0) == 0 ? "weather" : "mixed");
}

void BM_TodaysDecoder(benchmark::State& state) {
  const Data& d = dataFor(static_cast<int>(state.range(0)));
  kova::File file;
  if (!file.open(d.path.c_str(), kova::File::Access::Read)) std::abort();
  kova::FileByteSource source(file);
  auto dec = std::make_unique<kova::CaseDecoder>();
  kova::setupDecoder(*dec, &source, 0, kova::sysmisValue(), false);
  std::vector<std::uint64_t> c(static_cast<std::size_t>(d.caseSlots));
  for (auto _ : state) {
    kova::rewindDecoder(*dec);
    std::size_t n = 0;
    while (kova::decodeCase(*dec, reinterpret_cast<unsigned char*>(c.data()), d.caseSlots) == kova::kDecodeOk) ++n;
    if (n * static_cast<std::size_t>(d.caseSlots) != d.slots) std::abort();
    benchmark::DoNotOptimize(c.data());
  }
  perSlot(state, d);
}

constexpr std::size_t kStaging = 8192;

// Path 0 portable, 1 vector (AVX2), 2 wide (AVX-512).
template <int Path>
void BM_Kernel(benchmark::State& state) {
  const Data& d = dataFor(static_cast<int>(state.range(0)));
  const kova::BlockTable t = kova::makeBlockTable(kova::sysmisValue());
  std::vector<std::uint64_t> staging(kStaging);
  auto* dst = reinterpret_cast<unsigned char*>(staging.data());
  for (auto _ : state) {
    std::size_t pos = 0, slots = 0;
    for (;;) {
      const kova::BlockRun r =
          (Path == 2   ? kova::decodeBlocksWide
           : Path == 1 ? kova::decodeBlocksVector
                       : kova::decodeBlocksPortable)(d.code.data() + pos, d.code.size() - pos, t, false, dst,
                                                     kStaging);
      pos += r.consumed;
      slots += r.slots;
      benchmark::ClobberMemory();
      if (r.stop != kova::kBlocksRoom) break;
    }
    if (slots != d.slots) std::abort();
  }
  perSlot(state, d);
  if (Path == 1 && !kova::vectorPathAvailable()) state.SetLabel("no AVX2: portable");
  if (Path == 2 && !kova::widePathAvailable()) state.SetLabel("no AVX-512: narrower path");
}

void BM_Scan(benchmark::State& state) {
  const Data& d = dataFor(static_cast<int>(state.range(0)));
  std::vector<kova::CaseBoundary> b;
  for (auto _ : state) {
    b.clear();
    kova::ScanState st = kova::scanStart(0, 0);
    kova::scanBlocks(d.code.data(), d.code.size(), d.caseSlots, 1000, st, &b);
    if (static_cast<std::size_t>(st.slots) != d.slots) std::abort();
    benchmark::DoNotOptimize(b.data());
  }
  perSlot(state, d);
}

// The count without boundaries, four chains side by side (countBlocks).
void BM_Count(benchmark::State& state) {
  const Data& d = dataFor(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    kova::ScanState st = kova::scanStart(0, 0);
    kova::countBlocks(d.code.data(), d.code.size(), d.caseSlots, st);
    if (static_cast<std::size_t>(st.slots) != d.slots) std::abort();
  }
  perSlot(state, d);
}

void BM_Memcpy(benchmark::State& state) {
  const Data& d = dataFor(static_cast<int>(state.range(0)));
  std::vector<std::uint64_t> staging(kStaging);
  std::vector<unsigned char> src(d.slots * 8, 1);
  for (auto _ : state) {
    for (std::size_t off = 0; off < src.size(); off += kStaging * 8) {
      const std::size_t n = std::min(kStaging * 8, src.size() - off);
      std::memcpy(staging.data(), src.data() + off, n);
      benchmark::ClobberMemory();
    }
  }
  perSlot(state, d);
}

struct Cleanup {
  Cleanup() { std::atexit(removeFiles); }
} cleanup;

BENCHMARK(BM_TodaysDecoder)->Arg(0)->Arg(1);
BENCHMARK_TEMPLATE(BM_Kernel, 0)->Name("BM_TablePortable")->Arg(0)->Arg(1);
BENCHMARK_TEMPLATE(BM_Kernel, 1)->Name("BM_Vector")->Arg(0)->Arg(1);
BENCHMARK_TEMPLATE(BM_Kernel, 2)->Name("BM_Wide")->Arg(0)->Arg(1);
BENCHMARK(BM_Scan)->Arg(0)->Arg(1);
BENCHMARK(BM_Count)->Arg(0)->Arg(1);
BENCHMARK(BM_Memcpy)->Arg(0)->Arg(1);

}  // namespace

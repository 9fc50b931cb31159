// The zlib variant beside byte code, on the cases of bench/realistic_cases.h
// (1,000,000 cases x 100 numeric columns), files written once per run with
// modern::Writer (zlib: 4 threads, level 1) and removed at exit:
//  - reading every case with KOVAOPENREAD + KOVAWHOLECASEIN, and with
//    modern::Reader into column buffers of 1024 rows;
//  - a cold seek: a fresh open, KOVASEEKNEXTCASE to the last case, reading it;
//  - what a cold seek needs at least: a fresh open and a pass over the byte
//    code as the case source delivers it (inflated ahead for zlib) that
//    counts the cases with scanBlocks, recording every 64th boundary,
//    without decoding a value;
//  - fread and fwrite of the same number of bytes through a 1 MiB buffer.
// Counters: "ratio" = bytes of the plain (uncompressed) file / bytes of this
// file; "MB" = this file's size. The write times themselves are
// BM_ModernWrite* in modern_write_bench.cpp.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/realistic_cases.h"
#include "cases/block_scan.h"
#include "cases/byte_source.h"
#include "core/file_context.h"
#include "core/handle_table.h"
#include "kovaio16.h"
#include "modern/reader.h"
#include "modern/writer.h"

namespace {

using namespace kova::modern;

constexpr std::int64_t kCases = 1000000;
constexpr int kVars = kova_bench::kRealisticColumns;
constexpr std::int64_t kReadBatch = 1024;

std::vector<std::string>& createdFiles() {
  static std::vector<std::string> files;
  return files;
}

void removeCreated() {
  for (const std::string& f : createdFiles()) std::remove(f.c_str());
}

std::string writeCases(const char* name, Compression compression) {
  std::string path = kova_bench::benchPath(name);
  if (createdFiles().empty()) std::atexit(removeCreated);
  createdFiles().push_back(path);
  FileDictionary d;
  for (int j = 0; j < kVars; ++j) {
    Variable v;
    v.name = "Column" + std::to_string(j + 1);
    d.variables.push_back(v);
  }
  WriteOptions o;
  o.compression = compression;
  o.zlibThreads = 4;
  o.zlibLevel = 1;
  const auto& cols = kova_bench::realisticBatch();
  std::vector<ColumnBuffer> cb(kVars);
  for (int j = 0; j < kVars; ++j) {
    cb[static_cast<std::size_t>(j)].variable = j;
    cb[static_cast<std::size_t>(j)].numbers = const_cast<double*>(cols[static_cast<std::size_t>(j)].data());
  }
  Status st;
  auto w = Writer::create(path, d, o, &st);
  if (!w) std::abort();
  for (std::int64_t done = 0; done < kCases; done += kova_bench::kRealisticBatch)
    if (!w->write(kova_bench::kRealisticBatch, cb.data(), cb.size()).ok()) std::abort();
  if (!w->close().ok()) std::abort();
  return path;
}

const std::string& fileOf(Compression c) {
  static const std::string plain = writeCases("kova_zb_plain", Compression::None);
  static const std::string bytecode = writeCases("kova_zb_bytecode", Compression::ByteCode);
  static const std::string zlib = writeCases("kova_zb_zlib", Compression::Zlib);
  return c == Compression::None ? plain : c == Compression::ByteCode ? bytecode : zlib;
}

double fileBytes(const std::string& path) {
  struct stat sb;
  if (::stat(path.c_str(), &sb) != 0) std::abort();
  return static_cast<double>(sb.st_size);
}

void sizeCounters(benchmark::State& state, Compression c) {
  const double bytes = fileBytes(fileOf(c));
  state.counters["MB"] = bytes / 1e6;
  state.counters["ratio"] = fileBytes(fileOf(Compression::None)) / bytes;
}

double classicPass(const std::string& path) {
  auto t0 = kova_bench::Clock::now();
  std::int16_t h = -1;
  if (KOVAOPENREAD(path.c_str(), &h) != RC_OK) std::abort();
  std::vector<double> image(kVars);
  std::int64_t read = 0;
  double sum = 0;
  while (KOVAWHOLECASEIN(h, image.data()) == RC_OK) {
    sum += image[0];
    ++read;
  }
  if (read != kCases) std::abort();
  benchmark::DoNotOptimize(sum);
  KOVACLOSEREAD(h);
  return std::chrono::duration<double>(kova_bench::Clock::now() - t0).count();
}

double modernPass(const std::string& path) {
  auto t0 = kova_bench::Clock::now();
  Status status;
  auto r = Reader::open(path, ReadOptions(), &status);
  if (!r) std::abort();
  std::vector<double> columns(static_cast<std::size_t>(kVars * kReadBatch));
  std::vector<ColumnBuffer> cols(kVars);
  for (int j = 0; j < kVars; ++j) {
    cols[static_cast<std::size_t>(j)].variable = j;
    cols[static_cast<std::size_t>(j)].numbers = &columns[static_cast<std::size_t>(j * kReadBatch)];
  }
  std::int64_t read = 0, got = 0;
  double sum = 0;
  do {
    if (!r->read(kReadBatch, cols.data(), cols.size(), &got).ok()) std::abort();
    if (got > 0) sum += columns[0];
    read += got;
  } while (got > 0);
  if (read != kCases) std::abort();
  benchmark::DoNotOptimize(sum);
  return std::chrono::duration<double>(kova_bench::Clock::now() - t0).count();
}

// Fresh open, KOVASEEKNEXTCASE to the last case, read it, close.
double coldSeekLast(const std::string& path) {
  auto t0 = kova_bench::Clock::now();
  std::int16_t h = -1;
  if (KOVAOPENREAD(path.c_str(), &h) != RC_OK) std::abort();
  std::vector<double> image(kVars);
  if (KOVASEEKNEXTCASE(h, static_cast<std::int32_t>(kCases - 1)) != RC_OK) std::abort();
  if (KOVAWHOLECASEIN(h, image.data()) != RC_OK) std::abort();
  benchmark::DoNotOptimize(image[0]);
  KOVACLOSEREAD(h);
  const double t = std::chrono::duration<double>(kova_bench::Clock::now() - t0).count();
  // The case found is the last one written (the batches repeat).
  const auto& cols = kova_bench::realisticBatch();
  for (int j = 0; j < kVars; ++j)
    if (image[static_cast<std::size_t>(j)] !=
        cols[static_cast<std::size_t>(j)][static_cast<std::size_t>((kCases - 1) % kova_bench::kRealisticBatch)])
      std::abort();
  return t;
}

// Fresh open, then the whole byte-code stream read from the case source in
// 1 MiB pieces and scanned for case boundaries; the count is checked.
double scanCount(const std::string& path) {
  auto t0 = kova_bench::Clock::now();
  std::int16_t h = -1;
  if (KOVAOPENREAD(path.c_str(), &h) != RC_OK) std::abort();
  kova::FileContext* ctx = kova::contextAt(h);
  if (ctx == nullptr || ctx->reader.source == nullptr) std::abort();
  kova::ByteSource& src = *ctx->reader.source;
  if (!src.seek(ctx->dataStart)) std::abort();
  static std::vector<unsigned char> buffer(1 << 20);
  std::vector<kova::CaseBoundary> boundaries;
  kova::ScanState st = kova::scanStart(ctx->dataStart, 0);
  std::size_t have = 0;
  for (;;) {
    const std::size_t got = src.read(buffer.data() + have, buffer.size() - have);
    if (src.failed()) std::abort();
    have += got;
    const kova::ScanRun run = kova::scanBlocks(buffer.data(), have, kVars, 64, st, &boundaries);
    if (run.stop == kova::kScanEnd || got == 0) break;
    std::memmove(buffer.data(), buffer.data() + run.consumed, have - run.consumed);
    have -= run.consumed;
    st.base += static_cast<std::int64_t>(run.consumed);
  }
  if (st.caseNumber != kCases || st.slotInCase != 0) std::abort();
  benchmark::DoNotOptimize(boundaries.data());
  KOVACLOSEREAD(h);
  return std::chrono::duration<double>(kova_bench::Clock::now() - t0).count();
}

double freadPass(const std::string& path) {
  auto t0 = kova_bench::Clock::now();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) std::abort();
  static char buffer[1 << 20];
  std::setvbuf(f, buffer, _IOFBF, sizeof buffer);
  static char chunk[kVars * 8];
  std::size_t total = 0;
  while (std::size_t n = std::fread(chunk, 1, sizeof chunk, f)) total += n;
  std::fclose(f);
  benchmark::DoNotOptimize(total);
  return std::chrono::duration<double>(kova_bench::Clock::now() - t0).count();
}

// As many bytes as the file holds, in case-sized pieces, to a scratch file.
double fwritePass(double bytes) {
  const std::string path = kova_bench::benchPath("kova_zb_fwrite");
  auto t0 = kova_bench::Clock::now();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  static char buffer[1 << 20];
  std::setvbuf(f, buffer, _IOFBF, sizeof buffer);
  static char chunk[kVars * 8] = {1};
  auto left = static_cast<std::size_t>(bytes);
  while (left > 0) {
    const std::size_t n = left < sizeof chunk ? left : sizeof chunk;
    if (std::fwrite(chunk, 1, n, f) != n) std::abort();
    left -= n;
  }
  if (std::fclose(f) != 0) std::abort();
  const double t = std::chrono::duration<double>(kova_bench::Clock::now() - t0).count();
  std::remove(path.c_str());
  return t;
}

Compression kindOf(const benchmark::State& state) { return static_cast<Compression>(state.range(0)); }

void BM_ZlibFig_ClassicRead(benchmark::State& state) {
  const Compression c = kindOf(state);
  for (auto _ : state) state.SetIterationTime(classicPass(fileOf(c)));
  sizeCounters(state, c);
}

void BM_ZlibFig_ModernRead(benchmark::State& state) {
  const Compression c = kindOf(state);
  for (auto _ : state) state.SetIterationTime(modernPass(fileOf(c)));
  sizeCounters(state, c);
}

void BM_ZlibFig_ColdSeekLast(benchmark::State& state) {
  const Compression c = kindOf(state);
  for (auto _ : state) state.SetIterationTime(coldSeekLast(fileOf(c)));
  sizeCounters(state, c);
}

void BM_ZlibFig_ScanCount(benchmark::State& state) {
  const Compression c = kindOf(state);
  for (auto _ : state) state.SetIterationTime(scanCount(fileOf(c)));
  sizeCounters(state, c);
}

void BM_ZlibFig_Fread(benchmark::State& state) {
  const Compression c = kindOf(state);
  for (auto _ : state) state.SetIterationTime(freadPass(fileOf(c)));
  sizeCounters(state, c);
}

void BM_ZlibFig_Fwrite(benchmark::State& state) {
  const Compression c = kindOf(state);
  const double bytes = fileBytes(fileOf(c));
  for (auto _ : state) state.SetIterationTime(fwritePass(bytes));
  sizeCounters(state, c);
}

// Argument: 0 plain, 1 byte code, 2 zlib.
#define KOVA_ZLIB_FIG(name)                                                                       \
  BENCHMARK(name)->ArgName("kind")->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond) \
      ->Iterations(1)

KOVA_ZLIB_FIG(BM_ZlibFig_ClassicRead);
KOVA_ZLIB_FIG(BM_ZlibFig_ModernRead);
KOVA_ZLIB_FIG(BM_ZlibFig_ColdSeekLast);
KOVA_ZLIB_FIG(BM_ZlibFig_ScanCount);
KOVA_ZLIB_FIG(BM_ZlibFig_Fread)->Arg(0);
KOVA_ZLIB_FIG(BM_ZlibFig_Fwrite)->Arg(0);

}  // namespace

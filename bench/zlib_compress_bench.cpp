// Compressing one block (0x3FF000 bytes) of byte code: zlib compress2 beside
// libdeflate at levels 1 and 6, for speed (bytes/s of input) and the counter
// "ratio" = compressed size / input size.
//
// The byte code comes from the CSV files in $KOVA_BENCH_CSV_DIR (each field
// encoded as the library's byte code would hold it: whole numbers -99..151 as
// one code, other numbers as an item, text as 8-byte items, blank pieces as
// code 254, empty fields as system-missing), plus one synthetic stream of
// small codes, blanks, missing values and two-decimal numbers.
//
// writer/threads:N: the block writer (libdeflate, level 1) writing eight
// blocks of the synthetic stream to a file with N compressing threads.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "cases/zlib_block_writer.h"
#include "cases/zlib_layout.h"
#include "platform/file.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Collects slot codes and their items into control blocks.
class CodeStream {
 public:
  void number(double d) {
    if (std::floor(d) == d && d >= -99 && d <= 151) {
      code(static_cast<unsigned char>(d + 100));
    } else {
      unsigned char b[8];
      std::memcpy(b, &d, 8);
      item(b);
    }
  }
  void missing() { code(255); }
  void text(const std::string& s) {
    const std::size_t n = (s.size() + 7) / 8 * 8;
    for (std::size_t at = 0; at < std::max<std::size_t>(n, 8); at += 8) {
      unsigned char b[8];
      std::memset(b, ' ', 8);
      for (std::size_t i = 0; i < 8 && at + i < s.size(); ++i) b[i] = static_cast<unsigned char>(s[at + i]);
      if (std::memcmp(b, "        ", 8) == 0)
        code(254);
      else
        item(b);
    }
  }
  void flush() {
    if (n_ == 0) return;
    while (n_ < 8) codes_[n_++] = 0;
    out.insert(out.end(), codes_, codes_ + 8);
    out.insert(out.end(), items_.begin(), items_.end());
    items_.clear();
    n_ = 0;
  }
  Bytes out;

 private:
  void code(unsigned char c) {
    codes_[n_++] = c;
    if (n_ == 8) flush();
  }
  void item(const unsigned char* b) {
    items_.insert(items_.end(), b, b + 8);
    code(253);
  }
  unsigned char codes_[8] = {};
  int n_ = 0;
  Bytes items_;
};

std::vector<std::string> splitCsv(const std::string& line) {
  std::vector<std::string> f(1);
  bool quoted = false;
  for (char c : line) {
    if (c == '"')
      quoted = !quoted;
    else if (c == ',' && !quoted)
      f.emplace_back();
    else if (c != '\r')
      f.back() += c;
  }
  return f;
}

// One block of byte code from a CSV file, its rows repeated as needed.
Bytes fromCsv(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);  // the names
  std::vector<std::vector<std::string>> rows;
  while (std::getline(in, line)) rows.push_back(splitCsv(line));
  if (rows.empty()) return Bytes();
  // A column is numeric when every non-empty field parses whole as a number.
  std::vector<bool> numeric(rows[0].size(), true);
  for (const auto& r : rows)
    for (std::size_t i = 0; i < r.size() && i < numeric.size(); ++i) {
      if (r[i].empty()) continue;
      char* end = nullptr;
      std::strtod(r[i].c_str(), &end);
      if (*end != '\0') numeric[i] = false;
    }
  CodeStream s;
  for (std::size_t k = 0; s.out.size() < static_cast<std::size_t>(kova::kZlibBlockSize); ++k) {
    const auto& r = rows[k % rows.size()];
    for (std::size_t i = 0; i < numeric.size(); ++i) {
      const std::string v = i < r.size() ? r[i] : std::string();
      if (numeric[i]) {
        if (v.empty())
          s.missing();
        else
          s.number(std::strtod(v.c_str(), nullptr));
      } else {
        std::string t = v.substr(0, 24);
        t.resize(24, ' ');  // strings of width 24
        s.text(t);
      }
    }
  }
  s.flush();
  s.out.resize(static_cast<std::size_t>(kova::kZlibBlockSize));
  return s.out;
}

Bytes synthetic() {
  std::mt19937 rng(42);
  CodeStream s;
  while (s.out.size() < static_cast<std::size_t>(kova::kZlibBlockSize)) {
    const unsigned r = rng() % 100;
    if (r < 55)
      s.number(static_cast<double>(rng() % 40));
    else if (r < 85)
      s.number(static_cast<double>(rng() % 100000) / 100.0);
    else if (r < 95)
      s.text("");
    else
      s.missing();
  }
  s.flush();
  s.out.resize(static_cast<std::size_t>(kova::kZlibBlockSize));
  return s.out;
}

const std::map<std::string, Bytes>& inputs() {
  static const std::map<std::string, Bytes> data = [] {
    std::map<std::string, Bytes> m;
    m["synthetic"] = synthetic();
    const char* dir = std::getenv("KOVA_BENCH_CSV_DIR");
    if (dir && *dir)
      for (const char* name : {"birdstrikes", "seattle-weather", "airports", "penguins"}) {
        Bytes b = fromCsv(std::string(dir) + "/" + name + ".csv");
        if (!b.empty()) m[name] = std::move(b);
      }
    return m;
  }();
  return data;
}

void run(benchmark::State& state, const std::string& set, bool libdeflate, int level) {
  const Bytes& in = inputs().at(set);
  Bytes out(compressBound(static_cast<uLong>(in.size())) + 64);
  std::size_t size = 0;
  libdeflate_compressor* c = libdeflate ? libdeflate_alloc_compressor(level) : nullptr;
  for (auto _ : state) {
    if (libdeflate) {
      size = libdeflate_zlib_compress(c, in.data(), in.size(), out.data(), out.size());
    } else {
      uLongf len = static_cast<uLongf>(out.size());
      compress2(out.data(), &len, in.data(), static_cast<uLong>(in.size()), level);
      size = len;
    }
    benchmark::DoNotOptimize(out.data());
  }
  if (c) libdeflate_free_compressor(c);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
  state.counters["ratio"] = static_cast<double>(size) / static_cast<double>(in.size());
}

void inflateRun(benchmark::State& state, const std::string& set) {
  const Bytes& in = inputs().at(set);
  Bytes z(compressBound(static_cast<uLong>(in.size())));
  uLongf len = static_cast<uLongf>(z.size());
  compress2(z.data(), &len, in.data(), static_cast<uLong>(in.size()), 1);
  Bytes out(in.size());
  for (auto _ : state) {
    uLongf n = static_cast<uLongf>(out.size());
    uncompress(out.data(), &n, z.data(), len);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

void writerRun(benchmark::State& state) {
  const Bytes& in = inputs().at("synthetic");
  const std::string path = kova_bench::benchPath("kova_zlib_writer");
  for (auto _ : state) {
    kova::File f;
    if (!f.open(path.c_str(), kova::File::Access::Write)) {
      state.SkipWithError("cannot open the output file");
      break;
    }
    kova::ZlibWriterOptions opt;
    opt.threads = static_cast<unsigned>(state.range(0));
    kova::ZlibBlockWriter w(opt);
    w.start(f, 0);
    for (int i = 0; i < 8; ++i) w.write(in.data(), in.size());
    kova::ZlibHeader h;
    if (!w.finish(h).ok()) state.SkipWithError("writer failed");
    f.close();
  }
  kova::File::remove(path.c_str());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size() * 8));
}
BENCHMARK(writerRun)->Name("writer/threads")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

const bool registered = [] {
  for (const auto& kv : inputs()) {
    const std::string set = kv.first;
    for (int level : {1, 6})
      for (bool ld : {false, true})
        benchmark::RegisterBenchmark(
            (std::string(ld ? "libdeflate" : "zlib") + "/level" + std::to_string(level) + "/" + set).c_str(),
            [=](benchmark::State& st) { run(st, set, ld, level); })
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("zlib_inflate/" + set).c_str(),
                                 [=](benchmark::State& st) { inflateRun(st, set); })
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace

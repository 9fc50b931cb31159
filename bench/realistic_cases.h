// Column buffers of 10,000 rows x 100 numeric columns of survey-like values,
// shared by the write and zlib benchmarks so both work on the same cases:
//  - columns j % 4 == 0: amounts with two decimals (0.00 .. 9999.99),
//  - j % 4 == 1: small integers 1 .. 99 (one code each in byte code),
//  - j % 4 == 2: integers 0 .. 49999 (counts, identifiers),
//  - j % 4 == 3: codes 1 .. 5 of a rating, or 0,
// and about one value in 20 system-missing (KOVASYSMISVAL) in every column.
#ifndef KOVA_BENCH_REALISTIC_CASES_H
#define KOVA_BENCH_REALISTIC_CASES_H

#include <cstdint>
#include <vector>

#include "kovaio16.h"

namespace kova_bench {

constexpr int kRealisticColumns = 100;
constexpr std::int64_t kRealisticBatch = 10000;

inline const std::vector<std::vector<double>>& realisticBatch() {
  static const std::vector<std::vector<double>> cols = [] {
    std::vector<std::vector<double>> c(kRealisticColumns, std::vector<double>(kRealisticBatch));
    const double sysmis = KOVASYSMISVAL();
    std::uint32_t seed = 12345;
    for (int j = 0; j < kRealisticColumns; ++j)
      for (std::int64_t r = 0; r < kRealisticBatch; ++r) {
        seed = seed * 1664525u + 1013904223u;
        const std::uint32_t u = seed >> 8;
        double x = 0;
        switch (j % 4) {
          case 0: x = static_cast<double>(u % 1000000) / 100.0; break;
          case 1: x = static_cast<double>(1 + u % 99); break;
          case 2: x = static_cast<double>(u % 50000); break;
          default: x = static_cast<double>(u % 6); break;
        }
        if ((seed & 0xFF) < 13) x = sysmis;
        c[static_cast<std::size_t>(j)][static_cast<std::size_t>(r)] = x;
      }
    return c;
  }();
  return cols;
}

}  // namespace kova_bench

#endif

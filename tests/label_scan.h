// Test helper: decodes the value-label records (types 3 and 4) of a file
// written in this machine's byte order, checking their framing on the way.
#ifndef KOVA_TESTS_LABEL_SCAN_H
#define KOVA_TESTS_LABEL_SCAN_H

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/test_support.h"

namespace kova_test {

struct ScannedSet {
  std::vector<std::pair<std::string, std::string>> pairs;  // 8 raw value bytes, label
  std::vector<std::int32_t> members;
  // The value of pair i as a double (numeric sets).
  double number(std::size_t i) const {
    double d;
    std::memcpy(&d, pairs[i].first.data(), 8);
    return d;
  }
};

struct LabelScan {
  bool ok = true;
  std::string error;  // what was wrong with the framing
  std::vector<ScannedSet> sets;
  std::int32_t nextType = 0;  // record type after the last type-4 record
};

inline std::int32_t peek32(const Bytes& b, std::size_t off) {
  std::int32_t v = 0;
  if (off + 4 <= b.size()) std::memcpy(&v, &b[off], 4);
  return v;
}

// Offset of the first record after the header and the variable records.
inline std::size_t skipHeaderAndVariables(const Bytes& b) {
  std::size_t off = 176;
  while (off + 32 <= b.size() && peek32(b, off) == 2) {
    const std::int32_t hasLabel = peek32(b, off + 8);
    const std::int32_t missing = peek32(b, off + 12);
    off += 32;
    if (hasLabel == 1) {
      const std::int32_t len = peek32(b, off);
      off += 4 + static_cast<std::size_t>((len + 3) / 4 * 4);
    }
    off += 8 * static_cast<std::size_t>(std::abs(missing));
  }
  return off;
}

// Decodes type-3/type-4 pairs from off on (layout codes 2 and 3). Checks that
// every pair's padding is blanks and that pairs stay 8-byte aligned.
inline LabelScan scanLabelRecords(const Bytes& b, std::size_t off) {
  LabelScan scan;
  auto fail = [&](const std::string& why) {
    scan.ok = false;
    scan.error = why + " at offset " + std::to_string(off);
    return scan;
  };
  while (off + 4 <= b.size() && peek32(b, off) == 3) {
    ScannedSet set;
    const std::int32_t n = peek32(b, off + 4);
    off += 8;
    const std::size_t pairStart = off;
    for (std::int32_t i = 0; i < n; ++i) {
      if ((off - pairStart) % 8 != 0) return fail("pair not 8-byte aligned");
      if (off + 9 > b.size()) return fail("short pair");
      std::string value(reinterpret_cast<const char*>(&b[off]), 8);
      const std::size_t len = b[off + 8];
      off += 9;
      if (off + len > b.size()) return fail("short label");
      std::string label(reinterpret_cast<const char*>(&b[off]), len);
      off += len;
      const std::size_t pad = (len + 1) % 8 == 0 ? 0 : 8 - (len + 1) % 8;
      for (std::size_t k = 0; k < pad; ++k)
        if (off + k >= b.size() || b[off + k] != ' ') return fail("padding not blank");
      off += pad;
      set.pairs.emplace_back(value, label);
    }
    if (peek32(b, off) != 4) return fail("type 3 not followed by type 4");
    const std::int32_t m = peek32(b, off + 4);
    off += 8;
    for (std::int32_t i = 0; i < m; ++i, off += 4) set.members.push_back(peek32(b, off));
    if (off > b.size()) return fail("short type 4");
    scan.sets.push_back(std::move(set));
  }
  scan.nextType = peek32(b, off);
  return scan;
}

}  // namespace kova_test

#endif

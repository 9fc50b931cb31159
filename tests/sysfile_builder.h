// Hand-made system files for the reading tests: the header, variable records,
// machine-information and other records, the terminator, and case data
// (plain or compressed), in either byte order. Nothing here uses the
// library's writer.
#ifndef KOVA_TESTS_SYSFILE_BUILDER_H
#define KOVA_TESTS_SYSFILE_BUILDER_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace kova_test {

constexpr std::uint64_t kMachineSysmis = 0xFFEFFFFFFFFFFFFFull;
constexpr std::uint32_t kNumericFormat = 0x00050802;  // F8.2

inline std::uint64_t bitsOf(double d) {
  std::uint64_t u;
  std::memcpy(&u, &d, 8);
  return u;
}
inline double fromBits(std::uint64_t u) {
  double d;
  std::memcpy(&d, &u, 8);
  return d;
}

struct HeaderSpec {
  std::int32_t layout = 2;
  std::int32_t nominal = -1;  // -1: taken from the variables by SysFile
  std::int32_t compression = 0;
  std::int32_t weight = 0;
  std::int32_t caseCount = 0;
  double bias = 100.0;
  std::string first24 = "$FL2@(#) KOVA DATA FILE";
  std::string systemText = "MS WINDOWS Release 7.5 KOVAIO16.DLL";
  std::string date = "05 Jan 96";
  std::string time = "14:03:09";
  std::string label = "hand-made file";
};

// Builds one file record by record; swap writes the opposite byte order.
class SysFile {
 public:
  explicit SysFile(bool swap = false) : b_(swap), swap_(swap) {}

  ByteBuilder& b() { return b_; }
  bool swapped() const { return swap_; }

  SysFile& header(const HeaderSpec& h, std::int32_t slots) {
    b_.text(h.first24, 24).text(h.systemText, 40);
    b_.i32(h.layout).i32(h.nominal >= 0 ? h.nominal : slots).i32(h.compression).i32(h.weight)
        .i32(h.caseCount).f64(h.bias);
    b_.text(h.date, 9).text(h.time, 8).text(h.label, 64).zeros(3);
    return *this;
  }

  // A variable record with its continuation records. Missing values: doubles
  // for a numeric variable, texts (in missingText) for a string.
  SysFile& var(std::int32_t type, const std::string& name, const std::string* label = nullptr,
               std::int32_t missingCode = 0, const std::vector<double>& missing = {},
               const std::vector<std::string>& missingText = {}, std::int32_t layout = 2) {
    b_.i32(2).i32(type).i32(label ? 1 : 0).i32(missingCode);
    b_.i32(static_cast<std::int32_t>(kNumericFormat)).i32(static_cast<std::int32_t>(kNumericFormat));
    b_.text(name, 8);
    if (label) {
      if (layout >= 2) {
        b_.i32(static_cast<std::int32_t>(label->size()));
        b_.text(*label, (label->size() + 3) / 4 * 4);
      } else {
        b_.text(*label, 40);
      }
    }
    int n = missingCode < 0 ? -missingCode : missingCode;
    for (int i = 0; i < n; ++i) {
      if (type == 0) b_.f64(missing[static_cast<std::size_t>(i)]);
      else b_.text(missingText[static_cast<std::size_t>(i)], 8);
    }
    for (int c = 0; c < (type - 1) / 8; ++c)
      b_.i32(2).i32(-1).i32(0).i32(0).i32(0).i32(0).text("", 8);
    return *this;
  }

  SysFile& intInfo(std::int32_t count = 8, std::int32_t size = 4) {
    b_.i32(7).i32(3).i32(size).i32(count);
    const std::int32_t v[8] = {7, 5, 0, 720, 1, 1, 2, 2};
    for (std::int32_t i = 0; i < count; ++i) b_.i32(i < 8 ? v[i] : 1000 + i);
    return *this;
  }

  SysFile& floatInfo(std::uint64_t sysmis = kMachineSysmis, std::int32_t count = 3,
                     std::int32_t size = 8) {
    b_.i32(7).i32(4).i32(size).i32(count);
    const std::uint64_t v[3] = {sysmis, 0x7FEFFFFFFFFFFFFFull, 0xFFEFFFFFFFFFFFFEull};
    for (std::int32_t i = 0; i < count; ++i) b_.bits64(i < 3 ? v[i] : 0);
    return *this;
  }

  // A type-3 record of numeric value labels and its type-4 record.
  SysFile& numericLabels(const std::vector<std::pair<double, std::string>>& pairs,
                         const std::vector<std::int32_t>& slots) {
    b_.i32(3).i32(static_cast<std::int32_t>(pairs.size()));
    for (const auto& p : pairs) {
      b_.f64(p.first);
      labelText(p.second);
    }
    return members(slots);
  }
  // The same for string values (8 characters each, never reversed).
  SysFile& stringLabels(const std::vector<std::pair<std::string, std::string>>& pairs,
                        const std::vector<std::int32_t>& slots) {
    b_.i32(3).i32(static_cast<std::int32_t>(pairs.size()));
    for (const auto& p : pairs) {
      b_.text(p.first, 8);
      labelText(p.second);
    }
    return members(slots);
  }

  SysFile& terminator() {
    b_.i32(999).i32(0);
    return *this;
  }

  // Uncompressed case: one 8-byte value per slot; doubles are written in
  // the file's order, string slots as text.
  SysFile& number(double d) {
    b_.f64(d);
    return *this;
  }
  SysFile& bits(std::uint64_t u) {
    b_.bits64(u);
    return *this;
  }
  SysFile& text8(const std::string& s) {
    b_.text(s, 8);
    return *this;
  }

  const Bytes& bytes() const { return b_.bytes(); }

 private:
  void labelText(const std::string& l) {
    b_.byte(static_cast<unsigned char>(l.size()));
    b_.text(l, (l.size() + 1 + 7) / 8 * 8 - 1);
  }
  SysFile& members(const std::vector<std::int32_t>& slots) {
    b_.i32(4).i32(static_cast<std::int32_t>(slots.size()));
    for (std::int32_t s : slots) b_.i32(s);
    return *this;
  }

  ByteBuilder b_;
  bool swap_;
};

// Compressed case data, one slot at a time, in the file's byte order.
class Compressor {
 public:
  explicit Compressor(bool swap = false, std::uint64_t sysmis = kMachineSysmis)
      : swap_(swap), sysmis_(sysmis) {}

  void number(double d) {
    std::uint64_t u = bitsOf(d);
    if (u == sysmis_) return code(255);
    if (d >= -99 && d <= 151 && d == static_cast<double>(static_cast<int>(d)) && !(d == 0 && std::signbit(d)))
      return code(static_cast<unsigned char>(static_cast<int>(d) + 100));
    unsigned char item[8];
    if (swap_) u = __builtin_bswap64(u);
    std::memcpy(item, &u, 8);
    data(item);
  }
  void text(const std::string& s) {
    unsigned char item[8];
    for (int i = 0; i < 8; ++i) item[i] = i < static_cast<int>(s.size()) ? static_cast<unsigned char>(s[static_cast<std::size_t>(i)]) : ' ';
    if (std::memcmp(item, "        ", 8) == 0) return code(254);
    data(item);
  }
  // A raw code (for malformed data).
  void code(unsigned char c) {
    if (count_ == 8) flush();
    block_[count_++] = c;
  }
  // Ends the data: 252 when the block has room, then the block is written.
  Bytes finish(bool endCode = true) {
    if (count_ > 0) {
      if (count_ < 8 && endCode) block_[count_++] = 252;
      flush();
    }
    return out_;
  }
  std::size_t codes() const { return count_; }

 private:
  void data(const unsigned char item[8]) {
    code(253);
    items_.insert(items_.end(), item, item + 8);
  }
  void flush() {
    for (int i = count_; i < 8; ++i) block_[i] = 0;
    out_.insert(out_.end(), block_, block_ + 8);
    out_.insert(out_.end(), items_.begin(), items_.end());
    items_.clear();
    count_ = 0;
  }

  bool swap_;
  std::uint64_t sysmis_;
  unsigned char block_[8] = {};
  int count_ = 0;
  Bytes items_;
  Bytes out_;
};

}  // namespace kova_test

#endif

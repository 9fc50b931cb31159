// The three special floating-point values of system files, by bit pattern.
#ifndef KOVA_CORE_CONSTANTS_H
#define KOVA_CORE_CONSTANTS_H

#include <cstdint>
#include <cstring>

namespace kova {

constexpr std::uint64_t kSysmisBits = 0xFFEFFFFFFFFFFFFFull;   // system-missing
constexpr std::uint64_t kHighestBits = 0x7FEFFFFFFFFFFFFFull;  // highest value
constexpr std::uint64_t kLowestBits = 0xFFEFFFFFFFFFFFFEull;   // lowest value

inline double doubleFromBits(std::uint64_t bits) noexcept {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}
inline std::uint64_t bitsOfDouble(double d) noexcept {
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return bits;
}

inline double sysmisValue() noexcept { return doubleFromBits(kSysmisBits); }
inline double highestValue() noexcept { return doubleFromBits(kHighestBits); }
inline double lowestValue() noexcept { return doubleFromBits(kLowestBits); }

}  // namespace kova

#endif

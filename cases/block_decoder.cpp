/*
 * Expands byte code into slots by the widest path that both the build and the processor offer.
 * decodeBlocks enters at the wide path, which hands over to the vector path and that one to the
 * portable path, so a call gets decoded on a processor with neither extension. The paths share one
 * signature and read a BlockTable that the caller must have built with makeBlockTable beforehand.
 */
#include "cases/block_decoder.h"

#include "cases/block_kernel_impl.h"

namespace kova {

// Defined in block_decoder_avx2.cpp, built for AVX2; call only when the
// processor has it.
BlockRun decodeBlocksAvx2(const unsigned char* in, std::size_t len, const BlockTable& table,
                          bool swap, unsigned char* dst, std::size_t maxSlots) noexcept;
bool avx2PathBuilt() noexcept;
// Defined in block_decoder_avx512.cpp, built for AVX-512.
BlockRun decodeBlocksAvx512(const unsigned char* in, std::size_t len, const BlockTable& table,
                            bool swap, unsigned char* dst, std::size_t maxSlots) noexcept;
bool avx512PathBuilt() noexcept;

namespace {

// The kernel handed to runBlocks as a template argument; it leaves the length parameter unnamed
// because it makes no use of it.
struct PortableKernel {
  template <bool Swap>
  static void block(const unsigned char* p, std::size_t, const std::uint64_t* value,
                    unsigned char* out) noexcept {
    plainBlockPortable<Swap>(p, value, out);
  }
};

bool cpuHasAvx2() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
#else
  return false;
#endif
}

// Each of these subsets has its own processor flag, so having the F set alone is not enough.
bool cpuHasAvx512() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
         __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
         __builtin_cpu_supports("popcnt");
#else
  return false;
#endif
}

}  // namespace

BlockTable makeBlockTable(double sysmis) noexcept {
  BlockTable t;
  // Code 1 gives -99.0, code 105 gives 5.0 and code 251 gives 151.0; the entries skipped here stay
  // zero from the initializer.
  for (int c = 1; c < kCodeEnd; ++c) {
    const double v = static_cast<double>(c - kCodeBias);
    // Copies the bits of the double; a plain assignment would convert it to an integer.
    std::memcpy(&t.value[c], &v, 8);
  }
  std::memset(&t.value[kCodeBlank], ' ', 8);
  std::memcpy(&t.value[kCodeSysmis], &sysmis, 8);
  return t;
}

BlockRun decodeBlocksPortable(const unsigned char* in, std::size_t len, const BlockTable& table,
                              bool swap, unsigned char* dst, std::size_t maxSlots) noexcept {
  // Turns swap into a template argument, so it is tested once per call and not for each block.
  return swap ? runBlocks<PortableKernel, true>(in, len, table, dst, maxSlots)
              : runBlocks<PortableKernel, false>(in, len, table, dst, maxSlots);
}

bool vectorPathAvailable() noexcept {
  // Worked out on the first call and kept; initialization of a local static is thread-safe.
  static const bool available = avx2PathBuilt() && cpuHasAvx2();
  return available;
}

BlockRun decodeBlocksVector(const unsigned char* in, std::size_t len, const BlockTable& table,
                            bool swap, unsigned char* dst, std::size_t maxSlots) noexcept {
  if (!vectorPathAvailable()) return decodeBlocksPortable(in, len, table, swap, dst, maxSlots);
  return decodeBlocksAvx2(in, len, table, swap, dst, maxSlots);
}

bool widePathAvailable() noexcept {
  static const bool available = avx512PathBuilt() && cpuHasAvx512();
  return available;
}

BlockRun decodeBlocksWide(const unsigned char* in, std::size_t len, const BlockTable& table,
                          bool swap, unsigned char* dst, std::size_t maxSlots) noexcept {
  // Must come before the call below, as AVX-512 instructions fault on a processor that lacks them.
  if (!widePathAvailable()) return decodeBlocksVector(in, len, table, swap, dst, maxSlots);
  return decodeBlocksAvx512(in, len, table, swap, dst, maxSlots);
}

BlockRun decodeBlocks(const unsigned char* in, std::size_t len, const BlockTable& table, bool swap,
                      unsigned char* dst, std::size_t maxSlots) noexcept {
  return decodeBlocksWide(in, len, table, swap, dst, maxSlots);
}

}  // namespace kova

// The vector block decoder. This file alone is built with -mavx2 (see
// CMakeLists.txt); block_decoder.cpp calls into it only on a processor with
// AVX2. Without AVX2 in the build it forwards to the portable path.
#include "cases/block_decoder.h"

#include "cases/block_kernel_impl.h"

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace kova {

BlockRun decodeBlocksAvx2(const unsigned char* in, std::size_t len, const BlockTable& table,
                          bool swap, unsigned char* dst, std::size_t maxSlots) noexcept;
bool avx2PathBuilt() noexcept;

#if defined(__AVX2__)
namespace {

// For each mask of the 253s in a block (bit k: code k is 253), byte k holds
// the number of 253s before code k: the index of code k's item.
struct PrefixTable {
  std::uint64_t at[256];
};

constexpr PrefixTable makePrefixTable() {
  PrefixTable t{};
  for (unsigned m = 0; m < 256; ++m) {
    std::uint64_t v = 0;
    unsigned n = 0;
    for (unsigned k = 0; k < 8; ++k) {
      v |= static_cast<std::uint64_t>(n) << (8 * k);
      n += (m >> k) & 1u;
    }
    t.at[m] = v;
  }
  return t;
}

constexpr PrefixTable kPrefix = makePrefixTable();

// Four slots: lanes of 64 bits with the codes c (widened), the item index j
// of each lane, the eight items in a and b.
// The values of the single-byte codes are worked out, not looked up: a
// code c in 1..251 is the double c - 100 (as makeBlockTable has it), 254
// and 255 take the table's entries. c32 holds the four codes as 32-bit
// integers.
template <bool Swap>
inline __m256i fourSlots(__m128i c32, __m256i c, __m256i j, __m256i a, __m256i b,
                         const std::uint64_t* value) {
  __m256i vals = _mm256_castpd_si256(
      _mm256_cvtepi32_pd(_mm_sub_epi32(c32, _mm_set1_epi32(kCodeBias))));
  vals = _mm256_blendv_epi8(vals, _mm256_set1_epi64x(static_cast<long long>(value[kCodeBlank])),
                            _mm256_cmpeq_epi64(c, _mm256_set1_epi64x(kCodeBlank)));
  vals = _mm256_blendv_epi8(vals, _mm256_set1_epi64x(static_cast<long long>(value[kCodeSysmis])),
                            _mm256_cmpeq_epi64(c, _mm256_set1_epi64x(kCodeSysmis)));
  const __m256i three = _mm256_set1_epi64x(3);
  const __m256i d = _mm256_slli_epi64(_mm256_and_si256(j, three), 1);
  const __m256i perm =
      _mm256_or_si256(d, _mm256_slli_epi64(_mm256_add_epi64(d, _mm256_set1_epi64x(1)), 32));
  const __m256i fromA = _mm256_permutevar8x32_epi32(a, perm);
  const __m256i fromB = _mm256_permutevar8x32_epi32(b, perm);
  __m256i it = _mm256_blendv_epi8(fromA, fromB, _mm256_cmpgt_epi64(j, three));
  if (Swap) {
    const __m256i rev = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6,
                                         5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    it = _mm256_shuffle_epi8(it, rev);
  }
  const __m256i data = _mm256_cmpeq_epi64(c, _mm256_set1_epi64x(kCodeData));
  return _mm256_blendv_epi8(vals, it, data);
}

struct Avx2Kernel {
  template <bool Swap>
  static void block(const unsigned char* p, std::size_t avail, const std::uint64_t* value,
                    unsigned char* out) noexcept {
    if (avail < 72) {  // the two loads of items would pass the input's end
      plainBlockPortable<Swap>(p, value, out);
      return;
    }
    const __m128i codes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    const unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(codes, _mm_set1_epi8(static_cast<char>(kCodeData))))) &
        0xFFu;
    const __m128i pre = _mm_cvtsi64_si128(static_cast<long long>(kPrefix.at[mask]));
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 8));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 40));
    const __m128i codesHi = _mm_srli_si128(codes, 4);
    const __m256i lo = fourSlots<Swap>(_mm_cvtepu8_epi32(codes), _mm256_cvtepu8_epi64(codes),
                                       _mm256_cvtepu8_epi64(pre), a, b, value);
    const __m256i hi = fourSlots<Swap>(_mm_cvtepu8_epi32(codesHi), _mm256_cvtepu8_epi64(codesHi),
                                       _mm256_cvtepu8_epi64(_mm_srli_si128(pre, 4)), a, b, value);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), lo);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), hi);
  }
};

}  // namespace

BlockRun decodeBlocksAvx2(const unsigned char* in, std::size_t len, const BlockTable& table,
                          bool swap, unsigned char* dst, std::size_t maxSlots) noexcept {
  return swap ? runBlocks<Avx2Kernel, true>(in, len, table, dst, maxSlots)
              : runBlocks<Avx2Kernel, false>(in, len, table, dst, maxSlots);
}

bool avx2PathBuilt() noexcept { return true; }

#else

BlockRun decodeBlocksAvx2(const unsigned char* in, std::size_t len, const BlockTable& table,
                          bool swap, unsigned char* dst, std::size_t maxSlots) noexcept {
  return decodeBlocksPortable(in, len, table, swap, dst, maxSlots);
}

bool avx2PathBuilt() noexcept { return false; }

#endif

}  // namespace kova

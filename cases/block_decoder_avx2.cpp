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

// Four slots are one half of a block. For the 253s of a half (bit k of a
// nibble: code k of the half is 253), perm[n] moves the items, loaded from
// the half's first item on, to the lanes of their codes (32-bit lane
// indices, two per slot), and lanes[n] is all ones in the lanes of the
// 253s. A lane without a 253 takes an index that is never used.
struct HalfTables {
  std::uint32_t perm[16][8];
  std::uint64_t lanes[16][4];
};

constexpr HalfTables makeHalfTables() {
  HalfTables t{};
  for (unsigned m = 0; m < 16; ++m) {
    unsigned n = 0;
    for (unsigned k = 0; k < 4; ++k) {
      t.perm[m][2 * k] = 2 * n;
      t.perm[m][2 * k + 1] = 2 * n + 1;
      t.lanes[m][k] = (m >> k) & 1u ? ~std::uint64_t{0} : 0;
      n += (m >> k) & 1u;
    }
    for (unsigned k = 0; k < 8; ++k)
      if (t.perm[m][k] > 7) t.perm[m][k] = 7;
  }
  return t;
}

alignas(32) constexpr HalfTables kHalf = makeHalfTables();

inline __m256i load256(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }

// The four slots of a half: items from its first item on in items, its
// four codes widened to 32 bits in c32, m the nibble of its 253s. The
// values of the codes 1..251 are worked out, not looked up: the double
// c - 100, as makeBlockTable has it; 254 and 255 take the table's entries.
template <bool Swap>
inline __m256i halfSlots(__m256i items, __m128i c32, unsigned m, const std::uint64_t* value) {
  __m256i it = _mm256_permutevar8x32_epi32(items, load256(kHalf.perm[m]));
  if (Swap) {
    const __m256i rev = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6,
                                         5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    it = _mm256_shuffle_epi8(it, rev);
  }
  __m256i vals = _mm256_castpd_si256(_mm256_cvtepi32_pd(_mm_sub_epi32(c32, _mm_set1_epi32(kCodeBias))));
  const __m256i c = _mm256_cvtepu32_epi64(c32);
  vals = _mm256_blendv_epi8(vals, _mm256_set1_epi64x(static_cast<long long>(value[kCodeBlank])),
                            _mm256_cmpeq_epi64(c, _mm256_set1_epi64x(kCodeBlank)));
  vals = _mm256_blendv_epi8(vals, _mm256_set1_epi64x(static_cast<long long>(value[kCodeSysmis])),
                            _mm256_cmpeq_epi64(c, _mm256_set1_epi64x(kCodeSysmis)));
  return _mm256_blendv_epi8(vals, it, load256(kHalf.lanes[m]));
}

struct Avx2Kernel {
  template <bool Swap>
  static void block(const unsigned char* p, std::size_t avail, const std::uint64_t* value,
                    unsigned char* out) noexcept {
    if (avail < 72) {  // the loads of items would pass the input's end
      plainBlockPortable<Swap>(p, value, out);
      return;
    }
    const __m128i codes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    const unsigned data = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(codes, _mm_set1_epi8(static_cast<char>(kCodeData)))));
    const unsigned lo = data & 15u;
    const unsigned hi = (data >> 4) & 15u;
    // The high half's items start behind the low half's: at most 4 items
    // on, so both 32-byte loads stay within the block's 64 bytes of items.
    const unsigned char* items = p + 8;
    const __m256i a = halfSlots<Swap>(load256(items), _mm_cvtepu8_epi32(codes), lo, value);
    const __m256i b = halfSlots<Swap>(load256(items + 8 * __builtin_popcount(lo)),
                                      _mm_cvtepu8_epi32(_mm_srli_si128(codes, 4)), hi, value);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), a);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), b);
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

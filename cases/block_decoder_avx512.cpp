// The wide vector block decoder. This file alone is built with AVX-512 (F,
// DQ, BW, VL; see CMakeLists.txt); block_decoder.cpp calls into it only on a
// processor that has them. Without them in the build it forwards to the
// AVX2 path.
#include "cases/block_decoder.h"

#include "cases/block_kernel_impl.h"

#if defined(__AVX512F__) && defined(__AVX512DQ__) && defined(__AVX512BW__) && defined(__AVX512VL__)
#include <immintrin.h>
#define KOVA_WIDE_PATH 1
#endif

namespace kova {

BlockRun decodeBlocksAvx512(const unsigned char* in, std::size_t len, const BlockTable& table,
                            bool swap, unsigned char* dst, std::size_t maxSlots) noexcept;
bool avx512PathBuilt() noexcept;

#if defined(KOVA_WIDE_PATH)
namespace {

// A block in one go: the mask of its 253s spreads the items, loaded from
// the first on, to the slots of their codes (an expand), and the values of
// the codes 1..251 are worked out as the double c - 100 (as makeBlockTable
// has it); 254 and 255 take the table's entries.
struct Avx512Kernel {
  template <bool Swap>
  static void block(const unsigned char* p, std::size_t avail, const std::uint64_t* value,
                    unsigned char* out) noexcept {
    if (avail < 72) {  // the load of the items would pass the input's end
      plainBlockPortable<Swap>(p, value, out);
      return;
    }
    const __m128i codes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    const __mmask8 data = static_cast<__mmask8>(
        _mm_cmpeq_epi8_mask(codes, _mm_set1_epi8(static_cast<char>(kCodeData))));
    __m512i it = _mm512_maskz_expand_epi64(data, _mm512_loadu_si512(p + 8));
    if (Swap) {
      const __m512i rev = _mm512_set4_epi64(0x08090a0b0c0d0e0fLL, 0x0001020304050607LL,
                                            0x08090a0b0c0d0e0fLL, 0x0001020304050607LL);
      it = _mm512_shuffle_epi8(it, rev);
    }
    // (The zero-masked form: the plain one trips a false warning of GCC 12.)
    const __m512i c = _mm512_maskz_cvtepu8_epi64(0xFF, codes);
    __m512i vals = _mm512_castpd_si512(_mm512_cvtepi64_pd(_mm512_sub_epi64(c, _mm512_set1_epi64(kCodeBias))));
    vals = _mm512_mask_mov_epi64(vals, _mm512_cmpeq_epi64_mask(c, _mm512_set1_epi64(kCodeBlank)),
                                 _mm512_set1_epi64(static_cast<long long>(value[kCodeBlank])));
    vals = _mm512_mask_mov_epi64(vals, _mm512_cmpeq_epi64_mask(c, _mm512_set1_epi64(kCodeSysmis)),
                                 _mm512_set1_epi64(static_cast<long long>(value[kCodeSysmis])));
    _mm512_storeu_si512(out, _mm512_mask_mov_epi64(vals, data, it));
  }
};

}  // namespace

BlockRun decodeBlocksAvx512(const unsigned char* in, std::size_t len, const BlockTable& table,
                            bool swap, unsigned char* dst, std::size_t maxSlots) noexcept {
  return swap ? runBlocks<Avx512Kernel, true>(in, len, table, dst, maxSlots)
              : runBlocks<Avx512Kernel, false>(in, len, table, dst, maxSlots);
}

bool avx512PathBuilt() noexcept { return true; }

#else

BlockRun decodeBlocksAvx512(const unsigned char* in, std::size_t len, const BlockTable& table,
                            bool swap, unsigned char* dst, std::size_t maxSlots) noexcept {
  return decodeBlocksVector(in, len, table, swap, dst, maxSlots);
}

bool avx512PathBuilt() noexcept { return false; }

#endif

}  // namespace kova

// The multiply-add by GF2P8AFFINEQB in the 512-bit registers of AVX-512:
// multiplication by a constant is linear over the 16 bits of a word, so
// four 8x8 bit matrices make it, two affines a vector. Compiled with
// -mgfni -mavx512bw; run only where the processor has both.
#include "engine/Gf16Kernel.h"

#include <immintrin.h>

void engine::gf16::MultiplyAddGfni(uint8_t* dst, const uint8_t* src, size_t bytes, const uint64_t (&matrices)[4])
{
  const auto lanes = [](const uint8_t* p) {
    return _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  };
  const __m512i split = lanes(kSplitBytes), merge = lanes(kMergeBytes);
  // In each lane the low bytes meet low to low, the high ones high to high;
  // with the halves swapped, high to low and low to high.
  const auto m = [&](int lo, int hi) {
    const auto l = static_cast<long long>(matrices[lo]), h = static_cast<long long>(matrices[hi]);
    return _mm512_set_epi64(h, l, h, l, h, l, h, l);
  };
  const __m512i same = m(0, 1), crossed = m(2, 3);
  for (size_t i = 0; i < bytes; i += 64) {
    const __m512i x = _mm512_shuffle_epi8(_mm512_loadu_si512(src + i), split);
    const __m512i swapped = _mm512_shuffle_epi32(x, _MM_PERM_BADC);
    const __m512i product = _mm512_xor_si512(_mm512_gf2p8affine_epi64_epi8(x, same, 0),
                                             _mm512_gf2p8affine_epi64_epi8(swapped, crossed, 0));
    _mm512_storeu_si512(dst + i, _mm512_xor_si512(_mm512_loadu_si512(dst + i), _mm512_shuffle_epi8(product, merge)));
  }
}

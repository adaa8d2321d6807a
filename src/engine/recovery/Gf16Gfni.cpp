// The multiply-add by GF2P8AFFINEQB in the 512-bit registers of AVX-512:
// multiplication by a constant is linear over the 16 bits of a word, so
// four 8x8 bit matrices make it, two affines a vector. Compiled with
// -mgfni -mavx512bw; run only where the processor has both.
#include "engine/recovery/Gf16Kernel.h"

#include <immintrin.h>

namespace {

__m512i Lanes(const uint8_t* p)
{
  return _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Qwords 0, 2, ... of a then b, and 1, 3, ...: after the split of each
// lane, the low bytes of both vectors' words and their high bytes; and the
// way back.
alignas(64) constexpr int64_t kEvenQwords[8] = {0, 2, 4, 6, 8, 10, 12, 14};
alignas(64) constexpr int64_t kOddQwords[8] = {1, 3, 5, 7, 9, 11, 13, 15};
alignas(64) constexpr int64_t kFirstBack[8] = {0, 8, 1, 9, 2, 10, 3, 11};
alignas(64) constexpr int64_t kSecondBack[8] = {4, 12, 5, 13, 6, 14, 7, 15};

__m512i Qwords(const int64_t (&q)[8])
{
  return _mm512_load_si512(q);
}

}  // namespace

void engine::gf16::ToGfniLayout(const uint8_t* src, uint8_t* dst, size_t bytes)
{
  const __m512i split = Lanes(kSplitBytes), even = Qwords(kEvenQwords), odd = Qwords(kOddQwords);
  for (size_t i = 0; i < bytes; i += kGfniManyBlock) {
    const __m512i a = _mm512_shuffle_epi8(_mm512_loadu_si512(src + i), split);
    const __m512i b = _mm512_shuffle_epi8(_mm512_loadu_si512(src + i + 64), split);
    _mm512_storeu_si512(dst + i, _mm512_permutex2var_epi64(a, even, b));
    _mm512_storeu_si512(dst + i + 64, _mm512_permutex2var_epi64(a, odd, b));
  }
}

void engine::gf16::FromGfniLayout(uint8_t* data, size_t bytes)
{
  const __m512i merge = Lanes(kMergeBytes), first = Qwords(kFirstBack), second = Qwords(kSecondBack);
  for (size_t i = 0; i < bytes; i += kGfniManyBlock) {
    const __m512i lo = _mm512_loadu_si512(data + i), hi = _mm512_loadu_si512(data + i + 64);
    _mm512_storeu_si512(data + i, _mm512_shuffle_epi8(_mm512_permutex2var_epi64(lo, first, hi), merge));
    _mm512_storeu_si512(data + i + 64, _mm512_shuffle_epi8(_mm512_permutex2var_epi64(lo, second, hi), merge));
  }
}

// With the low and the high bytes apart, each of the four matrices is one
// affine over a whole vector: low = ll(low) + lh(high), high = hl(low) +
// hh(high).
void engine::gf16::MultiplyAddManyGfni(uint8_t* dst, const uint8_t* const* srcs, const uint64_t* const* matrices,
                                       size_t count, size_t bytes)
{
  constexpr size_t kMost = 16;
  for (size_t k0 = 0; k0 < count; k0 += kMost) {
    const size_t n = count - k0 < kMost ? count - k0 : kMost;
    __m512i m[kMost][4];
    for (size_t k = 0; k < n; ++k)
      for (int j = 0; j < 4; ++j) m[k][j] = _mm512_set1_epi64(static_cast<long long>(matrices[k0 + k][j]));
    for (size_t i = 0; i < bytes; i += kGfniManyBlock) {
      __m512i lo = _mm512_loadu_si512(dst + i), hi = _mm512_loadu_si512(dst + i + 64);
      for (size_t k = 0; k < n; ++k) {
        const __m512i sl = _mm512_loadu_si512(srcs[k0 + k] + i), sh = _mm512_loadu_si512(srcs[k0 + k] + i + 64);
        lo = _mm512_ternarylogic_epi64(lo, _mm512_gf2p8affine_epi64_epi8(sl, m[k][0], 0),
                                       _mm512_gf2p8affine_epi64_epi8(sh, m[k][2], 0), 0x96);
        hi = _mm512_ternarylogic_epi64(hi, _mm512_gf2p8affine_epi64_epi8(sl, m[k][3], 0),
                                       _mm512_gf2p8affine_epi64_epi8(sh, m[k][1], 0), 0x96);
      }
      _mm512_storeu_si512(dst + i, lo);
      _mm512_storeu_si512(dst + i + 64, hi);
    }
  }
}

void engine::gf16::MultiplyAddGfni(uint8_t* dst, const uint8_t* src, size_t bytes, const uint64_t (&matrices)[4])
{
  const __m512i split = Lanes(kSplitBytes), merge = Lanes(kMergeBytes);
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

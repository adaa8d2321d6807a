// 16 lanes in the 512-bit registers of AVX-512F: each round function is one
// vpternlogd, each rotation one vprold. Compiled with -mavx512f; run only
// where the processor has it.
#include "engine/digest/Md5LanesKernel.h"

#include <immintrin.h>

namespace {

struct Avx512 {
  using Vec = __m512i;
  static constexpr int kLanes = 16;

  static Vec Load(const uint32_t* p) { return _mm512_loadu_si512(p); }
  static void Store(uint32_t* p, Vec v) { _mm512_storeu_si512(p, v); }
  static Vec Add(Vec a, Vec b) { return _mm512_add_epi32(a, b); }
  static Vec Set1(uint32_t k) { return _mm512_set1_epi32(int(k)); }

  // The truth tables of F, G, H and I over (b, c, d).
  template <int round>
  static Vec Round(Vec b, Vec c, Vec d)
  {
    constexpr int kTable[4] = {0xCA, 0xE4, 0x96, 0x39};
    // A scalar constant: an unoptimised build takes no array element as the
    // instruction's immediate.
    constexpr int table = kTable[round];
    return _mm512_ternarylogic_epi32(b, c, d, table);
  }

  template <int s>
  static Vec Rol(Vec a)
  {
    return _mm512_rol_epi32(a, s);
  }

  static Vec Unpack32Lo(Vec a, Vec b) { return _mm512_unpacklo_epi32(a, b); }
  static Vec Unpack32Hi(Vec a, Vec b) { return _mm512_unpackhi_epi32(a, b); }
  static Vec Unpack64Lo(Vec a, Vec b) { return _mm512_unpacklo_epi64(a, b); }
  static Vec Unpack64Hi(Vec a, Vec b) { return _mm512_unpackhi_epi64(a, b); }

  // Row l of the 16x16 words (block of lane l) into column l of x.
  static void Transpose(const uint8_t* const* p, Vec (&x)[16])
  {
    Vec r[16];
    for (int l = 0; l < 16; ++l) r[l] = _mm512_loadu_si512(p[l]);
    TransposeQuads<Avx512>(r);
    // Then the 128-bit parts across the four groups of rows.
    for (int j = 0; j < 4; ++j) {
      const Vec even01 = _mm512_shuffle_i32x4(r[j], r[4 + j], 0x88);
      const Vec odd01 = _mm512_shuffle_i32x4(r[j], r[4 + j], 0xDD);
      const Vec even23 = _mm512_shuffle_i32x4(r[8 + j], r[12 + j], 0x88);
      const Vec odd23 = _mm512_shuffle_i32x4(r[8 + j], r[12 + j], 0xDD);
      x[j] = _mm512_shuffle_i32x4(even01, even23, 0x88);
      x[8 + j] = _mm512_shuffle_i32x4(even01, even23, 0xDD);
      x[4 + j] = _mm512_shuffle_i32x4(odd01, odd23, 0x88);
      x[12 + j] = _mm512_shuffle_i32x4(odd01, odd23, 0xDD);
    }
  }
};

}  // namespace

void engine::lanes::CompressAvx512(uint32_t* state, const uint8_t* const* data, uint32_t moving, size_t blocks)
{
  Compress<Avx512>(state, data, moving, blocks);
}

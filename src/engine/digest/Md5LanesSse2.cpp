// 4 lanes in the 128-bit registers of SSE2, which every x86-64 processor has.
#include "engine/digest/Md5LanesKernel.h"

#include <emmintrin.h>

namespace {

struct Sse2 {
  using Vec = __m128i;
  static constexpr int kLanes = 4;

  static Vec Load(const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const Vec*>(p)); }
  static void Store(uint32_t* p, Vec v) { _mm_storeu_si128(reinterpret_cast<Vec*>(p), v); }
  static Vec Add(Vec a, Vec b) { return _mm_add_epi32(a, b); }
  static Vec Set1(uint32_t k) { return _mm_set1_epi32(int(k)); }

  template <int round>
  static Vec Round(Vec b, Vec c, Vec d)
  {
    if constexpr (round == 0) return _mm_xor_si128(d, _mm_and_si128(b, _mm_xor_si128(c, d)));
    // Here d chooses, b where it is set and c elsewhere; andnot inverts its first operand, so the
    // order of d and c matters.
    if constexpr (round == 1) return _mm_or_si128(_mm_and_si128(b, d), _mm_andnot_si128(d, c));
    if constexpr (round == 2) return _mm_xor_si128(b, _mm_xor_si128(c, d));
    if constexpr (round == 3) return _mm_xor_si128(c, _mm_or_si128(b, _mm_xor_si128(d, _mm_set1_epi32(-1))));
  }

  template <int s>
  static Vec Rol(Vec a)
  {
    // The bits shifted out at the top come back at the bottom: with s = 7, the top 7 bits move
    // down by 25.
    return _mm_or_si128(_mm_slli_epi32(a, s), _mm_srli_epi32(a, 32 - s));
  }

  static Vec Unpack32Lo(Vec a, Vec b) { return _mm_unpacklo_epi32(a, b); }
  static Vec Unpack32Hi(Vec a, Vec b) { return _mm_unpackhi_epi32(a, b); }
  static Vec Unpack64Lo(Vec a, Vec b) { return _mm_unpacklo_epi64(a, b); }
  static Vec Unpack64Hi(Vec a, Vec b) { return _mm_unpackhi_epi64(a, b); }

  // Each quarter of the 4 blocks, a 4x4 transpose.
  static void Transpose(const uint8_t* const* p, Vec (&x)[16])
  {
    for (int q = 0; q < 4; ++q) {
      Vec r[4];
      for (int l = 0; l < 4; ++l) r[l] = _mm_loadu_si128(reinterpret_cast<const Vec*>(p[l] + 16 * q));
      // A register is a single 128-bit part here, so these two steps complete the transpose: r[j]
      // then holds word j of the quarter for lanes 0 to 3, and no shuffle across parts is needed.
      // For q = 2 and j = 1 it becomes x[9].
      TransposeQuads<Sse2>(r);
      for (int j = 0; j < 4; ++j) x[4 * q + j] = r[j];
    }
  }
};

}  // namespace

void engine::lanes::CompressSse2(uint32_t* state, const uint8_t* const* data, uint32_t moving, size_t blocks)
{
  Compress<Sse2>(state, data, moving, blocks);
}

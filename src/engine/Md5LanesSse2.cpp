// 4 lanes in the 128-bit registers of SSE2, which every x86-64 processor has.
#include "engine/Md5LanesKernel.h"

#include <emmintrin.h>

namespace {

// Gives the shared Compress template its vector operations, so that one pass advances four MD5
// computations, one in each 32-bit lane of a register.
struct Sse2 {
  using Vec = __m128i;
  static constexpr int kLanes = 4;

  // The unaligned forms put no alignment demand on the caller's pointers.
  static Vec Load(const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const Vec*>(p)); }
  static void Store(uint32_t* p, Vec v) { _mm_storeu_si128(reinterpret_cast<Vec*>(p), v); }
  static Vec Add(Vec a, Vec b) { return _mm_add_epi32(a, b); }
  static Vec Set1(uint32_t k) { return _mm_set1_epi32(int(k)); }

  template <int round>
  static Vec Round(Vec b, Vec c, Vec d)
  {
    // Picks c where a bit of b is set and d elsewhere, without needing a NOT.
    if constexpr (round == 0) return _mm_xor_si128(d, _mm_and_si128(b, _mm_xor_si128(c, d)));
    // andnot inverts its first operand, so this half is c where d is clear.
    if constexpr (round == 1) return _mm_or_si128(_mm_and_si128(b, d), _mm_andnot_si128(d, c));
    if constexpr (round == 2) return _mm_xor_si128(b, _mm_xor_si128(c, d));
    // SSE2 has no NOT; the XOR with all ones inverts d.
    if constexpr (round == 3) return _mm_xor_si128(c, _mm_or_si128(b, _mm_xor_si128(d, _mm_set1_epi32(-1))));
  }

  template <int s>
  static Vec Rol(Vec a)
  {
    // SSE2 has no rotate either; the right shift must be the logical one, which fills with zeros.
    return _mm_or_si128(_mm_slli_epi32(a, s), _mm_srli_epi32(a, 32 - s));
  }

  // Each quarter of the 4 blocks, a 4x4 transpose.
  static void Transpose(const uint8_t* const* p, Vec (&x)[16])
  {
    for (int q = 0; q < 4; ++q) {
      Vec r[4];
      for (int l = 0; l < 4; ++l) r[l] = _mm_loadu_si128(reinterpret_cast<const Vec*>(p[l] + 16 * q));
      const Vec t0 = _mm_unpacklo_epi32(r[0], r[1]), t1 = _mm_unpackhi_epi32(r[0], r[1]);
      const Vec t2 = _mm_unpacklo_epi32(r[2], r[3]), t3 = _mm_unpackhi_epi32(r[2], r[3]);
      // With q = 1, x[5] takes the high half of t0 and t2: bytes 20 to 23 of blocks 0, 1, 2 and 3,
      // in lane order.
      x[4 * q] = _mm_unpacklo_epi64(t0, t2);
      x[4 * q + 1] = _mm_unpackhi_epi64(t0, t2);
      x[4 * q + 2] = _mm_unpacklo_epi64(t1, t3);
      x[4 * q + 3] = _mm_unpackhi_epi64(t1, t3);
    }
  }
};

}  // namespace

void engine::lanes::CompressSse2(uint32_t* state, const uint8_t* const* data, uint32_t moving, size_t blocks)
{
  Compress<Sse2>(state, data, moving, blocks);
}

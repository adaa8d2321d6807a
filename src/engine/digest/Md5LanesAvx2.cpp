// 8 lanes in the 256-bit registers of AVX2. Compiled with -mavx2; run only
// where the processor has it.
#include "engine/digest/Md5LanesKernel.h"

#include <immintrin.h>

namespace {

struct Avx2 {
  using Vec = __m256i;
  static constexpr int kLanes = 8;

  static Vec Load(const uint32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const Vec*>(p)); }
  static void Store(uint32_t* p, Vec v) { _mm256_storeu_si256(reinterpret_cast<Vec*>(p), v); }
  static Vec Add(Vec a, Vec b) { return _mm256_add_epi32(a, b); }
  static Vec Set1(uint32_t k) { return _mm256_set1_epi32(int(k)); }

  template <int round>
  static Vec Round(Vec b, Vec c, Vec d)
  {
    // Picks c where b is set and d elsewhere: a set bit of b gives d ^ c ^ d = c, a clear one
    // leaves d.
    if constexpr (round == 0) return _mm256_xor_si256(d, _mm256_and_si256(b, _mm256_xor_si256(c, d)));
    if constexpr (round == 1) return _mm256_or_si256(_mm256_and_si256(b, d), _mm256_andnot_si256(d, c));
    if constexpr (round == 2) return _mm256_xor_si256(b, _mm256_xor_si256(c, d));
    // XOR with all ones stands in for NOT, which AVX2 has no instruction for.
    if constexpr (round == 3)
      return _mm256_xor_si256(c, _mm256_or_si256(b, _mm256_xor_si256(d, _mm256_set1_epi32(-1))));
  }

  template <int s>
  static Vec Rol(Vec a)
  {
    // AVX2 has no 32-bit rotate, so two shifts are joined; s comes from kShift, 4 to 23, which
    // keeps both counts between 1 and 31.
    return _mm256_or_si256(_mm256_slli_epi32(a, s), _mm256_srli_epi32(a, 32 - s));
  }

  static Vec Unpack32Lo(Vec a, Vec b) { return _mm256_unpacklo_epi32(a, b); }
  static Vec Unpack32Hi(Vec a, Vec b) { return _mm256_unpackhi_epi32(a, b); }
  static Vec Unpack64Lo(Vec a, Vec b) { return _mm256_unpacklo_epi64(a, b); }
  static Vec Unpack64Hi(Vec a, Vec b) { return _mm256_unpackhi_epi64(a, b); }

  // Words 0-7 and 8-15 of the 8 blocks, each an 8x8 transpose.
  static void Transpose(const uint8_t* const* p, Vec (&x)[16])
  {
    for (int half = 0; half < 2; ++half) {
      Vec r[8];
      for (int l = 0; l < 8; ++l) r[l] = _mm256_loadu_si256(reinterpret_cast<const Vec*>(p[l] + 32 * half));
      TransposeQuads<Avx2>(r);
      for (int j = 0; j < 4; ++j) {
        // The low part of r[j] now holds word j of lanes 0-3 and that of r[4 + j] the same word of
        // lanes 4-7, so 0x20 joins the low parts into word j and 0x31 the high parts into word 4 +
        // j. In the second half, j = 2 fills x[10] and x[14].
        x[8 * half + j] = _mm256_permute2x128_si256(r[j], r[4 + j], 0x20);
        x[8 * half + 4 + j] = _mm256_permute2x128_si256(r[j], r[4 + j], 0x31);
      }
    }
  }
};

}  // namespace

void engine::lanes::CompressAvx2(uint32_t* state, const uint8_t* const* data, uint32_t moving, size_t blocks)
{
  Compress<Avx2>(state, data, moving, blocks);
}

// The split-nibble multiply-add in the 512-bit registers of AVX-512BW, each
// 128-bit lane on its own. Compiled with -mavx512bw; run only where the
// processor has it.
#include "engine/recovery/Gf16Kernel.h"

#include <immintrin.h>

namespace {

struct Avx512 {
  using Vec = __m512i;
  static Vec Load(const uint8_t* p) { return _mm512_loadu_si512(p); }
  static void Store(uint8_t* p, Vec v) { _mm512_storeu_si512(p, v); }
  static Vec Lanes(const uint8_t* p)
  {
    return _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
  static Vec Lanes16(uint8_t v) { return _mm512_set1_epi8(char(v)); }
  static Vec Shuffle(Vec table, Vec index) { return _mm512_shuffle_epi8(table, index); }
  static Vec Unpack64Lo(Vec a, Vec b) { return _mm512_unpacklo_epi64(a, b); }
  static Vec Unpack64Hi(Vec a, Vec b) { return _mm512_unpackhi_epi64(a, b); }
  static Vec Unpack8Lo(Vec a, Vec b) { return _mm512_unpacklo_epi8(a, b); }
  static Vec Unpack8Hi(Vec a, Vec b) { return _mm512_unpackhi_epi8(a, b); }
  static Vec And(Vec a, Vec b) { return _mm512_and_si512(a, b); }
  static Vec Xor(Vec a, Vec b) { return _mm512_xor_si512(a, b); }
  // Two three-way exclusive ors (truth table 0x96).
  static Vec Xor4(Vec a, Vec b, Vec c, Vec d)
  {
    return _mm512_ternarylogic_epi64(_mm512_ternarylogic_epi64(a, b, c, 0x96), d, _mm512_setzero_si512(), 0x96);
  }
  static Vec Shift4(Vec a) { return _mm512_srli_epi16(a, 4); }
};

}  // namespace

void engine::gf16::MultiplyAddAvx512(uint8_t* dst, const uint8_t* src, size_t bytes, const uint8_t (&tables)[8][16])
{
  NibbleMultiplyAdd<Avx512>(dst, src, bytes, tables);
}

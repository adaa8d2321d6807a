// CRC-32 by carry-less multiplication (Intel, "Fast CRC Computation for
// Generic Polynomials Using PCLMULQDQ"): the message folded 512 bits at a
// time, then to 128, 64 and 32 bits, then a Barrett reduction. Compiled with
// -mpclmul -msse4.1; run only where the processor has both.
#include "engine/digest/Crc32Kernel.h"

#include <immintrin.h>

uint32_t engine::crc32::FoldClmul(uint32_t state, const uint8_t* data, size_t bytes)
{
  const auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  // x^(4*128+32) and x^(4*128-32) mod P, and likewise for 128 bits, 64, the
  // polynomial and its Barrett constant; all bit-reflected.
  const __m128i fold4 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
  const __m128i fold1 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
  const __m128i fold64 = _mm_set_epi64x(0, 0x163cd6124);
  const __m128i poly = _mm_set_epi64x(0x1f7011641, 0x1db710641);
  const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);

  __m128i x[4];
  for (int k = 0; k < 4; ++k) x[k] = load(data + 16 * k);
  x[0] = _mm_xor_si128(x[0], _mm_cvtsi32_si128(int(state)));
  size_t at = 64;
  for (; at + 64 <= bytes; at += 64)
    for (int k = 0; k < 4; ++k)
      x[k] = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x[k], fold4, 0x00), _mm_clmulepi64_si128(x[k], fold4, 0x11)),
                           load(data + at + 16 * k));
  const auto fold = [&](__m128i a, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(a, fold1, 0x00), _mm_clmulepi64_si128(a, fold1, 0x11)), next);
  };
  __m128i r = fold(fold(fold(x[0], x[1]), x[2]), x[3]);
  for (; at + 16 <= bytes; at += 16) r = fold(r, load(data + at));
  // 128 bits to 64, with 32 zero bits appended; then to 32.
  r = _mm_xor_si128(_mm_srli_si128(r, 8), _mm_clmulepi64_si128(fold1, r, 0x01));
  r = _mm_xor_si128(_mm_srli_si128(r, 4), _mm_clmulepi64_si128(_mm_and_si128(r, mask32), fold64, 0x00));
  // Barrett: the quotient by the constant, times the polynomial.
  __m128i q = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(r, mask32), poly, 0x10), mask32);
  r = _mm_xor_si128(r, _mm_clmulepi64_si128(q, poly, 0x00));
  return uint32_t(_mm_extract_epi32(r, 1));
}

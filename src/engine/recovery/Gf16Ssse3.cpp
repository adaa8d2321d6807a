// The split-nibble multiply-add in the 128-bit registers of SSSE3. Compiled
// with -mssse3; run only where the processor has it.
#include "engine/recovery/Gf16Kernel.h"

#include <immintrin.h>

namespace {

// Shuffles and unpacks work within 128 bits, the whole of this register, so there is one lane:
// Lanes is a plain load and Lanes16 one byte repeated 16 times.
struct Ssse3 {
  using Vec = __m128i;
  static Vec Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const Vec*>(p)); }
  static void Store(uint8_t* p, Vec v) { _mm_storeu_si128(reinterpret_cast<Vec*>(p), v); }
  static Vec Lanes(const uint8_t* p) { return Load(p); }
  static Vec Lanes16(uint8_t v) { return _mm_set1_epi8(char(v)); }
  // An index byte with its top bit set gives zero instead of a table entry, so nibbles must be
  // masked before the lookup.
  static Vec Shuffle(Vec table, Vec index) { return _mm_shuffle_epi8(table, index); }
  static Vec Unpack64Lo(Vec a, Vec b) { return _mm_unpacklo_epi64(a, b); }
  static Vec Unpack64Hi(Vec a, Vec b) { return _mm_unpackhi_epi64(a, b); }
  static Vec Unpack8Lo(Vec a, Vec b) { return _mm_unpacklo_epi8(a, b); }
  static Vec Unpack8Hi(Vec a, Vec b) { return _mm_unpackhi_epi8(a, b); }
  static Vec And(Vec a, Vec b) { return _mm_and_si128(a, b); }
  static Vec Xor(Vec a, Vec b) { return _mm_xor_si128(a, b); }
  static Vec Xor4(Vec a, Vec b, Vec c, Vec d) { return Xor(Xor(a, b), Xor(c, d)); }
  // Shifts 16-bit words, so bits cross between bytes: 0xABCD becomes 0x0ABC, whose low byte needs
  // a mask of 0x0F to give 0x0C.
  static Vec Shift4(Vec a) { return _mm_srli_epi16(a, 4); }
};

}  // namespace

void engine::gf16::MultiplyAddSsse3(uint8_t* dst, const uint8_t* src, size_t bytes, const uint8_t (&tables)[8][16])
{
  NibbleMultiplyAdd<Ssse3>(dst, src, bytes, tables);
}

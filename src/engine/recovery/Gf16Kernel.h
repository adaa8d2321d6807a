#pragma once
// The multiply-add of GF(2^16) words in vectors: one function per
// instruction set, each in its own file compiled with its own flags and run
// only where the processor has the set. Each takes a whole number of its
// blocks; the caller does the rest.
#include <cstddef>
#include <cstdint>

namespace engine::gf16 {

// The bytes that each kernel takes at a time.
inline constexpr size_t kSsse3Block = 32;
inline constexpr size_t kAvx2Block = 64;
inline constexpr size_t kAvx512Block = 128;
inline constexpr size_t kGfniBlock = 64;

// dst ^= c * src, with c's tables as NibbleTables and AffineMatrices make
// them.
void MultiplyAddSsse3(uint8_t* dst, const uint8_t* src, size_t bytes, const uint8_t (&tables)[8][16]);
void MultiplyAddAvx2(uint8_t* dst, const uint8_t* src, size_t bytes, const uint8_t (&tables)[8][16]);
void MultiplyAddAvx512(uint8_t* dst, const uint8_t* src, size_t bytes, const uint8_t (&tables)[8][16]);
void MultiplyAddGfni(uint8_t* dst, const uint8_t* src, size_t bytes, const uint64_t (&matrices)[4]);

// GFNI's own layout (see HasOwnLayout), whole blocks of kGfniManyBlock
// bytes; and the sum of many products in it.
inline constexpr size_t kGfniManyBlock = 128;
void ToGfniLayout(const uint8_t* src, uint8_t* dst, size_t bytes);
void FromGfniLayout(uint8_t* data, size_t bytes);
void MultiplyAddManyGfni(uint8_t* dst, const uint8_t* const* srcs, const uint64_t* const* matrices, size_t count,
                         size_t bytes);

// The eight 16-entry tables of the split-nibble method: for nibble k of a
// word (k = 0 lowest), the low bytes of c * (v << 4k) for v = 0..15, then
// their high bytes; tables[2k] and tables[2k + 1].
void NibbleTables(uint16_t c, uint8_t (&tables)[8][16]);
// The four 8x8 bit matrices of multiplication by c, as GF2P8AFFINEQB takes
// them: low byte to low, high to high, high to low, low to high.
void AffineMatrices(uint16_t c, uint64_t (&matrices)[4]);

}  // namespace engine::gf16

namespace {

// Within each 128-bit lane: the low bytes of the lane's eight words, then
// their high bytes; and back.
alignas(16) constexpr uint8_t kSplitBytes[16] = {0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15};
alignas(16) constexpr uint8_t kMergeBytes[16] = {0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15};

// The split-nibble method (Plank): two vectors of words become a vector of
// their low bytes and one of their high bytes; each of the four nibbles
// looks up its share of the product's low and high bytes in 16-entry
// tables; the products are interleaved back into words.
template <class V>
[[gnu::always_inline]] inline void NibbleMultiplyAdd(uint8_t* dst, const uint8_t* src, size_t bytes,
                                                     const uint8_t (&tables)[8][16])
{
  using Vec = typename V::Vec;
  constexpr size_t kWidth = sizeof(Vec);
  Vec t[8];
  for (int k = 0; k < 8; ++k) t[k] = V::Lanes(tables[k]);
  const Vec split = V::Lanes(kSplitBytes);
  const Vec nibble = V::Lanes16(0x0f);
  for (size_t i = 0; i < bytes; i += 2 * kWidth) {
    const Vec a = V::Shuffle(V::Load(src + i), split);
    const Vec b = V::Shuffle(V::Load(src + i + kWidth), split);
    const Vec lo = V::Unpack64Lo(a, b), hi = V::Unpack64Hi(a, b);
    const Vec n0 = V::And(lo, nibble), n1 = V::And(V::Shift4(lo), nibble);
    const Vec n2 = V::And(hi, nibble), n3 = V::And(V::Shift4(hi), nibble);
    const Vec pl = V::Xor4(V::Shuffle(t[0], n0), V::Shuffle(t[2], n1), V::Shuffle(t[4], n2), V::Shuffle(t[6], n3));
    const Vec ph = V::Xor4(V::Shuffle(t[1], n0), V::Shuffle(t[3], n1), V::Shuffle(t[5], n2), V::Shuffle(t[7], n3));
    V::Store(dst + i, V::Xor(V::Load(dst + i), V::Unpack8Lo(pl, ph)));
    V::Store(dst + i + kWidth, V::Xor(V::Load(dst + i + kWidth), V::Unpack8Hi(pl, ph)));
  }
}

}  // namespace

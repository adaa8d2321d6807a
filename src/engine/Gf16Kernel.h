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

// The eight 16-entry tables of the split-nibble method: for nibble k of a
// word (k = 0 lowest), the low bytes of c * (v << 4k) for v = 0..15, then
// their high bytes; tables[2k] and tables[2k + 1].
void NibbleTables(uint16_t c, uint8_t (&tables)[8][16]);
// The four 8x8 bit matrices of multiplication by c, as GF2P8AFFINEQB takes
// them: low byte to low, high to high, high to low, low to high.
void AffineMatrices(uint16_t c, uint64_t (&matrices)[4]);

}  // namespace engine::gf16

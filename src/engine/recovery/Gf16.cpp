/*
 * Computes products in GF(2^16) and adds them into buffers by exclusive or. Logarithm and power
 * tables, built once on first use, serve the single-word functions; from them or from repeated
 * doubling a GfMultiplier derives the tables of one constant in the form its instruction set
 * reads. MultiplyAdd hands whole blocks to a vector kernel and finishes the tail with byte tables.
 * MultiplyAddMany does the same for many sources, whose buffers must first have gone through
 * ToOwnLayout, and the sums come back through FromOwnLayout.
 */
#include "engine/recovery/Gf16.h"
#include "engine/IsaChoice.h"

#include <array>
#include <algorithm>
#include <cstring>

#ifdef PARVEX_GF16_X86_KERNELS
#include "engine/recovery/Gf16Kernel.h"
#endif

namespace engine {

namespace gf16 {

namespace {

struct Tables {
  std::array<uint16_t, 2 * kOrder> exp{};  // twice over, so that a sum of two logs needs no modulo
  // log[0] stays 0, the same as log[1], so callers must handle a zero word before looking it up.
  std::array<uint32_t, 65536> log{};
  std::array<uint32_t, kMaxInputSlices> inputLog{};

  Tables()
  {
    uint32_t v = 1;
    for (uint32_t n = 0; n < kOrder; ++n) {
      exp[n] = exp[n + kOrder] = uint16_t(v);
      log[v] = n;
      v <<= 1;
      // Reduction once bit 16 appears: 0x8000 doubled is 0x10000, which becomes 0x100B.
      if (v & 0x10000) v ^= kGenerator;
    }
    // 65535 = 3 * 5 * 17 * 257: 2^n generates the group when n shares none.
    uint32_t n = 1;
    // The logs run 1, 2, 4, 7, 8, 11, 13, 14, 16, ... Exactly 2 * 4 * 16 * 256 = 32768 numbers
    // below 65535 qualify, so the table fills before n reaches the group's order.
    for (auto& l : inputLog) {
      while (n % 3 == 0 || n % 5 == 0 || n % 17 == 0 || n % 257 == 0) ++n;
      l = n++;
    }
  }
};

const Tables& T()
{
  // A function-local static is initialized once even when several threads arrive together.
  static const Tables tables;
  return tables;
}

}  // namespace

uint16_t Multiply(uint16_t a, uint16_t b)
{
  if (a == 0 || b == 0) return 0;
  // The largest sum is 65534 + 65534 = 131068, still inside the doubled table.
  return T().exp[T().log[a] + T().log[b]];
}

uint16_t Inverse(uint16_t a)
{
  // Since 2^65535 is 1, the inverse of 2^n is 2^(65535 - n); for a = 1 the modulo turns 65535 into
  // 0.
  return T().exp[(kOrder - T().log[a]) % kOrder];
}

uint16_t Power(uint16_t a, uint32_t n)
{
  if (n == 0) return 1;
  if (a == 0) return 0;
  // The product of log and n can pass 32 bits, hence the 64-bit type. With log 40000 and n = 3,
  // 120000 % 65535 gives 2^54465.
  return T().exp[uint64_t(T().log[a]) * n % kOrder];
}

uint16_t Exp(uint32_t n)
{
  return T().exp[n % kOrder];
}

uint32_t Log(uint16_t a)
{
  return T().log[a];
}

uint32_t InputLog(size_t i)
{
  // An index past the last input slice throws std::out_of_range.
  return T().inputLog.at(i);
}

uint16_t InputConstant(size_t i)
{
  return Exp(InputLog(i));
}

#ifdef PARVEX_GF16_X86_KERNELS

namespace {

// c * 2^j for j = 0..15: the images of the bits of a word.
std::array<uint16_t, 16> BitImages(uint16_t c)
{
  std::array<uint16_t, 16> images{};
  uint32_t p = c;
  for (auto& image : images) {
    image = uint16_t(p);
    p <<= 1;
    if (p & 0x10000) p ^= kGenerator;
  }
  return images;
}

// The 8x8 bit transpose: bit 8r + c to bit 8c + r.
uint64_t Transpose8x8(uint64_t x)
{
  // Three rounds of swaps: single bits within 2x2 squares, then 2x2 squares within 4x4, then the
  // 4x4 quarters.
  uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
  x ^= t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
  x ^= t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
  x ^= t ^ (t << 28);
  return x;
}

}  // namespace

void NibbleTables(uint16_t c, uint8_t (&tables)[8][16])
{
  const std::array<uint16_t, 16> images = BitImages(c);
  for (int k = 0; k < 4; ++k) {
    uint16_t products[16] = {0};
    // Each bit doubles the filled part of the table: products[5] is products[1] ^ images[4k + 2],
    // the images of bits 0 and 2 of the nibble added.
    for (int bit = 0; bit < 4; ++bit)
      for (int v = 0; v < (1 << bit); ++v) products[(1 << bit) + v] = uint16_t(products[v] ^ images[size_t(4 * k + bit)]);
    for (int v = 0; v < 16; ++v) {
      tables[2 * k][v] = uint8_t(products[v]);
      tables[2 * k + 1][v] = uint8_t(products[v] >> 8);
    }
  }
}

void AffineMatrices(uint16_t c, uint64_t (&matrices)[4])
{
  // Byte j of columns is the image of input bit j; GF2P8AFFINEQB wants
  // output bit i's row in byte 7 - i: transposed, then bytes reversed.
  const std::array<uint16_t, 16> images = BitImages(c);
  const auto matrix = [&](int inShift, int outShift) {
    uint64_t columns = 0;
    for (int j = 0; j < 8; ++j) columns |= uint64_t(uint8_t(images[size_t(j + inShift)] >> outShift)) << (8 * j);
    return __builtin_bswap64(Transpose8x8(columns));
  };
  // The kernels index these by position: 0 and 1 keep a byte's half of the word, 2 and 3 cross
  // from one half to the other.
  matrices[0] = matrix(0, 0);
  matrices[1] = matrix(8, 8);
  matrices[2] = matrix(8, 0);
  matrices[3] = matrix(0, 8);
}

#endif

}  // namespace gf16

namespace {

IsaChoice<GfIsa>& Choice()
{
  static IsaChoice<GfIsa> choice(Supported, {GfIsa::Gfni, GfIsa::Avx512, GfIsa::Avx2, GfIsa::Ssse3, GfIsa::Plain});
  return choice;
}

}  // namespace

bool Supported(GfIsa isa)
{
  switch (isa) {
  case GfIsa::Plain: return true;
#ifdef PARVEX_GF16_X86_KERNELS
  case GfIsa::Ssse3: return __builtin_cpu_supports("ssse3");
  case GfIsa::Avx2: return __builtin_cpu_supports("avx2");
  case GfIsa::Avx512: return __builtin_cpu_supports("avx512bw");
  // The GFNI kernels work in 512-bit registers and shuffle bytes there, so gfni alone is not
  // enough.
  case GfIsa::Gfni: return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("gfni");
#endif
  default: return false;
  }
}

GfIsa ActiveGfIsa()
{
  return Choice().Active();
}

void ForceGfIsa(std::optional<GfIsa> isa)
{
  Choice().Force(isa);
}

// tables_ is a union, and isa_ tells which member was filled. A set without kernels in this build
// falls through to the byte tables, and isa_ becomes Plain to match.
GfMultiplier::GfMultiplier(uint16_t c, GfIsa isa) : c_(c), isa_(isa)
{
  switch (isa) {
#ifdef PARVEX_GF16_X86_KERNELS
  case GfIsa::Ssse3:
  case GfIsa::Avx2:
  case GfIsa::Avx512: gf16::NibbleTables(c, tables_.nibbles); return;
  case GfIsa::Gfni: gf16::AffineMatrices(c, tables_.matrices); return;
#endif
  default: break;
  }
  // Each table from the products of c with the powers of 2 that the byte's
  // bits stand for.
  isa_ = GfIsa::Plain;
  uint16_t(&low)[256] = tables_.plain[0];
  uint16_t(&high)[256] = tables_.plain[1];
  low[0] = high[0] = 0;
  for (int bit = 0; bit < 8; ++bit) {
    const uint16_t lo = gf16::Multiply(c, uint16_t(1u << bit));
    const uint16_t hi = gf16::Multiply(c, uint16_t(1u << (bit + 8)));
    const int half = 1 << bit;
    for (int j = 0; j < half; ++j) {
      // With bit = 1, low[3] becomes low[1] ^ 2c, which is 3c.
      low[half + j] = uint16_t(low[j] ^ lo);
      high[half + j] = uint16_t(high[j] ^ hi);
    }
  }
}

void GfMultiplier::MultiplyAdd(uint8_t* dst, const uint8_t* src, size_t bytes) const
{
  if (c_ == 0) return;
  size_t done = 0;
  switch (isa_) {
#ifdef PARVEX_GF16_X86_KERNELS
  case GfIsa::Ssse3:
    // Rounded down to whole blocks: of 100 bytes, AVX2 takes 64 and leaves 36 for the tables.
    done = bytes / gf16::kSsse3Block * gf16::kSsse3Block;
    gf16::MultiplyAddSsse3(dst, src, done, tables_.nibbles);
    break;
  case GfIsa::Avx2:
    done = bytes / gf16::kAvx2Block * gf16::kAvx2Block;
    gf16::MultiplyAddAvx2(dst, src, done, tables_.nibbles);
    break;
  case GfIsa::Avx512:
    done = bytes / gf16::kAvx512Block * gf16::kAvx512Block;
    gf16::MultiplyAddAvx512(dst, src, done, tables_.nibbles);
    break;
  case GfIsa::Gfni:
    done = bytes / gf16::kGfniBlock * gf16::kGfniBlock;
    gf16::MultiplyAddGfni(dst, src, done, tables_.matrices);
    break;
#endif
  default: break;
  }
  if (done == bytes) return;
  // The words that no block took, by way of the products of c with each byte.
  if (isa_ != GfIsa::Plain) {
    // Builds fresh byte tables for each tail, a cost that lengths of whole blocks avoid. The inner
    // call is Plain, so it goes no deeper.
    GfMultiplier(c_, GfIsa::Plain).MultiplyAdd(dst + done, src + done, bytes - done);
    return;
  }
  const uint16_t(&low)[256] = tables_.plain[0];
  const uint16_t(&high)[256] = tables_.plain[1];
  for (size_t i = 0; i + 1 < bytes; i += 2) {
    // Multiplication distributes over exclusive or, so the two bytes' products can be looked up
    // apart and joined.
    const uint16_t p = uint16_t(low[src[i]] ^ high[src[i + 1]]);
    dst[i] ^= uint8_t(p);
    dst[i + 1] ^= uint8_t(p >> 8);
  }
}

void MultiplyAdd(uint8_t* dst, const uint8_t* src, size_t bytes, uint16_t c, GfIsa isa)
{
  GfMultiplier(c, isa).MultiplyAdd(dst, src, bytes);
}

bool HasOwnLayout(GfIsa isa)
{
  return isa == GfIsa::Gfni;
}

void ToOwnLayout(GfIsa isa, const uint8_t* src, uint8_t* dst, size_t bytes)
{
  size_t done = 0;
#ifdef PARVEX_GF16_X86_KERNELS
  if (isa == GfIsa::Gfni) {
    // Of 300 bytes, 256 change layout and the last 44 are copied unchanged.
    done = bytes / gf16::kGfniManyBlock * gf16::kGfniManyBlock;
    gf16::ToGfniLayout(src, dst, done);
  }
#else
  (void)isa;
#endif
  std::memcpy(dst + done, src + done, bytes - done);
}

void FromOwnLayout(GfIsa isa, uint8_t* data, size_t bytes)
{
#ifdef PARVEX_GF16_X86_KERNELS
  // The block boundaries count from data, so start and length must match those of the conversion
  // there.
  if (isa == GfIsa::Gfni) gf16::FromGfniLayout(data, bytes / gf16::kGfniManyBlock * gf16::kGfniManyBlock);
#else
  (void)isa;
  (void)data;
  (void)bytes;
#endif
}

void MultiplyAddMany(uint8_t* dst, const uint8_t* const* srcs, const GfMultiplier* const* multipliers, size_t count,
                     size_t bytes)
{
  size_t done = 0;
#ifdef PARVEX_GF16_X86_KERNELS
  if (count > 0 && multipliers[0]->Isa() == GfIsa::Gfni) {
    // Of 200 bytes, 128 go through here; the other 72 are in plain word order, so MultiplyAdd can
    // take 64 with its own kernel and 8 by tables.
    done = bytes / gf16::kGfniManyBlock * gf16::kGfniManyBlock;
    constexpr size_t kMost = 64;
    const uint64_t* matrices[kMost];
    // 100 sources go as 64 and then 36, each group adding onto what dst already holds.
    for (size_t k0 = 0; k0 < count; k0 += kMost) {
      const size_t n = std::min(kMost, count - k0);
      for (size_t k = 0; k < n; ++k) matrices[k] = multipliers[k0 + k]->Matrices();
      gf16::MultiplyAddManyGfni(dst, srcs + k0, matrices, n, done);
    }
  }
#endif
  // The rest as it is, in the plain layout.
  for (size_t k = 0; k < count; ++k) multipliers[k]->MultiplyAdd(dst + done, srcs[k] + done, bytes - done);
}

}  // namespace engine

/*
 * Runs a CRC-32 over a buffer, folding long runs by carry-less multiplication when that set is
 * chosen and taking the rest through lookup tables. Both methods keep the register inverted, so
 * the folded part hands straight over to the table loops. Crc32 inverts on entry and again on
 * return, which lets a returned value be passed back in to continue the message.
 */
#include "engine/digest/Crc32.h"
#include "engine/IsaChoice.h"

#include <array>
#include <cstring>

#ifdef PARVEX_CRC32_X86_CLMUL
#include "engine/digest/Crc32Kernel.h"
#endif

namespace engine {

namespace {

// Slice-by-8: table[k][b] is the CRC of byte b followed by k zero bytes.
using Table = std::array<std::array<uint32_t, 256>, 8>;

const Table& Tables()
{
  static const Table table = [] {
    Table t{};
    for (uint32_t b = 0; b < 256; ++b) {
      uint32_t c = b;
      // The mask is all ones when the low bit is set and zero otherwise, so no branch is needed.
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
      t[0][b] = c;
    }
    for (size_t k = 1; k < 8; ++k)
      for (uint32_t b = 0; b < 256; ++b) t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xff];
    return t;
  }();
  return table;
}

IsaChoice<Crc32Isa>& Choice()
{
  static IsaChoice<Crc32Isa> choice(Supported, {Crc32Isa::Clmul, Crc32Isa::Table});
  return choice;
}

}  // namespace

bool Supported(Crc32Isa isa)
{
  switch (isa) {
  case Crc32Isa::Table: return true;
#ifdef PARVEX_CRC32_X86_CLMUL
  case Crc32Isa::Clmul: return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
#endif
  default: return false;
  }
}

Crc32Isa ActiveCrc32Isa()
{
  return Choice().Active();
}

void ForceCrc32Isa(std::optional<Crc32Isa> isa)
{
  Choice().Force(isa);
}

uint32_t Crc32(uint32_t crc, const void* data, size_t n, Crc32Isa isa)
{
  const Table& t = Tables();
  const auto* p = static_cast<const uint8_t*>(data);
  crc = ~crc;
#ifdef PARVEX_CRC32_X86_CLMUL
  if (isa == Crc32Isa::Clmul && n >= 64) {
    // Whole 16-byte pieces only: n = 100 folds 96 and leaves 4 to the loops below.
    const size_t folded = n & ~size_t(15);
    crc = crc32::FoldClmul(crc, p, folded);
    p += folded;
    n -= folded;
  }
#else
  (void)isa;
#endif
  for (; n >= 8; n -= 8, p += 8) {
    uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + 4, 4);
    lo ^= crc;  // little-endian machines only, as every target is
    // The first byte in memory has seven more after it in this group, hence table 7; the last has
    // none, hence table 0.
    crc = t[7][lo & 0xff] ^ t[6][lo >> 8 & 0xff] ^ t[5][lo >> 16 & 0xff] ^ t[4][lo >> 24] ^ t[3][hi & 0xff] ^
          t[2][hi >> 8 & 0xff] ^ t[1][hi >> 16 & 0xff] ^ t[0][hi >> 24];
  }
  for (; n > 0; --n, ++p) crc = (crc >> 8) ^ t[0][(crc ^ *p) & 0xff];
  return ~crc;
}

uint32_t Crc32Zeros(uint32_t crc, uint64_t n)
{
  static const uint8_t zeros[4096] = {};
  for (; n > 0;) {
    const size_t step = n < sizeof zeros ? size_t(n) : sizeof zeros;
    crc = Crc32(crc, zeros, step);
    n -= step;
  }
  return crc;
}

}  // namespace engine

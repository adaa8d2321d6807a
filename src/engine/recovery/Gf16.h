#pragma once
// Arithmetic in GF(2^16) as PAR 2.0 defines it (generator 0x1100B), and the
// multiply-add that recovery data is made of: dst ^= c * src over 16-bit
// little-endian words, with the widest instruction set that the processor
// has, chosen at run time.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace engine {

namespace gf16 {

inline constexpr uint32_t kGenerator = 0x1100B;
// The multiplicative group's order: 2 is a generator of it.
inline constexpr uint32_t kOrder = 65535;
// How many input slices a recovery set can have: the constants run out.
inline constexpr size_t kMaxInputSlices = 32768;

uint16_t Multiply(uint16_t a, uint16_t b);
// a must not be 0.
uint16_t Inverse(uint16_t a);
uint16_t Power(uint16_t a, uint32_t n);
// 2^n.
uint16_t Exp(uint32_t n);
// The logarithm of a to base 2; a must not be 0.
uint32_t Log(uint16_t a);

// The constant of input slice i of a set, for i < kMaxInputSlices: 2^n for
// the i-th n >= 1 that shares no factor with 65535, counting from 0. As a
// logarithm, so that its powers are Exp(InputLog(i) * e % kOrder).
uint32_t InputLog(size_t i);
uint16_t InputConstant(size_t i);

}  // namespace gf16

// Plain is lookup tables, on every processor.
enum class GfIsa { Plain, Ssse3, Avx2, Avx512, Gfni };

// Whether this build has the set and the processor runs it.
bool Supported(GfIsa isa);
// The set that MultiplyAdd takes unless told: the fastest supported one, or
// the one that ForceGfIsa chose.
GfIsa ActiveGfIsa();
// For tests and benchmarks: makes ActiveGfIsa answer isa (which must be
// supported) until it is called with none.
void ForceGfIsa(std::optional<GfIsa> isa);

// Multiplication by one constant, with its tables made once for the
// instruction set: what a loop over many buffers keeps.
class GfMultiplier {
public:
  explicit GfMultiplier(uint16_t c = 0, GfIsa isa = ActiveGfIsa());

  uint16_t Constant() const { return c_; }
  GfIsa Isa() const { return isa_; }
  // dst ^= c * src over bytes bytes (an even number): 16-bit little-endian
  // words. Any alignment.
  void MultiplyAdd(uint8_t* dst, const uint8_t* src, size_t bytes) const;
  // GFNI's bit matrices.
  const uint64_t* Matrices() const { return tables_.matrices; }

private:
  uint16_t c_;
  GfIsa isa_;
  // Plain: products of c with every low byte, then with every high byte.
  // The nibble kernels: eight 16-entry tables. GFNI: four bit matrices.
  union Tables {
    uint16_t plain[2][256];
    uint8_t nibbles[8][16];
    uint64_t matrices[4];
  };
  alignas(64) Tables tables_;
};

// The same for one buffer.
void MultiplyAdd(uint8_t* dst, const uint8_t* src, size_t bytes, uint16_t c, GfIsa isa = ActiveGfIsa());

// The layout that an instruction set adds many sources fastest in, for data
// that many multiply-adds share. GFNI's: each whole 128-byte block as the
// low bytes of its 64 words, then their high bytes; the rest as it is. The
// others keep data as it is. Zeros are zeros in any layout.
bool HasOwnLayout(GfIsa isa);
// dst (bytes long) gets src in isa's layout.
void ToOwnLayout(GfIsa isa, const uint8_t* src, uint8_t* dst, size_t bytes);
// data back from isa's layout, in place.
void FromOwnLayout(GfIsa isa, uint8_t* data, size_t bytes);
// dst ^= the sum over k < count of multipliers[k] * srcs[k], every buffer in
// the layout of the multipliers' set (all have the same).
void MultiplyAddMany(uint8_t* dst, const uint8_t* const* srcs, const GfMultiplier* const* multipliers, size_t count,
                     size_t bytes);

}  // namespace engine

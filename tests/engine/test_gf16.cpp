// GF(2^16) of PAR 2.0, its multiply-add on every instruction set that the
// machine has against the plain twin, and the CRC-32 of its slices.
#include "engine/digest/Crc32.h"
#include "engine/recovery/Gf16.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using engine::Crc32Isa;
using engine::GfIsa;
namespace gf16 = engine::gf16;

namespace {

// Carry-less multiplication reduced by the generator, bit by bit.
uint16_t SlowMultiply(uint16_t a, uint16_t b)
{
  // Two factors of degree 15 at most give a product of degree 30 at most, so 32 bits hold it
  // before the reduction.
  uint32_t p = 0;
  for (int i = 0; i < 16; ++i)
    if (b >> i & 1) p ^= uint32_t(a) << i;
  // Goes from the top bit down, because each XOR clears bit i but may set lower ones, which later
  // rounds then clear. For 0x8000 times 2, p is 0x10000; bit 16 is set, and XOR with the generator
  // leaves 0x100B.
  for (int i = 31; i >= 16; --i)
    if (p >> i & 1) p ^= gf16::kGenerator << (i - 16);
  return uint16_t(p);
}

const char* Name(GfIsa isa)
{
  switch (isa) {
  case GfIsa::Plain: return "Plain";
  case GfIsa::Ssse3: return "Ssse3";
  case GfIsa::Avx2: return "Avx2";
  case GfIsa::Avx512: return "Avx512";
  case GfIsa::Gfni: return "Gfni";
  }
  return "?";
}

// Leaves out the sets that this machine can't run, so the tests below cover fewer kernels on older
// processors and still pass.
std::vector<GfIsa> SupportedSets()
{
  std::vector<GfIsa> sets;
  for (const GfIsa isa : {GfIsa::Plain, GfIsa::Ssse3, GfIsa::Avx2, GfIsa::Avx512, GfIsa::Gfni})
    if (engine::Supported(isa)) sets.push_back(isa);
  return sets;
}

TEST(Gf16, FieldOperationsAgreeWithBitwiseArithmetic)
{
  // The seed is fixed and the standard defines this generator's sequence, so a failing pair comes
  // up again on every run.
  std::mt19937 rng(7);
  for (int i = 0; i < 100000; ++i) {
    const auto a = uint16_t(rng()), b = uint16_t(rng());
    ASSERT_EQ(gf16::Multiply(a, b), SlowMultiply(a, b)) << a << " * " << b;
    // Zero has neither an inverse nor a logarithm.
    if (a != 0) {
      ASSERT_EQ(gf16::Multiply(a, gf16::Inverse(a)), 1) << a;
      ASSERT_EQ(gf16::Exp(gf16::Log(a)), a);
    }
  }
  EXPECT_EQ(gf16::Multiply(0x8000, 2), 0x100B);  // x^16 is reduced by the generator
  // p holds 0x1234 to the power n at the start of each round, built by repeated multiplication: 1
  // for n = 0, then 0x1234, and so on.
  uint16_t p = 1;
  for (uint32_t n = 0; n < 40; ++n, p = gf16::Multiply(p, 0x1234)) EXPECT_EQ(gf16::Power(0x1234, n), p);
  EXPECT_EQ(gf16::Power(0, 0), 1);
  EXPECT_EQ(gf16::Power(0, 5), 0);
}

TEST(Gf16, InputConstantsArePowersOfTwoWithExponentsPrimeTo65535)
{
  // 65535 is 3 * 5 * 17 * 257, so multiples of these primes are skipped: 3, 5 and 6 are missing
  // after 2, and 33 to 36 between 32 and 37.
  const std::vector<uint32_t> first{1, 2, 4, 7, 8, 11, 13, 14, 16, 19, 22, 23, 26, 28, 29, 31, 32, 37, 38};
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(gf16::InputLog(i), first[i]) << i;
    EXPECT_EQ(gf16::InputConstant(i), gf16::Exp(first[i]));
  }
  EXPECT_EQ(gf16::InputConstant(0), 2);
  // The third exponent is 4, and 2^4 = 16 is still too small to be reduced.
  EXPECT_EQ(gf16::InputConstant(2), 16);
  // Exactly 32768 exponents below 65535 share no factor with it.
  EXPECT_EQ(gf16::InputLog(gf16::kMaxInputSlices - 1), 65534u);
  EXPECT_THROW(gf16::InputLog(gf16::kMaxInputSlices), std::out_of_range);
}

TEST(Gf16, MultiplyAddOfEverySetEqualsWordByWordProducts)
{
  std::mt19937 rng(11);
  // Empty, one word, odd word counts about each kernel's block, unaligned
  // starts, and a long run.
  const std::vector<size_t> lengths{0, 2, 30, 32, 34, 62, 64, 66, 126, 128, 130, 190, 254, 258, 1000, 65538};
  // 0 must leave the destination as it was and 1 must XOR the source in unchanged. The two random
  // constants are drawn once, so every set gets the same ones.
  const std::vector<uint16_t> constants{0, 1, 2, 0x8000, 0xFFFF, 0x100B, uint16_t(rng()), uint16_t(rng())};
  for (const GfIsa isa : SupportedSets()) {
    SCOPED_TRACE(Name(isa));
    for (const size_t bytes : lengths)
      for (const size_t offset : {size_t(0), size_t(1), size_t(6)})
        for (const uint16_t c : constants) {
          // Two bytes more than the run needs. As the whole vectors are compared, a kernel that
          // writes before the offset or past the end is caught too.
          std::vector<uint8_t> src(bytes + offset + 2), dst(bytes + offset + 2);
          for (auto& b : src) b = uint8_t(rng());
          for (auto& b : dst) b = uint8_t(rng());
          std::vector<uint8_t> expected = dst;
          for (size_t i = 0; i < bytes; i += 2) {
            // Words are stored low byte first, whatever the alignment of the start.
            const uint16_t w = uint16_t(src[offset + i] | src[offset + i + 1] << 8);
            const uint16_t p = SlowMultiply(w, c);
            expected[offset + i] ^= uint8_t(p);
            expected[offset + i + 1] ^= uint8_t(p >> 8);
          }
          engine::MultiplyAdd(dst.data() + offset, src.data() + offset, bytes, c, isa);
          ASSERT_EQ(dst, expected) << bytes << " bytes at " << offset << ", c = " << c;
        }
  }
}

TEST(Gf16, SumsOfManyProductsInEachSetsOwnLayoutEqualPlainOnes)
{
  std::mt19937 rng(13);
  for (const GfIsa isa : SupportedSets()) {
    SCOPED_TRACE(Name(isa));
    for (const size_t bytes : {size_t(0), size_t(2), size_t(126), size_t(128), size_t(130), size_t(1000), size_t(16390)})
      for (const size_t count : {size_t(0), size_t(1), size_t(3), size_t(17)}) {
        std::vector<std::vector<uint8_t>> srcs(count, std::vector<uint8_t>(bytes)), laid(count, std::vector<uint8_t>(bytes));
        // This vector may move its elements as it grows, so pointers to them are taken only in a
        // second loop, once all are in place.
        std::vector<engine::GfMultiplier> multipliers;
        std::vector<uint8_t> dst(bytes), expected(bytes);
        for (auto& b : dst) b = uint8_t(rng());
        expected = dst;
        for (size_t k = 0; k < count; ++k) {
          for (auto& b : srcs[k]) b = uint8_t(rng());
          multipliers.emplace_back(uint16_t(rng()), isa);
          // The expected sum is built one source at a time by the plain kernel, from the bytes in
          // their ordinary order.
          engine::MultiplyAdd(expected.data(), srcs[k].data(), bytes, multipliers.back().Constant(), GfIsa::Plain);
          engine::ToOwnLayout(isa, srcs[k].data(), laid[k].data(), bytes);
        }
        std::vector<const uint8_t*> srcPointers;
        std::vector<const engine::GfMultiplier*> multiplierPointers;
        for (size_t k = 0; k < count; ++k) {
          srcPointers.push_back(laid[k].data());
          multiplierPointers.push_back(&multipliers[k]);
        }
        std::vector<uint8_t> work(bytes);
        // The products are XORed into data in the set's own layout, so the destination has to be
        // converted as well, and converted back before it is compared. With no sources this checks
        // that the two conversions undo each other.
        engine::ToOwnLayout(isa, dst.data(), work.data(), bytes);
        engine::MultiplyAddMany(work.data(), srcPointers.data(), multiplierPointers.data(), count, bytes);
        engine::FromOwnLayout(isa, work.data(), bytes);
        ASSERT_EQ(work, expected) << bytes << " bytes, " << count << " sources";
      }
  }
}

TEST(Gf16, ForcedSetIsTheActiveOne)
{
  for (const GfIsa isa : SupportedSets()) {
    // The choice outlasts this test, hence the reset after the loop. The check in the loop is an
    // EXPECT, since a failing ASSERT would return before that reset.
    engine::ForceGfIsa(isa);
    EXPECT_EQ(engine::ActiveGfIsa(), isa);
  }
  engine::ForceGfIsa(std::nullopt);
  EXPECT_TRUE(engine::Supported(engine::ActiveGfIsa()));
}

// Clmul comes last on purpose: the test of the active set takes the last element as the default
// choice.
std::vector<Crc32Isa> SupportedCrcSets()
{
  std::vector<Crc32Isa> sets;
  for (const Crc32Isa isa : {Crc32Isa::Table, Crc32Isa::Clmul})
    if (engine::Supported(isa)) sets.push_back(isa);
  return sets;
}

TEST(Crc32, EverySetKnowsTheValuesAndChainsPiecesAsTheWhole)
{
  std::vector<uint8_t> data(10007);
  std::mt19937 rng(3);
  for (auto& b : data) b = uint8_t(rng());
  // A bit-by-bit reference for short runs; the table for long ones.
  const auto slow = [](const uint8_t* p, size_t n) {
    uint32_t c = ~0u;
    for (size_t i = 0; i < n; ++i) {
      c ^= p[i];
      // 0u - (c & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial is
      // applied only when a 1 is shifted out.
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
  };
  for (const Crc32Isa isa : SupportedCrcSets()) {
    SCOPED_TRACE(isa == Crc32Isa::Table ? "Table" : "Clmul");
    const auto crc = [isa](uint32_t c, const void* p, size_t n) { return engine::Crc32(c, p, n, isa); };
    const std::string check = "123456789";
    // The published check value of CRC-32 for these nine digits.
    EXPECT_EQ(crc(0, check.data(), check.size()), 0xCBF43926u);
    EXPECT_EQ(crc(0, "", 0), 0u);
    const uint32_t whole = crc(0, data.data(), data.size());
    EXPECT_EQ(whole, engine::Crc32(0, data.data(), data.size(), Crc32Isa::Table));
    // The CRC of the first piece is the start value for the second. Cuts at 0 and at the full size
    // make one piece empty, which must leave the value unchanged.
    for (const size_t cut : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(5000), data.size()})
      EXPECT_EQ(crc(crc(0, data.data(), cut), data.data() + cut, data.size() - cut), whole);
    // Every length about the folds of 64 and 16 bytes, from a misaligned
    // start.
    for (size_t n = 0; n < 300; ++n) ASSERT_EQ(crc(0, data.data() + 3, n), slow(data.data() + 3, n)) << n;
    // Steps of 997 change the remainder by 16 each time, so long runs end in tails of different
    // lengths: 12 bytes for 300, 1 for 1297, 6 for 2294.
    for (size_t n = 300; n < data.size(); n += 997)
      ASSERT_EQ(crc(0x12345678, data.data() + 1, n), engine::Crc32(0x12345678, data.data() + 1, n, Crc32Isa::Table))
          << n;
    EXPECT_EQ(crc(0x12345678, data.data(), data.size()),
              crc(crc(0x12345678, data.data(), 100), data.data() + 100, data.size() - 100));
  }
}

TEST(Crc32, ForcedSetIsTheActiveOne)
{
  for (const Crc32Isa isa : SupportedCrcSets()) {
    engine::ForceCrc32Isa(isa);
    EXPECT_EQ(engine::ActiveCrc32Isa(), isa);
  }
  engine::ForceCrc32Isa(std::nullopt);
  EXPECT_EQ(engine::ActiveCrc32Isa(), SupportedCrcSets().back());
  // The refusal can be seen only on a machine that lacks the instructions.
  if (!engine::Supported(Crc32Isa::Clmul)) {
    EXPECT_THROW(engine::ForceCrc32Isa(Crc32Isa::Clmul), std::invalid_argument);
  }
}

}  // namespace

/*
 * Turns a message fed in pieces of any length into an MD5 digest. Update runs whole 64-byte blocks
 * straight from the caller's memory and keeps the remainder in tail_, whose fill is not stored but
 * is length_ modulo 64. Result pads a copy of the state, so the message can go on, while Final
 * takes that result and starts afresh. Md5Blocks does the compression for both feeding and
 * padding.
 */
#include "engine/digest/Md5.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace engine {

namespace {

uint32_t LoadLE32(const uint8_t* p)
{
  uint32_t w;
  std::memcpy(&w, p, 4);
  // The message words are little-endian, so a big-endian machine swaps the bytes after the copy;
  // memcpy also allows p to be unaligned.
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap32(w);
  return w;
}

void StoreLE32(uint8_t* p, uint32_t w)
{
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap32(w);
  std::memcpy(p, &w, 4);
}

// The four round functions, each folded into its step. The message word and
// the constant go into a before the round function, off the chain that
// waits for b; G as a sum of disjoint parts waits for b through one AND.
[[gnu::always_inline]] inline void F(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x,
                                      uint32_t k, int s)
{
  a += x + k;
  // Picks the bit of c where b has a 1 and the bit of d where b has a 0.
  a += d ^ (b & (c ^ d));
  a = std::rotl(a, s) + b;
}

[[gnu::always_inline]] inline void G(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x,
                                      uint32_t k, int s)
{
  a += x + k;
  // No bit can be set in both c & ~d and b & d, so adding the two separately gives the same sum as
  // adding their OR.
  a += c & ~d;
  a += b & d;
  a = std::rotl(a, s) + b;
}

[[gnu::always_inline]] inline void H(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x,
                                      uint32_t k, int s)
{
  a += x + k;
  a += b ^ (c ^ d);
  a = std::rotl(a, s) + b;
}

[[gnu::always_inline]] inline void I(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x,
                                      uint32_t k, int s)
{
  a += x + k;
  a += c ^ (b | ~d);
  a = std::rotl(a, s) + b;
}

}  // namespace

void Md5Blocks(const uint8_t* p, size_t count, Md5State& state)
{
  uint32_t sa = state[0], sb = state[1], sc = state[2], sd = state[3];
  for (; count > 0; --count, p += 64) {
    auto X = [p](int i) { return LoadLE32(p + 4 * i); };
    uint32_t a = sa, b = sb, c = sc, d = sd;

    // The registers change roles from step to step instead of being moved: a is written first,
    // then d, c and b, and after four steps the order repeats.
    F(a, b, c, d, X(0), 0xd76aa478, 7);
    F(d, a, b, c, X(1), 0xe8c7b756, 12);
    F(c, d, a, b, X(2), 0x242070db, 17);
    F(b, c, d, a, X(3), 0xc1bdceee, 22);
    F(a, b, c, d, X(4), 0xf57c0faf, 7);
    F(d, a, b, c, X(5), 0x4787c62a, 12);
    F(c, d, a, b, X(6), 0xa8304613, 17);
    F(b, c, d, a, X(7), 0xfd469501, 22);
    F(a, b, c, d, X(8), 0x698098d8, 7);
    F(d, a, b, c, X(9), 0x8b44f7af, 12);
    F(c, d, a, b, X(10), 0xffff5bb1, 17);
    F(b, c, d, a, X(11), 0x895cd7be, 22);
    F(a, b, c, d, X(12), 0x6b901122, 7);
    F(d, a, b, c, X(13), 0xfd987193, 12);
    F(c, d, a, b, X(14), 0xa679438e, 17);
    F(b, c, d, a, X(15), 0x49b40821, 22);

    // This round takes the words five apart modulo 16, from 1: 1, 6, 11, 0. The next goes by
    // threes from 5, and the last by sevens from 0.
    G(a, b, c, d, X(1), 0xf61e2562, 5);
    G(d, a, b, c, X(6), 0xc040b340, 9);
    G(c, d, a, b, X(11), 0x265e5a51, 14);
    G(b, c, d, a, X(0), 0xe9b6c7aa, 20);
    G(a, b, c, d, X(5), 0xd62f105d, 5);
    G(d, a, b, c, X(10), 0x02441453, 9);
    G(c, d, a, b, X(15), 0xd8a1e681, 14);
    G(b, c, d, a, X(4), 0xe7d3fbc8, 20);
    G(a, b, c, d, X(9), 0x21e1cde6, 5);
    G(d, a, b, c, X(14), 0xc33707d6, 9);
    G(c, d, a, b, X(3), 0xf4d50d87, 14);
    G(b, c, d, a, X(8), 0x455a14ed, 20);
    G(a, b, c, d, X(13), 0xa9e3e905, 5);
    G(d, a, b, c, X(2), 0xfcefa3f8, 9);
    G(c, d, a, b, X(7), 0x676f02d9, 14);
    G(b, c, d, a, X(12), 0x8d2a4c8a, 20);

    H(a, b, c, d, X(5), 0xfffa3942, 4);
    H(d, a, b, c, X(8), 0x8771f681, 11);
    H(c, d, a, b, X(11), 0x6d9d6122, 16);
    H(b, c, d, a, X(14), 0xfde5380c, 23);
    H(a, b, c, d, X(1), 0xa4beea44, 4);
    H(d, a, b, c, X(4), 0x4bdecfa9, 11);
    H(c, d, a, b, X(7), 0xf6bb4b60, 16);
    H(b, c, d, a, X(10), 0xbebfbc70, 23);
    H(a, b, c, d, X(13), 0x289b7ec6, 4);
    H(d, a, b, c, X(0), 0xeaa127fa, 11);
    H(c, d, a, b, X(3), 0xd4ef3085, 16);
    H(b, c, d, a, X(6), 0x04881d05, 23);
    H(a, b, c, d, X(9), 0xd9d4d039, 4);
    H(d, a, b, c, X(12), 0xe6db99e5, 11);
    H(c, d, a, b, X(15), 0x1fa27cf8, 16);
    H(b, c, d, a, X(2), 0xc4ac5665, 23);

    I(a, b, c, d, X(0), 0xf4292244, 6);
    I(d, a, b, c, X(7), 0x432aff97, 10);
    I(c, d, a, b, X(14), 0xab9423a7, 15);
    I(b, c, d, a, X(5), 0xfc93a039, 21);
    I(a, b, c, d, X(12), 0x655b59c3, 6);
    I(d, a, b, c, X(3), 0x8f0ccc92, 10);
    I(c, d, a, b, X(10), 0xffeff47d, 15);
    I(b, c, d, a, X(1), 0x85845dd1, 21);
    I(a, b, c, d, X(8), 0x6fa87e4f, 6);
    I(d, a, b, c, X(15), 0xfe2ce6e0, 10);
    I(c, d, a, b, X(6), 0xa3014314, 15);
    I(b, c, d, a, X(13), 0x4e0811a1, 21);
    I(a, b, c, d, X(4), 0xf7537e82, 6);
    I(d, a, b, c, X(11), 0xbd3af235, 10);
    I(c, d, a, b, X(2), 0x2ad7d2bb, 15);
    I(b, c, d, a, X(9), 0xeb86d391, 21);

    // The state from before the block is added back in, and the sums are what the next block
    // starts from.
    sa += a;
    sb += b;
    sc += c;
    sd += d;
  }
  state = {sa, sb, sc, sd};
}

Md5Digest Md5Final(Md5State state, const uint8_t* tail, size_t n, uint64_t length)
{
  uint8_t block[64] = {};
  if (n > 0) std::memcpy(block, tail, n);
  block[n] = 0x80;
  // The 0x80 byte and the 8-byte length must both fit after the tail. With n = 55 the marker lands
  // at 55 and the length fills 56 to 63; with n = 56 the length needs a block of its own, zeroed
  // again because this one held the tail.
  if (n + 1 > 56) {
    Md5Blocks(block, 1, state);
    std::fill(std::begin(block), std::end(block), uint8_t(0));
  }
  // The length goes in as bits, low word first, and wraps modulo 2^64.
  const uint64_t bits = length << 3;
  StoreLE32(&block[56], uint32_t(bits));
  StoreLE32(&block[60], uint32_t(bits >> 32));
  Md5Blocks(block, 1, state);

  Md5Digest digest;
  for (int i = 0; i < 4; ++i) StoreLE32(&digest[4 * size_t(i)], state[size_t(i)]);
  return digest;
}

Md5Hex HexDigest(const Md5Digest& digest)
{
  static constexpr char kHex[] = "0123456789abcdef";
  Md5Hex s;
  for (size_t i = 0; i < digest.size(); ++i) {
    // The high half of the byte comes first, so 0x3f gives "3f".
    s[2 * i] = kHex[digest[i] >> 4];
    s[2 * i + 1] = kHex[digest[i] & 15];
  }
  s[32] = '\0';
  return s;
}

bool IsDigestText(std::string_view text)
{
  return text.size() == 32 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

void Md5::Update(const void* data, size_t n)
{
  // Returning here keeps a null data with n = 0 away from the memcpy below.
  if (n == 0) return;
  auto p = static_cast<const uint8_t*>(data);
  // Taken before length_ grows, since it must tell how much of tail_ was filled by earlier calls.
  size_t held = size_t(length_ & 63);
  length_ += n;
  if (held > 0) {
    // Tops up the held block first. With 60 bytes held and 10 new ones, k is 4, the full block is
    // run, and the other 6 end up in tail_.
    const size_t k = std::min(n, 64 - held);
    std::memcpy(tail_ + held, p, k);
    if (held + k < 64) return;
    Md5Blocks(tail_, 1, state_);
    p += k;
    n -= k;
  }
  // With less than a whole block left the count is 0 and the state stays as it was.
  Md5Blocks(p, n / 64, state_);
  std::memcpy(tail_, p + (n & ~size_t(63)), n & 63);
}

Md5Digest Md5::Result() const
{
  return Md5Final(state_, tail_, size_t(length_ & 63), length_);
}

Md5Digest Md5::Final()
{
  // The digest must be taken before the reset wipes the state and length.
  const Md5Digest digest = Result();
  *this = Md5();
  return digest;
}

Md5Digest Md5::Hash(const void* data, size_t n)
{
  Md5 md5;
  md5.Update(data, n);
  return md5.Final();
}

}  // namespace engine

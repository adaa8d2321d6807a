#pragma once
// The MD5 compression in every lane of a vector at once, one message per
// 32-bit lane: a template that each instruction set's file instantiates with
// its own operations and compiles with its own flags. Only those files
// include it, and all of it stays in an unnamed namespace, so that no inline
// code compiled for one set is linked into code that runs on another.
#include <cstddef>
#include <cstdint>
#include <utility>

namespace engine::lanes {

// Each runs `blocks` consecutive 64-byte blocks through every lane of its
// width: state holds four rows of one word per lane (A of every lane, then
// B, C, D); lane l reads data[l], and moves on by a block each time only if
// bit l of moving is set (an idle lane rereads one block).
void CompressSse2(uint32_t* state, const uint8_t* const* data, uint32_t moving, size_t blocks);
void CompressAvx2(uint32_t* state, const uint8_t* const* data, uint32_t moving, size_t blocks);
void CompressAvx512(uint32_t* state, const uint8_t* const* data, uint32_t moving, size_t blocks);

}  // namespace engine::lanes

namespace {

constexpr uint32_t kRoundConstant[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

constexpr int kShift[16] = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};

// The message word of step i.
constexpr int WordOf(int i)
{
  switch (i / 16) {
  case 0: return i;
  case 1: return (5 * i + 1) % 16;
  case 2: return (3 * i + 5) % 16;
  default: return (7 * i) % 16;
  }
}

// The first two steps of a transpose of n rows of 32-bit words (n a multiple
// of 4), within each 128-bit part: after them, part k of r[4g + j] holds word
// 4k + j of rows 4g .. 4g + 3.
template <class V, int n>
[[gnu::always_inline]] inline void TransposeQuads(typename V::Vec (&r)[n])
{
  typename V::Vec t[n];
  for (int i = 0; i < n; i += 2) {
    t[i] = V::Unpack32Lo(r[i], r[i + 1]);
    t[i + 1] = V::Unpack32Hi(r[i], r[i + 1]);
  }
  for (int i = 0; i < n; i += 4) {
    r[i] = V::Unpack64Lo(t[i], t[i + 2]);
    r[i + 1] = V::Unpack64Hi(t[i], t[i + 2]);
    r[i + 2] = V::Unpack64Lo(t[i + 1], t[i + 3]);
    r[i + 3] = V::Unpack64Hi(t[i + 1], t[i + 3]);
  }
}

// Step i of the 64: the word that it changes turns from a to d, c, b.
template <class V, int i>
[[gnu::always_inline]] inline void Step(typename V::Vec (&v)[4], const typename V::Vec (&x)[16])
{
  constexpr int ia = (4 - i % 4) % 4;
  typename V::Vec& a = v[ia];
  const typename V::Vec b = v[(ia + 1) % 4], c = v[(ia + 2) % 4], d = v[(ia + 3) % 4];
  // The word and the constant first, off the chain that waits for b.
  a = V::Add(a, V::Add(x[WordOf(i)], V::Set1(kRoundConstant[i])));
  a = V::Add(a, V::template Round<i / 16>(b, c, d));
  a = V::Add(V::template Rol<kShift[i / 16 * 4 + i % 4]>(a), b);
}

template <class V>
[[gnu::always_inline]] inline void Compress(uint32_t* state, const uint8_t* const* data, uint32_t moving,
                                            size_t blocks)
{
  using Vec = typename V::Vec;
  constexpr int kLanes = V::kLanes;
  const uint8_t* p[kLanes];
  size_t advance[kLanes];
  for (int l = 0; l < kLanes; ++l) {
    p[l] = data[l];
    advance[l] = (moving >> l & 1) ? 64 : 0;
  }
  Vec v[4];
  for (int r = 0; r < 4; ++r) v[r] = V::Load(state + r * kLanes);
  for (; blocks > 0; --blocks) {
    Vec x[16];
    V::Transpose(p, x);
    for (int l = 0; l < kLanes; ++l) p[l] += advance[l];
    const Vec a = v[0], b = v[1], c = v[2], d = v[3];
    [&]<int... i>(std::integer_sequence<int, i...>) { (Step<V, i>(v, x), ...); }(std::make_integer_sequence<int, 64>{});
    v[0] = V::Add(v[0], a);
    v[1] = V::Add(v[1], b);
    v[2] = V::Add(v[2], c);
    v[3] = V::Add(v[3], d);
  }
  for (int r = 0; r < 4; ++r) V::Store(state + r * kLanes, v[r]);
}

}  // namespace

/*
 * Computes MD5 over a running message fed as numbers, text, raw bytes or files, and hands the
 * result out as bytes, words or hex. Data of every kind reaches AddBuffer, which keeps the length
 * in bits, holds back an incomplete block and passes whole blocks to TransformBlocks. Digest pads
 * a copy of the chaining state through FinalDigest, so the message can go on afterwards.
 * BufferChanged ties the two together: feeding or resetting sets it, and a digest computed since
 * then is served from FDigest. The free functions at the end run a whole file through a fresh
 * TMD5.
 */
#include "engine/Fast_MD5.h"

#include "engine/DigestReader.h"
#include "platform/Errors.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

namespace {

// The copy through memcpy lets p lie at any alignment, which callers' data need not have. The
// bytes 01 02 03 04 give 0x04030201 on either byte order.
uint32_t LoadLE32(const uint8_t* p)
{
  uint32_t w;
  std::memcpy(&w, p, 4);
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
  // Takes c's bit where b has a 1 and d's bit where it has a 0: with b's bit 0, the two d terms
  // leave d; with 1, they cancel and leave c.
  a += d ^ (b & (c ^ d));
  a = std::rotl(a, s) + b;
}

[[gnu::always_inline]] inline void G(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x,
                                      uint32_t k, int s)
{
  a += x + k;
  // Here d chooses between b and c. The two masked parts never share a set bit, so adding them one
  // after the other carries nothing and equals their OR.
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

// Unicode of the bytes 0x80..0x9F in Windows-1252. The five bytes the code
// page leaves free stand for the C1 controls of the same value, as Windows
// converts them.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// ASCII and 0xA0 to 0xFF keep their value; the rest is looked up by position in the table. 0x20AC
// stands at index 0 and gives 0x80, 0x2122 at index 25 gives 0x99, and a code unit not found gives
// '?'.
uint8_t ToWindows1252(char16_t u)
{
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return uint8_t(u);
  const auto* end = std::end(kWindows1252High);
  const auto* hit = std::find(std::begin(kWindows1252High), end, u);
  return hit == end ? uint8_t('?') : uint8_t(0x80 + (hit - kWindows1252High));
}

bool IsHighSurrogate(char16_t u)
{
  return u >= 0xD800 && u <= 0xDBFF;
}

bool IsLowSurrogate(char16_t u)
{
  return u >= 0xDC00 && u <= 0xDFFF;
}

// What AddFile reads at a time, into one buffer that it reuses.
constexpr size_t kReadSize = size_t(256) << 10;

}  // namespace

// Works on local copies and writes state back once after the last block. With count 0 nothing is
// read from p and state stays as it was.
void TransformBlocks(const uint8_t* p, size_t count, TDigestLongWord& state)
{
  uint32_t sa = state[0], sb = state[1], sc = state[2], sd = state[3];
  for (; count > 0; --count, p += 64) {
    auto X = [p](int i) { return LoadLE32(p + 4 * i); };
    uint32_t a = sa, b = sb, c = sc, d = sd;

    // Each step overwrites its first argument, so the next call names the registers shifted by
    // one; after four steps they stand in their first places again. Every step needs the result of
    // the one before, so the order is fixed.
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

    // The rounds differ in the order of the message words, counted modulo 16: this one starts at 1
    // and goes on by 5, the next starts at 5 and goes on by 3, the last starts at 0 and goes on by
    // 7.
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

    sa += a;
    sb += b;
    sc += c;
    sd += d;
  }
  state = {sa, sb, sc, sd};
}

void TransformBlock(const uint8_t* block, TDigestLongWord& state)
{
  TransformBlocks(block, 1, state);
}

// n must be below 64, as the 0x80 marker goes right after the tail. state comes by value, so the
// caller's running state survives the padding.
TDigest FinalDigest(TDigestLongWord state, const uint8_t* tail, size_t n, uint64_t bits)
{
  TByteBuf block{};
  std::memcpy(block.data(), tail, n);
  block[n] = 0x80;
  // The length takes the last 8 bytes. A tail of 55 bytes puts the marker at 55 and still fits;
  // one of 56 does not, so this block is hashed without the length and a zeroed one carries it.
  if (n + 1 > 56) {
    TransformBlock(block.data(), state);
    block.fill(0);
  }
  StoreLE32(&block[56], uint32_t(bits));
  StoreLE32(&block[60], uint32_t(bits >> 32));
  TransformBlock(block.data(), state);

  TDigest digest;
  for (int i = 0; i < 4; ++i) StoreLE32(&digest[4 * i], state[i]);
  return digest;
}

TDigestStr HexDigest(const TDigest& digest)
{
  static constexpr char kHex[] = "0123456789abcdef";
  TDigestStr s;
  for (int i = 0; i < 16; ++i) {
    s[2 * i] = kHex[digest[i] >> 4];
    s[2 * i + 1] = kHex[digest[i] & 15];
  }
  s[32] = '\0';
  return s;
}

TCustomMD5::TCustomMD5()
{
  InitState();
}

// The old bytes in bBuf and FDigest may stay: bLen 0 hides the former, and BufferChanged keeps
// Digest from returning the latter.
void TCustomMD5::InitState()
{
  CDigest = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  BitLo = BitHi = bLen = 0;
  BufferChanged = true;
}

void TCustomMD5::AddBuffer(const void* data, uint32_t count)
{
  BufferChanged = true;
  // The shift loses count's top three bits, which the line with count >> 29 adds to BitHi; a sum
  // that wrapped shows as lo below BitLo. For a count of 0x20000000 the low part grows by 0 and
  // BitHi by 1.
  const uint32_t lo = BitLo + (count << 3);
  if (lo < BitLo) ++BitHi;
  BitHi += count >> 29;
  BitLo = lo;

  auto p = static_cast<const uint8_t*>(data);
  // A started block must be completed before anything else is hashed. With 10 bytes held and 200
  // coming, 54 fill the block, 128 are hashed straight from the caller's memory and 18 are kept.
  if (bLen > 0) {
    const uint32_t n = std::min(count, 64 - bLen);
    std::memcpy(bBuf.data() + bLen, p, n);
    bLen += n;
    if (bLen < 64) return;
    TransformBlock(bBuf.data(), CDigest);
    bLen = 0;
    p += n;
    count -= n;
  }
  TransformBlocks(p, count / 64, CDigest);
  p += count & ~63u;
  bLen = count & 63;
  std::memcpy(bBuf.data(), p, bLen);
}

TDigest TCustomMD5::Digest()
{
  if (!BufferChanged) return FDigest;
  FDigest = FinalDigest(CDigest, bBuf.data(), bLen, uint64_t(BitHi) << 32 | BitLo);
  BufferChanged = false;
  return FDigest;
}

TDigestLongWord TCustomMD5::DigestLongWord()
{
  const TDigest d = Digest();
  TDigestLongWord w;
  for (int i = 0; i < 4; ++i) w[i] = LoadLE32(&d[4 * i]);
  return w;
}

TDigestStr TCustomMD5::DigestStr()
{
  return HexDigest(Digest());
}

void TMD5::Reset()
{
  InitState();
}

void TMD5::Add(char16_t Value)
{
  // The cast selects the uint16_t overload; without it this function would call itself.
  Add(uint16_t(Value));
}

void TMD5::AddBytes(const void* data, size_t count)
{
  // AddBuffer counts in 32 bits.
  constexpr size_t kMost = size_t(1) << 30;
  // Pieces of 1 GiB are whole blocks, so cutting the data here does not change how much AddBuffer
  // holds back between them.
  for (auto p = static_cast<const uint8_t*>(data); count > 0;) {
    const size_t n = std::min(count, kMost);
    AddBuffer(p, uint32_t(n));
    p += n;
    count -= n;
  }
}

void TMD5::Add(uint8_t Value)
{
  AddBuffer(&Value, 1);
}

void TMD5::Add(uint16_t Value)
{
  const uint8_t bytes[2] = {uint8_t(Value), uint8_t(Value >> 8)};
  AddBuffer(bytes, 2);
}

void TMD5::Add(int32_t Value)
{
  // Negative numbers go in as two's complement: -1 feeds four bytes of 0xFF.
  Add(uint32_t(Value));
}

void TMD5::Add(uint32_t Value)
{
  uint8_t bytes[4];
  StoreLE32(bytes, Value);
  AddBuffer(bytes, 4);
}

// Converts into a small stack buffer and feeds it whenever full, so a text of any length needs no
// allocation. A surrogate without its partner also becomes '?', as the table holds none.
void TMD5::Add(std::u16string_view Value)
{
  uint8_t chunk[256];
  uint32_t n = 0;
  for (size_t i = 0; i < Value.size(); ++i) {
    const char16_t u = Value[i];
    // A pair of surrogates is one character and becomes one '?'.
    if (IsHighSurrogate(u) && i + 1 < Value.size() && IsLowSurrogate(Value[i + 1])) ++i;
    chunk[n++] = ToWindows1252(u);
    if (n == sizeof chunk) {
      AddBuffer(chunk, n);
      n = 0;
    }
  }
  if (n > 0) AddBuffer(chunk, n);
}

void TMD5::Add(const std::vector<std::u16string>& Value)
{
  for (const std::u16string& line : Value) Add(std::u16string_view(line));
}

void TMD5::AddFile(const std::filesystem::path& Value)
{
  AddFile(Value, {}, {});
}

bool TMD5::AddFile(const std::filesystem::path& Value, const engine::ProgressFn& progress,
                   const engine::CancelCheck& cancelled)
{
  engine::DigestReader reader(Value);
  // Plain new leaves the buffer uninitialized, which make_unique would zero first; just the bytes
  // a read returned are hashed.
  std::unique_ptr<uint8_t[]> buf(new uint8_t[kReadSize]);

  // A file that gives not even its first bytes cannot be prepared at all;
  // one that ends before the size it had at the open fails as a later read.
  const auto failed = [&](const plat::FileError& e) {
    return plat::FileError(Value, e.Code(), "MapViewOfFile Failed for " + plat::DisplayPath(Value));
  };
  size_t got;
  try {
    // The first read stands outside the loop because its failure is told differently, and because
    // the reader takes the file's size during it.
    got = reader.Read(buf.get(), kReadSize);
  } catch (const plat::FileError& e) {
    if (e.Code() == plat::FileErrc::UnexpectedEnd) throw failed(e);
    throw plat::FileError(Value, e.Code(),
                          "Error " + plat::Reason(e.Code()) + " Createing FileMap for " + plat::DisplayPath(Value));
  }
  const int64_t size = reader.Size();
  int64_t done = 0;
  while (got > 0) {
    AddBuffer(buf.get(), uint32_t(got));
    done += int64_t(got);
    // Progress comes before the question of cancelling, so the chunk just hashed is reported even
    // when the job then stops. The bytes fed until then stay in the message.
    if (progress) progress({0, 1, done, size});
    if (engine::CancelRequested(cancelled)) return false;
    try {
      got = reader.Read(buf.get(), kReadSize);
    } catch (const plat::FileError& e) {
      throw failed(e);
    }
  }
  return true;
}

// Uppercase hex digits are refused, as HexDigest writes none.
bool IsDigestText(std::string_view text)
{
  return text.size() == 32 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

TDigestStr FileDigestStr(const std::filesystem::path& fileName)
{
  TMD5 md5;
  md5.AddFile(fileName);
  return md5.DigestStr();
}

namespace engine {

std::optional<TDigestStr> RunHash(const std::filesystem::path& file, const ProgressFn& progress,
                                  const CancelCheck& cancelled)
{
  TMD5 md5;
  if (!md5.AddFile(file, progress, cancelled)) return std::nullopt;
  return md5.DigestStr();
}

}  // namespace engine

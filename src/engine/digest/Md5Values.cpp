/*
 * Feeds numbers, UTF-16 texts and files into one running MD5 and gives its digest as bytes, words
 * or hex. The Add overloads turn their value into bytes in a fixed order and pass them to md5_, so
 * the digest depends on the order of the calls but not on how the bytes are split among them.
 * Reset starts a new message.
 */
#include "engine/digest/Md5Values.h"

#include "engine/digest/FileHash.h"

#include <algorithm>
#include <iterator>

namespace {

// Unicode of the bytes 0x80..0x9F in Windows-1252. The five bytes the code
// page leaves free stand for the C1 controls of the same value, as Windows
// converts them.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

uint8_t ToWindows1252(char16_t u)
{
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return uint8_t(u);
  const auto* end = std::end(kWindows1252High);
  const auto* hit = std::find(std::begin(kWindows1252High), end, u);
  // The place in the table gives the byte: 0x2122 stands at index 25 and becomes 0x99. U+0080
  // itself is not in the table, so it becomes '?'.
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

}  // namespace

TDigest TCustomMD5::Digest()
{
  return md5_.Result();
}

TDigestLongWord TCustomMD5::DigestLongWord()
{
  const TDigest d = Digest();
  TDigestLongWord w;
  // Shifts build the words, so the result does not depend on the processor's byte order: bytes 01
  // 02 03 04 give 0x04030201.
  for (size_t i = 0; i < w.size(); ++i)
    w[i] = uint32_t(d[4 * i]) | uint32_t(d[4 * i + 1]) << 8 | uint32_t(d[4 * i + 2]) << 16 | uint32_t(d[4 * i + 3]) << 24;
  return w;
}

TDigestStr TCustomMD5::DigestStr()
{
  return HexDigest(Digest());
}

void TMD5::Reset()
{
  md5_ = engine::Md5();
}

void TMD5::Add(char16_t Value)
{
  // The cast picks the uint16_t overload; without it the call would come back to this one.
  Add(uint16_t(Value));
}

void TMD5::AddBytes(const void* data, size_t count)
{
  md5_.Update(data, count);
}

void TMD5::Add(uint8_t Value)
{
  md5_.Update(&Value, 1);
}

void TMD5::Add(uint16_t Value)
{
  const uint8_t bytes[2] = {uint8_t(Value), uint8_t(Value >> 8)};
  md5_.Update(bytes, 2);
}

void TMD5::Add(int32_t Value)
{
  Add(uint32_t(Value));
}

void TMD5::Add(uint32_t Value)
{
  const uint8_t bytes[4] = {uint8_t(Value), uint8_t(Value >> 8), uint8_t(Value >> 16), uint8_t(Value >> 24)};
  md5_.Update(bytes, 4);
}

void TMD5::Add(std::u16string_view Value)
{
  uint8_t chunk[256];
  size_t n = 0;
  for (size_t i = 0; i < Value.size(); ++i) {
    const char16_t u = Value[i];
    // A pair of surrogates is one character and becomes one '?'.
    if (IsHighSurrogate(u) && i + 1 < Value.size() && IsLowSurrogate(Value[i + 1])) ++i;
    // u is still the first unit of a pair, which the table lacks, so the pair feeds one byte; a
    // lone surrogate gives '?' too.
    chunk[n++] = ToWindows1252(u);
    if (n == sizeof chunk) {
      md5_.Update(chunk, n);
      n = 0;
    }
  }
  md5_.Update(chunk, n);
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
  return engine::HashFile(Value, md5_, progress, cancelled);
}

TDigestStr FileDigestStr(const std::filesystem::path& fileName)
{
  TMD5 md5;
  md5.AddFile(fileName);
  return md5.DigestStr();
}

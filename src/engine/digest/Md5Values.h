#pragma once
// MD5 of values, texts and files with the classes and names that the
// program's first hashing code had, over engine::Md5.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Job.h"
#include "engine/digest/Md5.h"

using TDigest = engine::Md5Digest;
// The same 16 bytes as four little-endian words A, B, C, D.
using TDigestLongWord = std::array<uint32_t, 4>;
using TDigestStr = engine::Md5Hex;

using engine::HexDigest;
using engine::IsDigestText;

class TCustomMD5 {
public:
  // The digest of everything fed so far. Reading it ends nothing: more data
  // may follow and continues the same message.
  TDigest Digest();
  TDigestLongWord DigestLongWord();
  TDigestStr DigestStr();

private:
  friend class TMD5;

  engine::Md5 md5_;
};

class TMD5 : public TCustomMD5 {
public:
  void Reset();

  void Add(char16_t Value);  // the UTF-16 code unit, low byte first
  void Add(uint8_t Value);
  void Add(uint16_t Value);  // low byte first, as every number below
  void Add(int32_t Value);
  void Add(uint32_t Value);
  // The UTF-16 text in Windows-1252, the code page the program's version
  // record names, with '?' for what it lacks; only those bytes, so an empty
  // text feeds nothing.
  void Add(std::u16string_view Value);
  // Each line as Add of that text, nothing between them.
  void Add(const std::vector<std::u16string>& Value);
  // count bytes as they lie, for a message that comes in pieces (a stream).
  void AddBytes(const void* data, size_t count);

  // Reads the file to its end, as engine::HashFile does, and fails as it
  // does.
  void AddFile(const std::filesystem::path& Value);
  // The same as a job: progress after each read, and false once cancelled
  // asks it to stop.
  bool AddFile(const std::filesystem::path& Value, const engine::ProgressFn& progress,
               const engine::CancelCheck& cancelled);
};

TDigestStr FileDigestStr(const std::filesystem::path& fileName);

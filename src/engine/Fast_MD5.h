#pragma once
// MD5 digests (RFC 1321) of values, texts and files.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Job.h"

using TDigest = std::array<uint8_t, 16>;
// The same 16 bytes as four little-endian words A, B, C, D.
using TDigestLongWord = std::array<uint32_t, 4>;
// 32 lowercase hex digits and a terminating zero.
using TDigestStr = std::array<char, 33>;
using TByteBuf = std::array<uint8_t, 64>;

// Runs the MD5 compression of one 64-byte block on state.
void TransformBlock(const uint8_t* block, TDigestLongWord& state);
// The same for count consecutive blocks; faster than a call per block, as the
// state stays in registers from one block to the next.
void TransformBlocks(const uint8_t* blocks, size_t count, TDigestLongWord& state);
// The digest of a message whose whole blocks brought state where it is: its
// last bytes (fewer than 64) and its length in bits, padded and run through.
TDigest FinalDigest(TDigestLongWord state, const uint8_t* tail, size_t n, uint64_t bits);
// The digest as 32 lowercase hex digits.
TDigestStr HexDigest(const TDigest& digest);

class TCustomMD5 {
public:
  TCustomMD5();

  // The digest of everything fed so far. Reading it ends nothing: more data
  // may follow and continues the same message.
  TDigest Digest();
  TDigestLongWord DigestLongWord();
  TDigestStr DigestStr();

private:
  friend class TMD5;

  void InitState();
  void AddBuffer(const void* data, uint32_t count);

  TDigest FDigest{};  // valid while BufferChanged is false
  TDigestLongWord CDigest;
  uint32_t BitLo, BitHi;
  TByteBuf bBuf{};  // the bytes since the last whole block
  uint32_t bLen;
  bool BufferChanged;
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

  // Reads the file to its end, however large, in one buffer of fixed size.
  // Throws plat::FileError: with the system's reason when the file cannot be
  // opened (a folder, pipe or device included), and told as "Error <reason>
  // Createing FileMap for <name>" when nothing of it can be read; neither
  // feeds anything. A read that fails part way, or an end before the size
  // the file had at the open once it shrank below it, throws one told as
  // "MapViewOfFile Failed for <name>"; what was fed by then is of no use. A
  // size that the content does not reach without a shrink (the attributes of
  // /sys) is only a figure: the file is read to its end.
  void AddFile(const std::filesystem::path& Value);
  // The same as a job: progress after each read (bytes of the size at the
  // open, which a file of /proc gives as 0), and false once cancelled asks
  // it to stop.
  bool AddFile(const std::filesystem::path& Value, const engine::ProgressFn& progress,
               const engine::CancelCheck& cancelled);
};

TDigestStr FileDigestStr(const std::filesystem::path& fileName);

// True for a digest as DigestStr writes it: 32 lowercase hex digits.
bool IsDigestText(std::string_view text);

namespace engine {

// The hash job: the digest text of a file, or none when it was cancelled.
// Fails as TMD5::AddFile does.
std::optional<TDigestStr> RunHash(const std::filesystem::path& file, const ProgressFn& progress,
                                  const CancelCheck& cancelled);

}  // namespace engine

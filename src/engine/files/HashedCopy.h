#pragma once
// Copies through memory with each piece's bytes hashed as they pass: the
// buffer that is written is the one hashed, so a digest tells what went into
// the file, not what a second read would find. As many pieces as the widest
// lane set holds go at once, a chunk of each a round: the copy's thread reads
// the rounds, one thread hashes each round's chunks in lockstep and another
// writes them, a few rounds apart.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "engine/digest/Md5.h"
#include "engine/Job.h"
#include "platform/FileStream.h"

namespace engine {

// length bytes of from at fromPos into to at toPos, hashed as one message.
struct CopyPiece {
  plat::FileStream* from = nullptr;
  int64_t fromPos = 0;
  plat::FileStream* to = nullptr;
  int64_t toPos = 0;
  int64_t length = 0;
};

// Bytes of a piece from offset `at` of it, as a copy passes them.
struct PassingBytes {
  size_t piece = 0;
  int64_t at = 0;
  const uint8_t* data = nullptr;
  size_t n = 0;
};

// Hears of the bytes of each round as they pass, at most one chunk of each
// piece, each piece's in order; called on a thread of its own.
using CopyTap = std::function<void(std::span<const PassingBytes> round)>;

class HashedCopy {
public:
  HashedCopy();
  ~HashedCopy();
  HashedCopy(const HashedCopy&) = delete;
  HashedCopy& operator=(const HashedCopy&) = delete;

  // The most pieces that one Copy takes.
  size_t Width() const { return width_; }

  // Copies every piece whole and returns their digests in order. A source
  // that ends early fails with FileErrc::UnexpectedEnd; reads and writes
  // fail as the streams do. moved (may be empty) hears of the bytes copied
  // after each round; cancelled is asked between rounds, and true throws
  // plat::CopyStopped. tap (may be empty) hears of the bytes too. The
  // streams' positions are left anywhere.
  std::vector<Md5Digest> Copy(std::span<const CopyPiece> pieces, const std::function<void(int64_t)>& moved,
                            const CancelCheck& cancelled, const CopyTap& tap = {});

private:
  struct Round;
  size_t width_;
  size_t chunk_ = 0;  // per piece and round, in whole blocks
  std::unique_ptr<uint8_t[]> buffers_;  // the rounds in flight, made at the first copy
};

}  // namespace engine

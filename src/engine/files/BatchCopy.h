#pragma once
// The copy of a set's volumes, which split and join share: in batches,
// through memory with each volume hashed as its bytes pass, as many at once
// as the hashing has lanes, or one at a time by the system's fastest copy
// when nothing is checked.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "engine/digest/Md5.h"
#include "engine/files/HashedCopy.h"
#include "engine/Job.h"

namespace engine {

class BatchCopy {
public:
  explicit BatchCopy(bool hashed);

  bool Hashed() const { return hashed_.has_value(); }
  // The most pieces of one batch.
  size_t Width() const { return hashed_ ? hashed_->Width() : 1; }

  // Copies count pieces a batch at a time: ready(first, last) readies pieces
  // [first, last) and gives them, done(k, digest) follows the copy of each
  // in order (digest null when not hashed), and moved hears of the bytes of
  // each round of a hashed copy. The cancel check is asked before each batch
  // and after each done; false when it stopped the copy. A hashed copy's tap
  // hears of the bytes of piece k as they pass (see CopyTap). Failures as
  // the copies' (see HashedCopy::Copy, FileStream::CopyFrom).
  bool Run(size_t count, const std::function<std::vector<CopyPiece>(size_t first, size_t last)>& ready,
           const std::function<void(size_t k, const Md5Digest* digest)>& done, const std::function<void(int64_t)>& moved,
           const CancelCheck& cancelled, const CopyTap& tap = {});

private:
  std::optional<HashedCopy> hashed_;
};

}  // namespace engine

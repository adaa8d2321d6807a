/*
 * Copies pieces in batches of Width(), each batch made ready, copied and then reported piece by
 * piece in order. With hashing, a batch is one call of HashedCopy; otherwise it is one piece
 * copied by its stream, and moved and tap are not called. A cancel seen here returns false, while
 * one seen inside HashedCopy leaves as the exception plat::CopyStopped.
 */
#include "engine/files/BatchCopy.h"

#include <algorithm>

#include "engine/digest/Md5Lanes.h"

namespace engine {

BatchCopy::BatchCopy(bool hashed)
{
  if (hashed) hashed_.emplace();
}

bool BatchCopy::Run(size_t count, const std::function<std::vector<CopyPiece>(size_t first, size_t last)>& ready,
                    const std::function<void(size_t k, const Md5Digest* digest)>& done,
                    const std::function<void(int64_t)>& moved, const CancelCheck& cancelled, const CopyTap& tap)
{
  const size_t width = Width();
  for (size_t first = 0; first < count; first += width) {
    if (CancelRequested(cancelled)) return false;
    const size_t last = std::min(count, first + width);
    const std::vector<CopyPiece> pieces = ready(first, last);
    std::vector<Md5Digest> digests;
    if (hashed_) {
      const CopyTap batchTap = tap ? CopyTap([&tap, first](std::span<const PassingBytes> round) {
        PassingBytes numbered[kMaxLanes];
        // Copy numbers the pieces within the batch: with a width of 8, piece 3 of the second batch
        // is piece 11 of the whole.
        for (size_t k = 0; k < round.size(); ++k) numbered[k] = {first + round[k].piece, round[k].at, round[k].data, round[k].n};
        tap({numbered, round.size()});
      })
                                   : CopyTap();
      digests = hashed_->Copy(pieces, moved, cancelled, batchTap);
    } else {
      for (const CopyPiece& piece : pieces) {
        piece.from->Seek(piece.fromPos);
        piece.to->Seek(piece.toPos);
        piece.to->CopyFrom(*piece.from, piece.length, cancelled);
      }
    }
    for (size_t k = first; k < last; ++k) {
      // The pointer leads into this batch's vector, so done must copy a digest it wants to keep.
      done(k, hashed_ ? &digests[k - first] : nullptr);
      // A cancel asked for while the batch was copied still counts.
      if (CancelRequested(cancelled)) return false;
    }
  }
  return true;
}

}  // namespace engine

#include "engine/HashedCopy.h"

#include <algorithm>
#include <cassert>
#include <future>

#include "engine/Md5Lanes.h"

namespace engine {

namespace {

// A round of the widest set reads 4 MiB; a piece alone reads 1 MiB chunks,
// which the system reads ahead as well as larger ones.
constexpr size_t kRoundBytes = size_t(8) << 20;
constexpr size_t kMinChunk = size_t(256) << 10;
constexpr size_t kMaxChunk = size_t(1) << 20;
// A round smaller than this is written on the copy's thread: starting the
// writing thread would cost more than it saves.
constexpr int64_t kApart = int64_t(256) << 10;

// The narrowest set that runs n lanes at once, and no wider than the active
// one: fewer lanes cost the same instructions on a wider set.
LaneIsa IsaFor(size_t n)
{
  const LaneIsa widest = ActiveLaneIsa();
  for (const LaneIsa isa : {LaneIsa::Scalar, LaneIsa::Sse2, LaneIsa::Avx2, LaneIsa::Avx512})
    if (Supported(isa) && LaneWidth(isa) >= n && LaneWidth(isa) <= LaneWidth(widest)) return isa;
  return widest;
}

// Reads n bytes at pos, all of them.
void ReadWhole(plat::FileStream& from, int64_t pos, uint8_t* buf, size_t n)
{
  from.Seek(pos);
  for (size_t got = 0; got < n;) {
    const size_t k = from.Read(buf + got, n - got);
    if (k == 0) throw plat::FileError("read", from.Path(), plat::FileErrc::UnexpectedEnd);
    got += k;
  }
}

}  // namespace

// What one round put into the buffers of each lane.
struct HashedCopy::Round {
  int64_t at[kMaxLanes] = {};  // where in its piece each lane's bytes go
  size_t bytes[kMaxLanes] = {};
  bool last[kMaxLanes] = {};  // the piece ends with this round's bytes
};

HashedCopy::HashedCopy() : width_(LaneWidth(ActiveLaneIsa()))
{
  chunk_ = std::clamp(kRoundBytes / width_, kMinChunk, kMaxChunk);
}

HashedCopy::~HashedCopy() = default;

std::vector<TDigest> HashedCopy::Copy(std::span<const CopyPiece> pieces, const std::function<void(int64_t)>& moved,
                                      const CancelCheck& cancelled)
{
  const size_t n = pieces.size();
  assert(n <= width_);
  std::vector<TDigest> digests(n);
  if (n == 0) return digests;
  // Zeroed, so that the memory taken is the same whatever the number of
  // pieces: a fixed amount, however large the files.
  if (!buffers_) buffers_ = std::make_unique<uint8_t[]>(2 * width_ * chunk_);

  Md5Lanes md5(IsaFor(n));
  for (size_t l = 0; l < n; ++l) md5.Start(l);
  const auto hash = [&md5, &digests, n, chunk = chunk_](const uint8_t* base, const Round& round) {
    // Only a piece's last chunk may end in part of a block.
    LaneBytes bytes[kMaxLanes];
    for (size_t l = 0; l < n; ++l) bytes[l] = {base + l * chunk, round.bytes[l], round.last[l]};
    md5.Update({bytes, n}, digests);
  };

  // Each piece's bytes go on towards the disk as they are written, as a
  // copy's do, whether the pieces share a file or not.
  std::vector<std::unique_ptr<plat::Outflow>> outflows;
  for (const CopyPiece& piece : pieces)
    outflows.push_back(std::make_unique<plat::Outflow>(*piece.to, piece.toPos, int(n)));
  std::vector<int64_t> done(n, 0);
  std::vector<bool> ended(n, false);
  Round rounds[2];
  // The writing of the round before, on a thread of its own while this one
  // hashes: reading and hashing cost about what writing does. Waited for
  // before the next round's writing starts (a stream takes one writer at a
  // time) and on the way out.
  std::future<void> writing;
  for (int set = 0; std::find(ended.begin(), ended.end(), false) != ended.end(); set ^= 1) {
    if (CancelRequested(cancelled)) throw plat::CopyStopped();
    // The writing of this set's last round ended before the round before
    // it began to write.
    Round& round = rounds[set];
    uint8_t* base = buffers_.get() + size_t(set) * width_ * chunk_;
    int64_t bytes = 0;
    for (size_t l = 0; l < n; ++l) {
      round.bytes[l] = 0;
      round.last[l] = false;
      round.at[l] = done[l];
      if (ended[l]) continue;
      const CopyPiece& piece = pieces[l];
      const size_t k = size_t(std::min<int64_t>(int64_t(chunk_), piece.length - done[l]));
      ReadWhole(*piece.from, piece.fromPos + done[l], base + l * chunk_, k);
      done[l] += int64_t(k);
      round.bytes[l] = k;
      round.last[l] = ended[l] = done[l] == piece.length;
      bytes += int64_t(k);
    }
    const auto write = [pieces, base, &round, &outflows, n, chunk = chunk_] {
      for (size_t l = 0; l < n; ++l) {
        if (round.bytes[l] == 0) continue;
        pieces[l].to->Seek(pieces[l].toPos + round.at[l]);
        pieces[l].to->Write(base + l * chunk, round.bytes[l]);
        outflows[l]->Written(pieces[l].to->Position());
      }
    };
    if (writing.valid()) writing.get();
    if (bytes < kApart)
      write();
    else
      writing = std::async(std::launch::async, write);
    hash(base, round);
    if (moved) moved(bytes);
  }
  if (writing.valid()) writing.get();
  for (const auto& outflow : outflows) outflow->Finish();
  return digests;
}

}  // namespace engine

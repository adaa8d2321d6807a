#include "engine/files/HashedCopy.h"

#include <algorithm>
#include <cassert>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "engine/digest/Md5Lanes.h"

namespace engine {

namespace {

// The buffers of all rounds in flight together: one being read, the ones
// before it hashed and written. A round is a chunk of each piece, so that a
// round of the widest set is 4 MiB; a piece alone reads 1 MiB chunks, which
// the system reads ahead as well as larger ones.
constexpr size_t kBufferBytes = size_t(16) << 20;
constexpr size_t kSlots = 4;
constexpr size_t kMinChunk = size_t(64) << 10;
constexpr size_t kMaxChunk = size_t(1) << 20;
// The write-behind hears of each piece's writing at steps of this size, and
// at its end: told of every round, its thread woke far more often than it
// had work.
constexpr int64_t kFlowStep = int64_t(4) << 20;
// A copy smaller than this is hashed and written on the copy's thread:
// starting the other two threads would cost more than it saves.
constexpr int64_t kApart = int64_t(1) << 20;

// One piece alone goes through the single-stream engine; more through the
// widest set, whose rotates and three-input logic make each step cheaper
// than a narrower set's (a fifth less on AVX-512 against AVX2), however
// few of its lanes are used.
LaneIsa IsaFor(size_t n)
{
  return n == 1 ? LaneIsa::Scalar : ActiveLaneIsa();
}

// How far the reading, hashing and writing of the rounds have come. Rounds
// are numbered from 0; round k lies in slot k % kSlots, which the reading
// takes again once both others are done with round k - kSlots.
struct Relay {
  std::mutex mutex;
  std::condition_variable changed;
  size_t read = 0, hashed = 0, written = 0, tapped = 0;  // rounds that each stage has done
  bool ending = false;     // no round comes after the ones read
  bool abandoned = false;  // the copy failed or stopped: no more work
  std::exception_ptr failure;

  // Runs work on each round as it is read, in order, until the last one or
  // until the copy is abandoned; a failure abandons it.
  template <typename Work>
  void Follow(size_t Relay::*done, const Work& work)
  {
    try {
      for (size_t k = 0;; ++k) {
        {
          std::unique_lock lock(mutex);
          changed.wait(lock, [&] { return abandoned || read > k || ending; });
          if (abandoned || read <= k) return;
        }
        work(k % kSlots);
        std::lock_guard lock(mutex);
        ++(this->*done);
        changed.notify_all();
      }
    } catch (...) {
      std::lock_guard lock(mutex);
      if (!failure) failure = std::current_exception();
      abandoned = true;
      changed.notify_all();
    }
  }

  // Waits until pred holds or a stage failed, and throws the failure.
  // Returns the rounds written by then.
  template <typename Pred>
  size_t WaitFor(const Pred& pred)
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return failure || pred(); });
    if (failure) std::rethrow_exception(failure);
    return written;
  }
};

// The threads that follow the reading; on the way out, by a failure or not,
// they are told to stop and joined, so that nothing touches the streams or
// buffers once Copy returns.
class Crew {
public:
  explicit Crew(Relay& relay) : relay_(relay) {}
  ~Crew()
  {
    {
      std::lock_guard lock(relay_.mutex);
      relay_.abandoned = true;
      relay_.changed.notify_all();
    }
    for (std::thread& t : threads_) t.join();
  }
  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;

  template <typename Work>
  void Start(size_t Relay::*done, Work work)
  {
    threads_.emplace_back([this, done, work = std::move(work)] { relay_.Follow(done, work); });
  }

private:
  Relay& relay_;
  std::vector<std::thread> threads_;
};

}  // namespace

// What one round put into the buffers of each lane.
struct HashedCopy::Round {
  int64_t at[kMaxLanes] = {};  // where in its piece each lane's bytes go
  size_t bytes[kMaxLanes] = {};
  bool last[kMaxLanes] = {};  // the piece ends with this round's bytes
  int64_t total = 0;
};

HashedCopy::HashedCopy() : width_(LaneWidth(ActiveLaneIsa()))
{
  chunk_ = std::clamp(kBufferBytes / kSlots / width_, kMinChunk, kMaxChunk);
}

HashedCopy::~HashedCopy() = default;

std::vector<Md5Digest> HashedCopy::Copy(std::span<const CopyPiece> pieces, const std::function<void(int64_t)>& moved,
                                      const CancelCheck& cancelled, const CopyTap& tap)
{
  const size_t n = pieces.size();
  assert(n <= width_);
  std::vector<Md5Digest> digests(n);
  if (n == 0) return digests;
  const size_t slotBytes = width_ * chunk_;
  // A fixed amount, however large the files; left as the system gives it,
  // so that a job of small volumes takes only the pages its rounds touch.
  if (!buffers_) buffers_ = std::make_unique_for_overwrite<uint8_t[]>(kSlots * slotBytes);
  Round rounds[kSlots];
  const auto slotBase = [this, slotBytes](size_t slot) { return buffers_.get() + slot * slotBytes; };

  Md5Lanes md5(IsaFor(n));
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
  std::vector<int64_t> flowed(n);  // where each outflow was last told, by the writing alone
  for (size_t l = 0; l < n; ++l) flowed[l] = pieces[l].toPos;
  const auto write = [pieces, &outflows, &flowed, n, chunk = chunk_](const uint8_t* base, const Round& round) {
    for (size_t l = 0; l < n; ++l) {
      if (round.bytes[l] == 0) continue;
      plat::FileStream& to = *pieces[l].to;
      to.Seek(pieces[l].toPos + round.at[l]);
      to.Write(base + l * chunk, round.bytes[l]);
      if (round.last[l] || to.Position() - flowed[l] >= kFlowStep) outflows[l]->Written(flowed[l] = to.Position());
    }
  };

  const auto listen = [&tap, n, chunk = chunk_](const uint8_t* base, const Round& round) {
    PassingBytes passing[kMaxLanes];
    size_t count = 0;
    for (size_t l = 0; l < n; ++l)
      if (round.bytes[l] > 0) passing[count++] = {l, round.at[l], base + l * chunk, round.bytes[l]};
    tap({passing, count});
  };

  int64_t length = 0;
  for (const CopyPiece& piece : pieces) length += piece.length;
  // A large copy reads on this thread while one thread hashes and another
  // writes the rounds before: the three cost about alike, and a stage that
  // falls behind holds up the others only when all slots wait for it.
  Relay relay;
  Crew crew(relay);
  const bool apart = length >= kApart;
  if (apart) {
    crew.Start(&Relay::hashed, [&](size_t slot) { hash(slotBase(slot), rounds[slot]); });
    crew.Start(&Relay::written, [&](size_t slot) { write(slotBase(slot), rounds[slot]); });
    if (tap) crew.Start(&Relay::tapped, [&](size_t slot) { listen(slotBase(slot), rounds[slot]); });
  }
  size_t told = 0;  // rounds whose bytes moved heard of
  const auto tell = [&](size_t upTo) {
    for (; told < upTo; ++told)
      if (moved) moved(rounds[told % kSlots].total);
  };

  std::vector<int64_t> done(n, 0);
  std::vector<bool> ended(n, false);
  for (size_t k = 0; std::find(ended.begin(), ended.end(), false) != ended.end(); ++k) {
    if (CancelRequested(cancelled)) throw plat::CopyStopped();
    const size_t slot = k % kSlots;
    if (apart)
      tell(relay.WaitFor([&] {
        return relay.hashed + kSlots > k && relay.written + kSlots > k && (!tap || relay.tapped + kSlots > k);
      }));
    Round& round = rounds[slot];
    uint8_t* base = slotBase(slot);
    round.total = 0;
    for (size_t l = 0; l < n; ++l) {
      round.bytes[l] = 0;
      round.last[l] = false;
      round.at[l] = done[l];
      if (ended[l]) continue;
      const CopyPiece& piece = pieces[l];
      const size_t bytes = size_t(std::min<int64_t>(int64_t(chunk_), piece.length - done[l]));
      piece.from->Seek(piece.fromPos + done[l]);
      piece.from->ReadFully(base + l * chunk_, bytes);
      done[l] += int64_t(bytes);
      round.bytes[l] = bytes;
      round.last[l] = ended[l] = done[l] == piece.length;
      round.total += int64_t(bytes);
    }
    if (apart) {
      std::lock_guard lock(relay.mutex);
      ++relay.read;
      relay.changed.notify_all();
    } else {
      hash(base, round);
      write(base, round);
      if (tap) listen(base, round);
      tell(k + 1);
    }
  }
  if (apart) {
    {
      std::lock_guard lock(relay.mutex);
      relay.ending = true;
      relay.changed.notify_all();
    }
    relay.WaitFor([&] {
      return relay.hashed == relay.read && relay.written == relay.read && (!tap || relay.tapped == relay.read);
    });
    tell(relay.read);
  }
  for (const auto& outflow : outflows) outflow->Finish();
  return digests;
}

}  // namespace engine

#include "engine/digest/FileDigests.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "engine/digest/DigestReader.h"
#include "engine/digest/Md5Lanes.h"
#include "platform/CacheProbe.h"

namespace engine {

namespace {

// The buffers of a worker, two per lane: while it hashes one, its reader
// fills the other. Files in the system's cache are read through buffers
// that stay in the core's cache (16 lanes in chunks of 64 KiB, a lane alone
// in large chunks); files that come off the disk in chunks four times as
// large, which measured twice as fast here with 16 files (fewer hand-offs
// between the reader and the hashing while both wait on the disk).
constexpr size_t kCachedBuffers = size_t(2) << 20;
constexpr size_t kDiskBuffers = size_t(8) << 20;

// Whether the file's first bytes would come off the disk; no for a file
// that cannot be opened, which its lane reports.
bool OnTheDisk(const std::filesystem::path& file)
{
  try {
    const plat::FileStream stream(file, plat::FileAccess::ReadDenyNone);
    return plat::ReadWouldWait(stream, 0);
  } catch (const plat::FileError&) {
    return false;
  }
}

// The list and what the workers share.
class Run {
public:
  Run(const std::vector<std::filesystem::path>& files, const FileDigestFn& done, const CancelCheck& cancelled)
    : files_(files), done_(done), cancelled_(cancelled)
  {
  }

  // The index of the next file to hash; none when all are taken.
  std::optional<size_t> Take()
  {
    const size_t i = next_.fetch_add(1);
    if (i >= files_.size()) return std::nullopt;
    return i;
  }
  const std::filesystem::path& File(size_t i) const { return files_[i]; }

  void Report(size_t i, FileDigest result)
  {
    const std::lock_guard lock(mutex_);
    if (!StoppedLocked()) done_(i, std::move(result));
  }

  bool Stopped()
  {
    const std::lock_guard lock(mutex_);
    return StoppedLocked();
  }

  // Stops every worker, for a failure that is no file's.
  void Fail(std::exception_ptr failure)
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
    if (!failure_) failure_ = failure;
  }

  Outcome End() const
  {
    if (failure_) std::rethrow_exception(failure_);
    return outcome_;
  }

private:
  // Under the mutex, so that no report follows a cancel that was seen.
  bool StoppedLocked()
  {
    if (!stop_ && cancelled_ && cancelled_()) {
      stop_ = true;
      outcome_ = Outcome::Cancelled;
    }
    return stop_;
  }

  const std::vector<std::filesystem::path>& files_;
  const FileDigestFn& done_;
  const CancelCheck& cancelled_;
  std::atomic<size_t> next_{0};
  bool stop_ = false;
  std::mutex mutex_;
  Outcome outcome_ = Outcome::Done;
  std::exception_ptr failure_;
};

// A chunk of a lane's file, read ahead of the hashing.
struct Chunk {
  uint8_t* buf = nullptr;
  size_t bytes = 0;
  size_t file = 0;     // its index in the list
  bool first = false;  // the file's message starts with it
  bool last = false;   // the file ends with it, or with its error
  std::optional<plat::FileError> error;
  bool ready = false;  // read and not yet hashed; under the worker's mutex
};

struct Lane {
  Chunk chunks[2];
  int head = 0;  // the chunk that the hashing is on or waits for
  int tail = 0;  // the chunk that the reader fills next
  bool exhausted = false;  // no file is left for it; under the worker's mutex
  bool filling = false;    // a chunk of it is being read; under the worker's mutex
  // The file read, by one thread at a time.
  std::optional<DigestReader> file;
  size_t fileIndex = 0;
};

// Lanes hashed in lockstep on one thread, and a reader beside it that keeps
// a chunk ahead in every lane. Copying from the page cache costs about what
// hashing in lanes does: when the reader falls behind, the hashing thread
// reads the chunk that it waits for itself. (A second reader measured
// slower: three threads then share two cores.)
class Worker {
public:
  Worker(Run& run, LaneIsa isa, size_t laneCount, size_t bufferBytes)
    : run_(run),
      md5_(isa),
      chunk_(bufferBytes / (2 * laneCount) / 4096 * 4096),
      buffers_(new uint8_t[2 * laneCount * chunk_]),
      lanes_(laneCount)
  {
    for (size_t l = 0; l < laneCount; ++l)
      for (int c = 0; c < 2; ++c) lanes_[l].chunks[c].buf = buffers_.get() + (2 * l + size_t(c)) * chunk_;
  }

  void Hash()
  {
    std::jthread reader([this] { Read(); });
    const std::unique_ptr<Worker, void (*)(Worker*)> stopReader(this, [](Worker* w) { w->StopReading(); });
    while (!run_.Stopped()) {
      LaneBytes bytes[kMaxLanes];
      bool any = false;
      for (size_t l = 0; l < lanes_.size(); ++l)
        if (const Chunk* c = Ready(l)) {
          bytes[l] = {c->buf, c->bytes, c->last};
          any = true;
        }
      if (!any) return;  // no lane has a file left
      Md5Digest digests[kMaxLanes];
      md5_.Update({bytes, lanes_.size()}, digests);
      for (size_t l = 0; l < lanes_.size(); ++l)
        if (bytes[l].data) {
          if (bytes[l].ends) run_.Report(lanes_[l].chunks[lanes_[l].head].file, digests[l]);
          Release(lanes_[l]);
        }
    }
  }

private:
  // Waits for lane l's next chunk to hash, starting its file's message on
  // the first and reporting a file that failed. None when the lane has
  // nothing left.
  const Chunk* Ready(size_t l)
  {
    Lane& lane = lanes_[l];
    for (;;) {
      Chunk& c = lane.chunks[lane.head];
      {
        std::unique_lock lock(mutex_);
        // Nothing is ready, so c is the chunk to read next.
        if (!c.ready && !lane.filling && !lane.exhausted) ReadNext(lock, lane);
        changed_.wait(lock, [&] { return c.ready || lane.exhausted; });
        if (!c.ready) return nullptr;
      }
      if (c.first) md5_.Start(l);
      if (!c.error) return &c;
      run_.Report(c.file, *c.error);
      Release(lane);
    }
  }

  // Hands the lane's head chunk back to the reader.
  void Release(Lane& lane)
  {
    const std::lock_guard lock(mutex_);
    lane.chunks[lane.head].ready = false;
    lane.head ^= 1;
    changed_.notify_all();
  }

  void Read()
  {
    try {
      std::unique_lock lock(mutex_);
      for (;;) {
        if (stop_) return;
        Lane* free = nullptr;
        bool live = false;
        for (Lane& lane : lanes_) {
          if (lane.exhausted) continue;
          live = true;
          if (!lane.filling && !lane.chunks[lane.tail].ready) {
            free = &lane;
            break;
          }
        }
        if (!live) return;
        if (!free) {
          changed_.wait(lock);
          continue;
        }
        ReadNext(lock, *free);
      }
    } catch (...) {
      run_.Fail(std::current_exception());
      const std::lock_guard lock(mutex_);
      for (Lane& lane : lanes_) lane.exhausted = true;
      changed_.notify_all();
    }
  }

  // Reads the lane's next chunk, with the lock let go meanwhile.
  void ReadNext(std::unique_lock<std::mutex>& lock, Lane& lane)
  {
    Chunk& c = lane.chunks[lane.tail];
    lane.filling = true;
    lock.unlock();
    const bool read = Fill(lane, c);
    lock.lock();
    lane.filling = false;
    if (read) {
      c.ready = true;
      lane.tail ^= 1;
    } else {
      lane.exhausted = true;
    }
    changed_.notify_all();
  }

  // Reads the lane's next chunk into c, from a file that it takes when it
  // has none. False when no file is left for it.
  bool Fill(Lane& lane, Chunk& c)
  {
    c.first = false;
    c.bytes = 0;
    c.error.reset();
    if (!lane.file) {
      const std::optional<size_t> i = run_.Take();
      if (!i) return false;
      lane.fileIndex = *i;
      c.first = true;
      try {
        lane.file.emplace(run_.File(*i));
      } catch (const plat::FileError& e) {
        c.error = e;
      }
    }
    c.file = lane.fileIndex;
    if (!c.error) try {
        c.bytes = lane.file->Fill(c.buf, chunk_);
      } catch (const plat::FileError& e) {
        c.error = e;
      }
    c.last = c.error || c.bytes < chunk_;
    if (c.last) lane.file.reset();
    return true;
  }

  void StopReading()
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
    changed_.notify_all();
  }

  Run& run_;
  Md5Lanes md5_;
  const size_t chunk_;  // whole pages, so whole blocks: only a file's last chunk ends in part of one
  const std::unique_ptr<uint8_t[]> buffers_;
  std::vector<Lane> lanes_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;  // under mutex_
};

}  // namespace

Outcome DigestFiles(const std::vector<std::filesystem::path>& files, const FileDigestFn& done,
                    const CancelCheck& cancelled)
{
  if (files.empty()) return Outcome::Done;
  Run run(files, done, cancelled);
  // A worker per core at most, each with all the lanes it can fill, and a
  // lane alone on the single-stream engine.
  const LaneIsa widest = ActiveLaneIsa();
  const size_t cores = std::max<size_t>(std::thread::hardware_concurrency(), 1);
  const size_t workers =
      std::clamp<size_t>((files.size() + LaneWidth(widest) - 1) / LaneWidth(widest), 1, std::min(cores, files.size()));
  const size_t share = (files.size() + workers - 1) / workers;
  const LaneIsa isa = share > 1 ? widest : LaneIsa::Scalar;
  const size_t laneCount = std::min(share, LaneWidth(isa));
  const size_t bufferBytes = OnTheDisk(files.front()) ? kDiskBuffers : kCachedBuffers;
  {
    std::vector<std::jthread> threads;
    for (size_t w = 0; w < workers; ++w)
      threads.emplace_back([&] {
        try {
          Worker(run, isa, laneCount, bufferBytes).Hash();
        } catch (...) {
          run.Fail(std::current_exception());
        }
      });
  }
  return run.End();
}

}  // namespace engine

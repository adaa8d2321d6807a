#include "engine/FileDigests.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "engine/DigestReader.h"
#include "engine/Md5Lanes.h"

namespace engine {

namespace {

// What a lane reads at a time. Its blocks are hashed while they are still
// in the core's cache.
constexpr size_t kLaneBuffer = size_t(128) << 10;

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

struct Lane {
  std::optional<DigestReader> reader;
  size_t index = 0;
  uint8_t* buf = nullptr;
  size_t filled = 0;
  size_t used = 0;
  bool atEnd = false;

  size_t Available() const { return filled - used; }
};

// Brings lane number l to whole blocks to hash: refills its buffer, finishes
// its message at the end of its file and takes the next file. False when
// no file is left for it.
bool Ready(Run& run, Md5Lanes& md5, size_t l, Lane& lane)
{
  for (;;) {
    if (!lane.reader) {
      const std::optional<size_t> i = run.Take();
      if (!i) return false;
      try {
        lane.reader.emplace(run.File(*i));
      } catch (const plat::FileError& e) {
        run.Report(*i, e);
        continue;
      }
      lane.index = *i;
      lane.filled = lane.used = 0;
      lane.atEnd = false;
      md5.Start(l);
    }
    if (lane.Available() >= 64) return true;
    if (!lane.atEnd) {
      // A full buffer is whole blocks: nothing is left of it here.
      try {
        lane.filled = lane.reader->Fill(lane.buf, kLaneBuffer);
      } catch (const plat::FileError& e) {
        run.Report(lane.index, e);
        lane.reader.reset();
        continue;
      }
      lane.used = 0;
      lane.atEnd = lane.filled < kLaneBuffer;
      continue;
    }
    const TDigest digest = md5.Finish(l, lane.buf + lane.used, lane.Available());
    lane.reader.reset();
    run.Report(lane.index, HexDigest(digest));
  }
}

void Work(Run& run, LaneIsa isa, size_t laneCount)
{
  Md5Lanes md5(isa);
  const std::unique_ptr<uint8_t[]> buffers(new uint8_t[laneCount * kLaneBuffer]);
  std::vector<Lane> lanes(laneCount);
  for (size_t l = 0; l < laneCount; ++l) lanes[l].buf = buffers.get() + l * kLaneBuffer;

  while (!run.Stopped()) {
    const uint8_t* data[kMaxLanes] = {};
    size_t blocks = SIZE_MAX;
    for (size_t l = 0; l < laneCount; ++l)
      if (Ready(run, md5, l, lanes[l])) {
        data[l] = lanes[l].buf + lanes[l].used;
        blocks = std::min(blocks, lanes[l].Available() / 64);
      }
    if (blocks == SIZE_MAX) return;  // no lane has a file left
    md5.AddBlocks(data, blocks);
    for (size_t l = 0; l < laneCount; ++l)
      if (data[l]) lanes[l].used += blocks * 64;
  }
}

}  // namespace

Outcome DigestFiles(const std::vector<std::filesystem::path>& files, const FileDigestFn& done,
                    const CancelCheck& cancelled)
{
  if (files.empty()) return Outcome::Done;
  Run run(files, done, cancelled);
  const size_t workers = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, files.size());
  // The files shared out so that every worker has lanes busy; a lane alone
  // runs the single-stream engine.
  const size_t share = (files.size() + workers - 1) / workers;
  const LaneIsa isa = share > 1 ? ActiveLaneIsa() : LaneIsa::Scalar;
  const size_t laneCount = std::min(share, LaneWidth(isa));
  {
    std::vector<std::jthread> threads;
    for (size_t w = 0; w < workers; ++w)
      threads.emplace_back([&] {
        try {
          Work(run, isa, laneCount);
        } catch (...) {
          run.Fail(std::current_exception());
        }
      });
  }
  return run.End();
}

}  // namespace engine

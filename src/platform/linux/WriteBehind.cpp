/*
 * Sends the data of running copies to the disk from one detached background thread. A copy reports
 * its position through Written, which joins the thread once a chunk of work is due. Run then takes
 * the copies in turn, starts their write-back, waits for what lies a window behind and drops it
 * from the cache. Once joined, both sides share the copy's fields under the thread's mutex: work
 * wakes the thread, progress_ the copy.
 */
#include "platform/linux/WriteBehind.h"

#include "platform/Errors.h"
#include "platform/detail/OsFile.h"
#include "platform/linux/Faulted.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>

namespace plat::os {

namespace {

constexpr int64_t kWindow = 64 << 20;  // 32 to 128 MiB measured alike
// The least share of it that a copy among many keeps.
constexpr int64_t kMinWindow = 16 << 20;

}  // namespace

class WriteBehindThread {
public:
  // Never destroyed: a copy on another thread may still use it while the
  // process exits.
  static WriteBehindThread& Get()
  {
    static WriteBehindThread* const thread = new WriteBehindThread;
    return *thread;
  }

  void Join(WriteBehind& copy)
  {
    std::lock_guard lock(mutex);
    copies_.push_back(&copy);
    if (!running_) std::thread(&WriteBehindThread::Run, this).detach();
    running_ = true;
  }

  void Leave(WriteBehind& copy)
  {
    std::unique_lock lock(mutex);
    // While busy_ is set the thread uses the copy's descriptor without the mutex, so the copy must
    // not go before it clears.
    copy.progress_.wait(lock, [&] { return !copy.busy_; });
    std::erase(copies_, &copy);
  }

  std::mutex mutex;
  std::condition_variable work;  // a copy wrote

private:
  // The next copy in turn with work to do.
  WriteBehind* Next()
  {
    for (size_t k = 0; k < copies_.size(); ++k) {
      WriteBehind* copy = copies_[(next_ + k) % copies_.size()];
      if (copy->Pending()) {
        // The next search starts after the copy served, so that none starves: with three copies
        // and next_ at 1, serving index 2 sets next_ to 0.
        next_ = (next_ + k + 1) % copies_.size();
        return copy;
      }
    }
    return nullptr;
  }

  void Run()
  {
    std::unique_lock lock(mutex);
    for (;;) {
      WriteBehind* copy = nullptr;
      work.wait(lock, [&] { return (copy = Next()) != nullptr; });
      copy->busy_ = true;
      // A chunk's wait at a time, so that new chunks start between them.
      const int64_t start = copy->started_, end = copy->written_;
      // Within the first window `to` falls below `from` and nothing is waited for: with 10 MiB
      // written and a 64 MiB window it is -54 MiB.
      const int64_t from = copy->waited_, to = std::min(copy->written_ - copy->window_, copy->waited_ + kCopyChunk);
      lock.unlock();
      std::error_code err;
      bool refused = false;
      if (end > start) refused = !copy->Range(start, end - start, SYNC_FILE_RANGE_WRITE, err);
      if (!refused && !err && to > from) {
        refused = !copy->Range(from, to - from,
                               SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER, err);
        // Dirty pages would stay in the cache, hence the drop only after the wait.
        if (!refused && !err) (void)posix_fadvise(copy->fd_, from, to - from, POSIX_FADV_DONTNEED);
      }
      lock.lock();
      copy->started_ = end;
      copy->waited_ = std::max(copy->waited_, to);
      copy->failure_ = err;
      copy->active_ = !refused;
      copy->busy_ = false;
      copy->progress_.notify_all();
    }
  }

  std::vector<WriteBehind*> copies_;
  size_t next_ = 0;
  bool running_ = false;
};

// Copies at once split the window down to a floor: 2 get 32 MiB each, 8 get 16 MiB rather than 8.
// A copy that does not go on from the mark starts waiting a window before `from`, or at 0.
WriteBehind::WriteBehind(int fd, const std::filesystem::path& path, int64_t from, int sharing,
                         FileStream::OutflowMark& mark)
  : fd_(fd),
    path_(path),
    from_(from),
    window_(std::max(kWindow / std::max(sharing, 1), kMinWindow)),
    mark_(mark),
    goesOn_(mark.end == from),
    written_(from),
    started_(goesOn_ ? mark.started : from),
    waited_(goesOn_ ? mark.waited : std::max<int64_t>(from - window_, 0))
{
}

WriteBehind::~WriteBehind()
{
  // Leave comes first: after it the thread no longer touches the fields read below, so they need
  // no mutex.
  if (joined_) WriteBehindThread::Get().Leave(*this);
  // What this copy left unsent goes on with the copy after it. Of copies
  // side by side in one stream, one that sent nothing keeps what the one
  // before it left unsent.
  const bool beside = !goesOn_ && mark_.end == from_ && started_ == from_;
  if (!beside) mark_.started = started_;
  mark_.waited = waited_;
  mark_.end = written_;
}

void WriteBehind::Written(int64_t end)
{
  if (!joined_) {
    written_ = end;
    if (!Worth()) return;
    joined_ = true;
    WriteBehindThread::Get().Join(*this);
  }
  WriteBehindThread& thread = WriteBehindThread::Get();
  std::unique_lock lock(thread.mutex);
  written_ = end;
  if (Worth()) thread.work.notify_one();
  // The thread has been woken before this can block: beyond this bound more than a chunk is due,
  // so Worth held above.
  progress_.wait(lock, [&] { return failure_ || !active_ || written_ - waited_ <= window_ + kCopyChunk; });
  if (failure_) throw FileError("write", path_, failure_);
}

void WriteBehind::Finish()
{
  if (!joined_) return;
  WriteBehindThread& thread = WriteBehindThread::Get();
  std::unique_lock lock(thread.mutex);
  // Pending, not Worth: a tail shorter than a chunk has to be started too.
  if (Pending()) thread.work.notify_one();
  progress_.wait(lock, [&] { return failure_ || !active_ || !Pending(); });
  if (failure_) throw FileError("write", path_, failure_);
}

bool WriteBehind::Pending() const
{
  return active_ && !failure_ && (started_ < written_ || waited_ < written_ - window_);
}

bool WriteBehind::Worth() const
{
  return active_ && !failure_ && (written_ - started_ >= kCopyChunk || written_ - window_ - waited_ >= kCopyChunk);
}

bool WriteBehind::Range(int64_t start, int64_t length, unsigned flags, std::error_code& err) const
{
  while (Faulted(faults::Op::WriteBack, path_, [&] { return sync_file_range(fd_, start, length, flags); }) != 0) {
    if (errno == EINTR) continue;
    // A refusal is no failure: Run clears active_, and the copy goes on without write-back.
    if (errno == EINVAL || errno == ENOSYS || errno == ESPIPE) return false;
    err = LastError();
    break;
  }
  return true;
}

}  // namespace plat::os

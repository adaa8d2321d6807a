// A pool of threads for the steps of one job.
#include "engine/recovery/Workers.h"

#include <algorithm>
#include <utility>

namespace engine::par2 {

Workers::Workers()
{
  // hardware_concurrency may return 0 when the count is unknown; the clamp still gives one thread.
  const size_t cores = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
  // threads_ is declared last, so all that Run uses is already constructed.
  for (size_t t = 0; t < cores; ++t) threads_.emplace_back([this] { Run(); });
}

Workers::~Workers()
{
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void Workers::Start(Tasks tasks)
{
  {
    std::lock_guard lock(mutex_);
    tasks_ = std::move(tasks);
    next_ = 0;
  }
  changed_.notify_all();
}

void Workers::Wait()
{
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return next_ >= tasks_.size() && running_ == 0; });
  tasks_.clear();
  next_ = 0;
  // The exchange empties failure_, so the next step does not rethrow it.
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void Workers::Run()
{
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || next_ < tasks_.size(); });
    // Tasks not yet taken are dropped; those running finish before the join.
    if (stopping_) return;
    const size_t k = next_++;
    ++running_;
    lock.unlock();
    try {
      // Runs unlocked: Wait clears tasks_ only once running_ is 0, so element k stays put.
      tasks_[k]();
    } catch (...) {
      lock.lock();
      if (!failure_) failure_ = std::current_exception();
      lock.unlock();
    }
    lock.lock();
    --running_;
    // Idle workers wait on changed_ too, so notify_one could miss the thread in Wait.
    if (next_ >= tasks_.size() && running_ == 0) changed_.notify_all();
  }
}

}  // namespace engine::par2

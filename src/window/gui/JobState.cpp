#include "window/gui/JobState.h"

#include "window/gui/WorkerThread.h"

namespace gui {

void JobState::Start(const std::function<void(std::function<bool()> cancelled)>& start)
{
  state_ = State::Running;
  // A token per job: a cancel of this one never reaches a later one.
  cancel_ = std::make_shared<std::atomic<bool>>(false);
  try {
    start([cancel = cancel_] { return cancel->load() || WorkerThread::Stopping(); });
  } catch (...) {
    Ended();
    throw;
  }
}

void JobState::Cancel()
{
  if (state_ != State::Running) return;
  state_ = State::Cancelling;
  cancel_->store(true);
}

void JobState::Ended()
{
  state_ = State::Idle;
  cancel_.reset();
}

}  // namespace gui

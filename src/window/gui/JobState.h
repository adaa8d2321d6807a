#pragma once
// One tab's job as the window sees it: idle, running, or cancelling (asked
// to stop and winding down). Lives on the window's thread; the worker gets
// the cancel request through the check it copied when it started.
#include <atomic>
#include <functional>
#include <memory>

namespace gui {

class JobState {
public:
  enum class State { Idle, Running, Cancelling };

  State Current() const { return state_; }
  bool Idle() const { return state_ == State::Idle; }

  // Idle to running, and start calls the worker into being with the job's
  // cancel check: true once Cancel was called for this job or the program
  // is ending. A start that throws leaves the tab idle.
  void Start(const std::function<void(std::function<bool()> cancelled)>& start);
  // Running to cancelling; nothing otherwise.
  void Cancel();
  // Back to idle: the worker has shown all it had to show.
  void Ended();

private:
  State state_ = State::Idle;
  std::shared_ptr<std::atomic<bool>> cancel_;
};

}  // namespace gui

#pragma once
// What a job of the window tells its tab, in the order it tells it: locked,
// progress, finished (or failed), ended. Every step runs on the window's
// thread. The worker waits for the lock step, the news and the end step;
// progress it only posts, and when several posts pile up the tab is shown
// the latest value once.
#include "engine/Job.h"

#include <QString>

class JobView {
public:
  // The job has started: the tab's controls are locked.
  virtual void Locked() = 0;
  // The work done, in per cent, rounded.
  virtual void Progressed(int percent) = 0;
  // The job ran to its end or was cancelled; note: what it has to tell
  // beside its success (a hash: its digest), or nothing.
  virtual void Finished(engine::Outcome outcome, const QString& note) = 0;
  // The job failed; text: the failure, for the user.
  virtual void Failed(const QString& text) = 0;
  // The job has told all it had to tell: the tab is idle again.
  virtual void Ended() = 0;

protected:
  ~JobView() = default;
};

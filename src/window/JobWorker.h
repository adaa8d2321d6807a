#pragma once
// The worker of one job of the window: it runs the job on a thread of its
// own and tells the tab's view what happens, the same way for every job.
#include "window/JobView.h"
#include "window/gui/WorkerThread.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

// done of total in per cent, exact halves rounded to even; 0 of nothing is 0.
int Percent(int64_t done, int64_t total);

class JobWorker : public gui::WorkerThread {
protected:
  // What a job's run has to tell when it returns.
  struct Result {
    engine::Outcome outcome = engine::Outcome::Done;
    QString note;
  };

  JobWorker(JobView& view, std::function<bool()> cancelled);

  // The job itself, on the worker's thread; a failure is thrown.
  virtual Result Run() = 0;

  // Reports done of total as a percentage without waiting for the window.
  void Progress(int64_t done, int64_t total);

  // The job's cancel check, copied when it started.
  const std::function<bool()> cancelled;

private:
  void Execute() final;

  // The latest percentage, and whether a post to show it is on its way.
  // Shared with the posts, which may run after the worker is gone.
  struct LatestProgress {
    std::atomic<int> percent{0};
    std::atomic<bool> posted{false};
  };

  JobView& view_;
  const std::shared_ptr<LatestProgress> progress_ = std::make_shared<LatestProgress>();
};

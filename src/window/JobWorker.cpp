#include "window/JobWorker.h"

#include <cmath>
#include <exception>

int Percent(int64_t done, int64_t total)
{
  return total > 0 ? int(std::nearbyint(double(done) / double(total) * 100.0)) : 0;
}

JobWorker::JobWorker(JobView& view, std::function<bool()> cancelled) : cancelled(std::move(cancelled)), view_(view) {}

void JobWorker::Progress(int64_t done, int64_t total)
{
  progress_->percent.store(Percent(done, total));
  if (progress_->posted.exchange(true)) return;
  // Cleared before the value is read: a value stored after the read gets a
  // post of its own. The view outlives the post: the end step, which the
  // worker waits for, is queued after it.
  Post([latest = progress_, &view = view_] {
    latest->posted.store(false);
    view.Progressed(latest->percent.load());
  });
}

void JobWorker::Execute()
{
  Synchronize([this] { view_.Locked(); });
  try {
    const Result result = Run();
    Synchronize([this, &result] { view_.Finished(result.outcome, result.note); });
  } catch (const std::exception& e) {
    const QString failure = QString::fromUtf8(e.what());
    Synchronize([this, &failure] { view_.Failed(failure); });
  }
  Synchronize([this] { view_.Ended(); });
}

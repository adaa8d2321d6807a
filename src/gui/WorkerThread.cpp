/*
 * Runs objects on detached threads that delete them when their work ends, and lets the application
 * close while some still run. One mutex guards the live counts, the gate and the completion of
 * steps sent to the application's thread. Shutdown closes the gate before it waits, which frees
 * workers blocked in Synchronize.
 */
#include "gui/WorkerThread.h"

#include <QCoreApplication>
#include <QThread>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace gui {

namespace {

std::mutex mutex;
std::condition_variable changed;
bool gateClosed = false;
int mustFinish = 0;
std::map<std::type_index, int> alive;
std::atomic<bool> stopping{false};

struct PendingStep {
  std::function<void()> step;
  bool done = false;
};

}  // namespace

WorkerThread::WorkerThread(bool finishBeforeExit) : finishBeforeExit_(finishBeforeExit) {}

WorkerThread::~WorkerThread() = default;

void WorkerThread::Start()
{
  // Read now, because the object is already deleted when forget needs its type.
  const std::type_index type(typeid(*this));
  const bool counted = finishBeforeExit_;
  {
    std::lock_guard lock(mutex);
    ++alive[type];
    if (counted) ++mustFinish;
  }
  const auto forget = [type, counted] {
    std::lock_guard lock(mutex);
    --alive[type];
    if (counted) --mustFinish;
    changed.notify_all();
  };
  try {
    std::thread([this, forget] {
      try {
        Execute();
      } catch (...) {
        // The body guards its own work; anything left ends the thread quietly.
      }
      // Deleted before it is counted out, so a count of zero means that the destructors have run
      // too.
      delete this;
      forget();
    }).detach();
  } catch (...) {
    delete this;
    forget();
    throw;
  }
}

int WorkerThread::AliveCount(const std::type_info& type)
{
  std::lock_guard lock(mutex);
  auto it = alive.find(std::type_index(type));
  return it == alive.end() ? 0 : it->second;
}

const std::atomic<bool>& WorkerThread::Stopping()
{
  return stopping;
}

bool WorkerThread::Shutdown(std::chrono::milliseconds wait)
{
  stopping = true;
  std::unique_lock lock(mutex);
  gateClosed = true;
  changed.notify_all();
  // Only threads with finishBeforeExit are waited for, but any other still alive also makes the
  // result false.
  changed.wait_for(lock, wait, [] { return mustFinish == 0; });
  for (const auto& [type, count] : alive)
    if (count > 0) return false;
  return true;
}

void WorkerThread::Synchronize(const std::function<void()>& step)
{
  QCoreApplication* app = QCoreApplication::instance();
  if (app && QThread::currentThread() == app->thread()) {
    step();
    return;
  }
  // Shared, since a closing gate lets the worker return while the queued call still holds the
  // step.
  auto pending = std::make_shared<PendingStep>();
  pending->step = step;
  {
    std::lock_guard lock(mutex);
    if (gateClosed || !app) return;
  }
  QMetaObject::invokeMethod(
      app,
      [pending] {
        {
          std::lock_guard lock(mutex);
          if (gateClosed) return;
        }
        // Runs without the mutex, so the step may itself call Start or AliveCount, which lock it.
        pending->step();
        {
          std::lock_guard lock(mutex);
          pending->done = true;
        }
        changed.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock lock(mutex);
  changed.wait(lock, [&] { return pending->done || gateClosed; });
}

}  // namespace gui

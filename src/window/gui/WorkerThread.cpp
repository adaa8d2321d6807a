/*
 * Runs each worker on a detached thread and keeps a count of them, since a detached thread cannot
 * be joined. Steps for the window travel as queued calls to the application object and run in its
 * event loop. One mutex guards the count, the gate and each pending step's done flag, and one
 * condition variable announces their changes.
 */
#include "window/gui/WorkerThread.h"

#include <QCoreApplication>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace gui {

namespace {

std::mutex mutex;
std::condition_variable changed;
bool gateClosed = false;
int living = 0;  // workers of every kind
std::atomic<bool> stopping{false};

struct PendingStep {
  std::function<void()> step;
  bool done = false;
};

}  // namespace

WorkerThread::WorkerThread() = default;

WorkerThread::~WorkerThread() = default;

void WorkerThread::Start()
{
  {
    std::lock_guard lock(mutex);
    ++living;
  }
  const auto forget = [] {
    std::lock_guard lock(mutex);
    --living;
    changed.notify_all();
  };
  try {
    std::thread([this, forget] {
      try {
        Execute();
      } catch (...) {
        // The body guards its own work; anything left ends the thread quietly.
      }
      delete this;
      // Counted out only after the destructor has run, so that Shutdown's wait covers it too.
      forget();
    }).detach();
  } catch (...) {
    delete this;
    forget();
    throw;
  }
}

int WorkerThread::Living()
{
  std::lock_guard lock(mutex);
  return living;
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
  return changed.wait_for(lock, wait, [] { return living == 0; });
}

void WorkerThread::Post(std::function<void()> step)
{
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  QMetaObject::invokeMethod(
      app,
      [step = std::move(step)] {
        {
          std::lock_guard lock(mutex);
          if (gateClosed) return;
        }
        step();
      },
      Qt::QueuedConnection);
}

void WorkerThread::Synchronize(const std::function<void()>& step)
{
  QCoreApplication* app = QCoreApplication::instance();
  // Queuing a step here and waiting for it would deadlock, so it runs directly, even with the gate
  // closed.
  if (app && QThread::currentThread() == app->thread()) {
    step();
    return;
  }
  // Shared, because a shutdown can release the waiting worker while the queued call still holds
  // the step.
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

#pragma once
// A worker thread that frees itself when its body ends, and hands short
// steps to the window's thread, waiting until each has run or only posting
// it.
//
// The owner creates a worker with new and calls Start once construction is
// complete, so the body never sees a half-built object. The object is
// destroyed on its own thread right after Execute; a derived destructor runs
// there too. After Shutdown the steps are skipped instead of run, so no
// worker ever waits for a window that is gone.
#include <atomic>
#include <chrono>
#include <functional>

namespace gui {

class WorkerThread {
public:
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Starts the thread. When the system cannot start one, the worker is
  // destroyed at once and the failure is thrown.
  void Start();

  // The workers that exist, from Start until their destructors have
  // finished.
  static int Living();

  // Set once the program is ending; long copies watch it.
  static const std::atomic<bool>& Stopping();

  // Window's thread, once the window is closed: steps are skipped from now
  // on, Stopping() cancels every job, and the workers are waited for, at
  // most for the given time. Returns true when no worker is left.
  static bool Shutdown(std::chrono::milliseconds wait);

protected:
  WorkerThread();
  virtual ~WorkerThread();

  virtual void Execute() = 0;

  // Runs step on the window's thread and blocks until it has run; skipped
  // once the program is shutting down.
  void Synchronize(const std::function<void()>& step);
  // Queues step for the window's thread and goes on; steps posted and
  // synchronized run in the order they were handed over. Skipped once the
  // program is shutting down.
  static void Post(std::function<void()> step);
};

}  // namespace gui

#pragma once
// Threads that live for a job, one a core (at most eight), that run the
// tasks of each of its steps while the job's own thread goes on: a step
// lasts a few milliseconds, too short to start threads for.
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace engine::par2 {

// Work that can run on any core, each item on its own.
using Tasks = std::vector<std::function<void()>>;

class Workers {
public:
  Workers();
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // Runs tasks on the workers; returns at once. The tasks of one Start
  // must be waited for before the next.
  void Start(Tasks tasks);
  // Returns once every task started has run; rethrows the first failure.
  void Wait();

private:
  void Run();

  std::mutex mutex_;
  std::condition_variable changed_;
  Tasks tasks_;
  size_t next_ = 0;     // the next task to take
  size_t running_ = 0;  // tasks taken and not done
  std::exception_ptr failure_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace engine::par2

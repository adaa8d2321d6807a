#pragma once
// The join job: the window's side of writing a numbered set of volumes back
// into one file.
#include "window/JobWorker.h"

class JoinJob : public JobWorker {
public:
  // Starts a join of first and the volumes after it into joined; the
  // worker frees itself when it ends.
  static void Start(const QString& first, const QString& joined, JobView& view, std::function<bool()> cancelled);

private:
  JoinJob(const QString& first, const QString& joined, JobView& view, std::function<bool()> cancelled);
  // Finds the set of first and writes it into joined. Throws a failure or
  // refusal only after the engine's clean-up. Progress counts files.
  Result Run() override;

  // The job's inputs, copied when it starts.
  const QString first;
  const QString joined;
};

#pragma once
// The hash job: digests one file; its note is the digest.
#include "window/JobWorker.h"

class HashJob : public JobWorker {
public:
  // Starts a hash of file; the check cancels it (when the program ends).
  static void Start(const QString& file, JobView& view, std::function<bool()> cancelled);

private:
  HashJob(const QString& file, JobView& view, std::function<bool()> cancelled);
  Result Run() override;

  const QString file;
};

#pragma once
// The split job: the window's side of cutting a file into numbered volumes.
#include "engine/set/Split.h"
#include "window/JobWorker.h"

#include <cstdint>
#include <string>

// The split as the window's controls hold it, unchecked: the job reads the
// numbers, so that a refusal comes as the engine's do.
struct SplitRequest {
  bool equalParts = false;
  std::string sizeNumber;  // a whole number of units
  std::string unit;        // "MB", "KB"; any other text counts as gigabytes
  std::string partCount;   // a whole number of parts
  int64_t recovery = 0;    // lost volumes that the recovery files rebuild
};

class SplitJob : public JobWorker {
public:
  // Starts a split of source into folder (empty: beside it) as the user
  // asked; the worker frees itself when it ends.
  static void Start(const QString& source, const QString& folder, const SplitRequest& request, JobView& view,
                    std::function<bool()> cancelled);

private:
  SplitJob(const QString& source, const QString& folder, const SplitRequest& request, JobView& view,
           std::function<bool()> cancelled);
  // Plans the split and runs it; after a cancel the engine has removed the
  // volumes again.
  Result Run() override;

  // The job's inputs, copied when it starts.
  const QString source;
  const QString folder;
  const SplitRequest request;
};

#pragma once
// The split job: the window's side of cutting a file into numbered volumes.
#include "engine/set/Split.h"
#include "window/JobWorker.h"

class SplitJob : public JobWorker {
public:
  // Starts a split of source into folder (empty: beside it) with the
  // settings as the user gave them; the worker frees itself when it ends.
  static void Start(const QString& source, const QString& folder, const engine::SplitSettings& settings,
                    JobView& view, std::function<bool()> cancelled);

private:
  SplitJob(const QString& source, const QString& folder, const engine::SplitSettings& settings, JobView& view,
           std::function<bool()> cancelled);
  // Plans the split and runs it; after a cancel the engine has removed the
  // volumes again.
  Result Run() override;

  // The job's inputs, copied when it starts.
  const QString source;
  const QString folder;
  const engine::SplitSettings settings;
};

/*
 * Plans and runs a split in one call, collecting progress reports, warnings and the outcome, and
 * keeps a thrown exception's text.
 */
#include "SplitRun.h"

#include <exception>

engine::SplitSettings Bytes(int64_t volumeBytes)
{
  return {volumeBytes};
}

JobRun Split(const fs::path& source, const engine::SplitSettings& settings, int cancelAfter, const fs::path& folder)
{
  JobRun run;
  try {
    const engine::SplitPlan plan = engine::PlanSplit(source, folder, settings);
    run.outcome = engine::RunSplit(
        plan, [&](const engine::Progress& p) { run.progress.push_back(p); },
        [&] { return cancelAfter >= 0 && int(run.progress.size()) >= cancelAfter; }, &run.warnings);
  } catch (const std::exception& e) {
    // The outcome keeps its initial Cancelled here, so only this text marks a failure.
    run.failure = e.what();
  }
  return run;
}

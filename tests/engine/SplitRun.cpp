#include "SplitRun.h"

#include <exception>

engine::SplitSettings Size(const char* number, const char* unit)
{
  return {false, number, unit, ""};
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
    run.failure = e.what();
  }
  return run;
}

#include "window/SplitJob.h"

#include "platform/Language.h"
#include "window/gui/NativePath.h"

#include <QStringList>

void SplitJob::Start(const QString& source, const QString& folder, const engine::SplitSettings& settings,
                     JobView& view, std::function<bool()> cancelled)
{
  (new SplitJob(source, folder, settings, view, std::move(cancelled)))->WorkerThread::Start();
}

SplitJob::SplitJob(const QString& source, const QString& folder, const engine::SplitSettings& settings,
                   JobView& view, std::function<bool()> cancelled)
  : JobWorker(view, std::move(cancelled)), source(source), folder(folder), settings(settings)
{
}

JobWorker::Result SplitJob::Run()
{
  const engine::SplitPlan plan = engine::PlanSplit(gui::ToPath(source), gui::ToPath(folder), settings);
  // The bar starts from empty once the plan stands; a refused plan leaves it.
  Progress(0, 1);
  engine::Warnings warnings;
  const engine::Outcome outcome = engine::RunSplit(
      plan, [this](const engine::Progress& p) { Progress(p.bytesDone, p.bytesTotal); }, cancelled, &warnings);
  QStringList sentences;
  if (plan.recoverySlices > 0)
    sentences << QString::fromStdString(
        plat::Format(plat::TrN("The set has its checksum file and recovery files that rebuild any %1 lost volume.",
                               "The set has its checksum file and recovery files that rebuild any %1 lost volumes.",
                               uint64_t(plan.recovery)),
                     {std::to_string(plan.recovery)}));
  for (const std::string& warning : warnings) sentences << QString::fromStdString(warning);
  return {outcome, sentences.join(QLatin1Char(' '))};
}

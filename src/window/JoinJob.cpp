#include "window/JoinJob.h"

#include "engine/Join.h"
#include "window/gui/NativePath.h"

#include <QStringList>

void JoinJob::Start(const QString& first, const QString& joined, JobView& view, std::function<bool()> cancelled)
{
  (new JoinJob(first, joined, view, std::move(cancelled)))->WorkerThread::Start();
}

JoinJob::JoinJob(const QString& first, const QString& joined, JobView& view, std::function<bool()> cancelled)
  : JobWorker(view, std::move(cancelled)), first(first), joined(joined)
{
}

JobWorker::Result JoinJob::Run()
{
  const engine::JoinSet set = engine::FindJoinSet(gui::ToPath(first));
  engine::Warnings warnings;
  const engine::Outcome outcome = engine::RunJoin(
      set, gui::ToPath(joined), [this, &set](const engine::Progress& p) { Progress(p.file, set.progressFiles); },
      cancelled, &warnings);
  // The message tells what the check found, then what the user must know.
  QStringList sentences;
  if (const std::string checked = engine::JoinNote(set); !checked.empty()) sentences << QString::fromStdString(checked);
  for (const std::string& warning : warnings) sentences << QString::fromStdString(warning);
  return {outcome, sentences.join(QLatin1Char(' '))};
}

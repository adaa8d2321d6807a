#include "window/JoinJob.h"

#include "engine/set/Join.h"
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
  size_t rebuilt = 0;
  // The bar counts files as they are joined; a rebuild after them takes it
  // on from where the files left it, never back.
  double reached = 0;
  const auto progress = [this, &set, &reached](const engine::Progress& p) {
    if (p.stage == engine::Stage::Copying) {
      reached = double(p.file) / double(set.progressFiles);
      Progress(p.file, set.progressFiles);
    } else if (p.bytesTotal > 0) {
      const double at = double(p.bytesDone) / double(p.bytesTotal);
      if (at > reached) Progress(p.bytesDone, p.bytesTotal);
    }
  };
  const engine::Outcome outcome =
      engine::RunJoin(set, gui::ToPath(joined), progress, cancelled, &warnings, &rebuilt);
  // The message tells what the check found, then what the user must know.
  QStringList sentences;
  if (const std::string checked = engine::JoinNote(set, rebuilt); !checked.empty())
    sentences << QString::fromStdString(checked);
  for (const std::string& warning : warnings) sentences << QString::fromStdString(warning);
  return {outcome, sentences.join(QLatin1Char(' '))};
}

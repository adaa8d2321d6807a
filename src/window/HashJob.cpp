#include "window/HashJob.h"

#include "engine/digest/FileHash.h"
#include "window/gui/NativePath.h"

void HashJob::Start(const QString& file, JobView& view, std::function<bool()> cancelled)
{
  (new HashJob(file, view, std::move(cancelled)))->WorkerThread::Start();
}

HashJob::HashJob(const QString& file, JobView& view, std::function<bool()> cancelled)
  // A copy of its own: a shared QString would be let go on two threads.
  : JobWorker(view, std::move(cancelled)), file(file.constData(), file.size())
{
}

JobWorker::Result HashJob::Run()
{
  if (const auto digest = engine::RunHash(gui::ToPath(file), {}, cancelled))
    return {engine::Outcome::Done, QString::fromLatin1(engine::HexDigest(*digest).data())};
  return {engine::Outcome::Cancelled, {}};
}

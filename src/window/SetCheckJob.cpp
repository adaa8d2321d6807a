/*
 * Checks or repairs a volume set on a worker and turns the engine's findings into text. Start
 * creates the worker, and Run makes one engine call, chosen by kind. The outcome leaves in two
 * parts: a short answer handed to the view through Synchronize, then the returned note with one
 * finding per line.
 */
#include "window/SetCheckJob.h"

#include "engine/set/SetCheck.h"
#include "platform/Language.h"
#include "platform/Paths.h"
#include "window/gui/NativePath.h"

#include <QStringList>

namespace {

QString Text(const std::string& text)
{
  return QString::fromStdString(text);
}

// A line for each volume that is not whole: “NAME”: its state, or that it
// was rebuilt and what it was.
QStringList NotWhole(const engine::SetCheck& check, bool rebuilt)
{
  QStringList lines;
  for (const engine::VolumeFinding& v : check.volumes) {
    if (v.condition == engine::VolumeCondition::Whole) continue;
    const std::string state = rebuilt ? engine::RepairText(v) : engine::ConditionText(v);
    lines << Text(engine::Quoted(plat::NameOf(v.path)) + ": " + state);
  }
  return lines;
}

}  // namespace

void SetCheckJob::Start(Kind kind, const QString& first, SetCheckView& view, std::function<bool()> cancelled)
{
  (new SetCheckJob(kind, first, view, std::move(cancelled)))->WorkerThread::Start();
}

SetCheckJob::SetCheckJob(Kind kind, const QString& first, SetCheckView& view, std::function<bool()> cancelled)
  // A copy of its own: a shared QString would be let go on two threads.
  : JobWorker(view, std::move(cancelled)), kind(kind), first(first.constData(), first.size()), view_(view)
{
}

JobWorker::Result SetCheckJob::Run()
{
  const auto progress = [this](const engine::Progress& p) { Progress(p.bytesDone, p.bytesTotal); };
  QStringList lines;
  QString answer;
  if (kind == Kind::Check) {
    const std::optional<engine::SetCheck> check = engine::CheckSet(gui::ToPath(first), progress, cancelled);
    // No result means a cancel: returning here skips Answered, so the tab's answer line stays
    // cleared.
    if (!check) return {engine::Outcome::Cancelled, {}};
    answer = Text(engine::CheckSummary(*check));
    if (!check->Whole()) lines << NotWhole(*check, false) << answer;
    // Notes are added for a whole set too, so the message is empty only when there are none.
    for (const std::string& note : check->notes) lines << Text(note);
  } else {
    const std::optional<engine::RepairResult> repaired = engine::RepairSet(gui::ToPath(first), progress, cancelled);
    if (!repaired) return {engine::Outcome::Cancelled, {}};
    // As parvex-cli repair words it.
    answer = Text(plat::Tr("The set is whole."));
    // The state from before the repair decides: a set just mended still lists its rebuilt volumes.
    if (repaired->before.Whole()) lines << Text(plat::Tr("The set is whole: nothing to repair."));
    else lines << NotWhole(repaired->before, true) << answer;
    for (const std::string& note : repaired->before.notes) lines << Text(note);
  }
  // Answered sets a label, which Qt allows only on the GUI thread; answer is captured by reference
  // and must outlive the call.
  Synchronize([this, &answer] { view_.Answered(answer); });
  return {engine::Outcome::Done, lines.join(QLatin1Char('\n'))};
}

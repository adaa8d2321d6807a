#include "window/SplitJob.h"

#include "window/gui/MessageBox.h"
#include "window/gui/NativePath.h"

#include <QStringList>

#include <cmath>
#include <exception>

void TSplit::Create(const QString& Filename, const QString& folder, const engine::SplitSettings& settings,
                    SplitView& view, std::function<bool()> cancelled)
{
  (new TSplit(Filename, folder, settings, view, std::move(cancelled)))->Start();
}

TSplit::TSplit(const QString& Filename, const QString& folder, const engine::SplitSettings& settings,
               SplitView& view, std::function<bool()> cancelled)
  : fn(Filename), folder(folder), settings(settings), view(view), cancelled(std::move(cancelled))
{
}

void TSplit::Execute()
{
  Synchronize([this] { view.LockSplitControls(); });
  QString failure;
  try {
    SplitFile(engine::PlanSplit(gui::ToPath(fn), gui::ToPath(folder), settings));
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  if (!failure.isEmpty())
    Synchronize([&failure] { gui::ShowMessage(gui::MessageKind::Error, QStringLiteral("Error"), failure); });
  Synchronize([this] { view.RestoreSplitControls(); });
  Synchronize([this] { view.SplitEnded(); });
}

void TSplit::SplitFile(const engine::SplitPlan& plan)
{
  Synchronize([this] { view.ResetSplitProgress(); });
  engine::Warnings warnings;
  const engine::Outcome outcome = engine::RunSplit(
      plan,
      [this](const engine::Progress& p) {
        const int percent = int(std::nearbyint(double(p.bytesDone) / double(p.bytesTotal) * 100.0));
        Synchronize([this, percent] { view.UpdateSplitProgress(percent); });
      },
      cancelled, &warnings);
  QStringList sentences;
  for (const std::string& warning : warnings) sentences << QString::fromStdString(warning);
  const QString note = sentences.join(QLatin1Char(' '));
  if (outcome == engine::Outcome::Done)
    Synchronize([this, &note] { view.ShowSplitDone(note); });
  else
    Synchronize([this] { view.ResetSplitProgress(); });
}

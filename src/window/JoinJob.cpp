#include "window/JoinJob.h"

#include "engine/Join.h"
#include "window/gui/MessageBox.h"
#include "window/gui/NativePath.h"

#include <QStringList>

#include <cmath>
#include <exception>

void TJoin::Create(const QString& Filename, const QString& FilenameD, JoinView& view,
                   std::function<bool()> cancelled)
{
  (new TJoin(Filename, FilenameD, view, std::move(cancelled)))->Start();
}

TJoin::TJoin(const QString& Filename, const QString& FilenameD, JoinView& view, std::function<bool()> cancelled)
  : fn(Filename), fnD(FilenameD), view(view), cancelled(std::move(cancelled))
{
}

void TJoin::Execute()
{
  QString failure;
  try {
    Synchronize([this] { view.LockJoinControls(); });
    CombineFiles(fn, fnD);
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  Synchronize([this] { view.RestoreJoinControls(); });
  if (!failure.isEmpty())
    Synchronize([&] { gui::ShowMessage(gui::MessageKind::Error, QStringLiteral("Error"), failure); });
  Synchronize([this] { view.JoinEnded(); });
}

void TJoin::CombineFiles(const QString& Filename, const QString& CombinedFileName)
{
  const engine::JoinSet set = engine::FindJoinSet(gui::ToPath(Filename));
  engine::Warnings warnings;
  const engine::Outcome outcome = engine::RunJoin(
      set, gui::ToPath(CombinedFileName),
      [this, &set](const engine::Progress& p) {
        const int percent = int(std::nearbyint(double(p.file) / double(set.progressFiles) * 100));
        Synchronize([this, percent] { view.UpdateJoinProgress(percent); });
      },
      cancelled, &warnings);
  // The message tells what the check found, then what the user must know.
  QStringList sentences;
  if (const std::string checked = engine::JoinNote(set); !checked.empty()) sentences << QString::fromStdString(checked);
  for (const std::string& warning : warnings) sentences << QString::fromStdString(warning);
  const QString note = sentences.join(QLatin1Char(' '));
  Synchronize([this, outcome, &note] { view.FinishJoin(outcome, note); });
}

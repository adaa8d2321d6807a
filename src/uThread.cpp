/*
 * Runs one split on a worker thread and shows its course in the main window. Execute locks the
 * controls, plans and runs the split, reports a failure and restores the controls. The worker
 * touches the widgets only through Synchronize, and the byte counts reach the progress step
 * through members written just before it. The engine polls Cancelled, which asks about
 * SplitRunning.
 */
#include "uThread.h"

#include "gui/MessageBox.h"
#include "gui/NativePath.h"
#include "gui/RadioGroup.h"
#include "gui/SpinEdit.h"
#include "uMain.h"

#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <cmath>
#include <exception>

namespace {

bool Cancelled()
{
  return gui::WorkerThread::CancelRequested(SplitRunning);
}

}  // namespace

void TSplit::Create(const QString& Filename)
{
  (new TSplit(Filename))->Start();
}

TSplit::TSplit(const QString& Filename) : fn(Filename) {}

TSplit::~TSplit()
{
  SplitRunning = false;
}

void TSplit::Execute()
{
  // This step must come first: it fills folder and settings, which the plan below reads.
  Synchronize([this] { LockSplitControls(); });
  QString failure;
  try {
    SplitFile(engine::PlanSplit(gui::ToPath(fn), gui::ToPath(folder), settings));
  } catch (const std::exception& e) {
    // The text is copied because the exception is gone once the handler ends.
    failure = QString::fromUtf8(e.what());
  }
  if (!failure.isEmpty())
    Synchronize([&failure] { gui::ShowMessage(gui::MessageKind::Error, QStringLiteral("Error"), failure); });
  Synchronize([this] { RestoreSplitControls(); });
}

void TSplit::SplitFile(const engine::SplitPlan& plan)
{
  Synchronize([this] { ResetSplitProgress(); });
  const engine::Outcome outcome = engine::RunSplit(
      plan,
      [this](const engine::Progress& p) {
        position = p.bytesDone;
        sourceSize = p.bytesTotal;
        Synchronize([this] { UpdateSplitProgress(); });
      },
      [] { return Cancelled(); });
  // An exception from the engine skips both branches and is reported by Execute.
  if (outcome == engine::Outcome::Done)
    Synchronize([this] { ShowSplitDone(); });
  else
    Synchronize([this] { ResetSplitProgress(); });
}

void TSplit::LockSplitControls()
{
  formMain->bSplit->setText(QStringLiteral("Cancel"));
  formMain->edSource->setReadOnly(true);
  formMain->edDestination->setReadOnly(true);
  folder = formMain->edDestination->text();
  settings.equalParts = formMain->RadioGroup1->ItemIndex() != 0;
  settings.sizeNumber = formMain->edSize->text().toStdString();
  settings.unit = formMain->cbSize->currentText().toStdString();
  settings.partCount = formMain->seSize->Text().toStdString();
}

void TSplit::RestoreSplitControls()
{
  formMain->bSplit->setText(QStringLiteral("Split"));
  formMain->edSource->setReadOnly(false);
  formMain->edDestination->setReadOnly(false);
}

void TSplit::ResetSplitProgress()
{
  formMain->ProgressBar1->setValue(0);
}

void TSplit::UpdateSplitProgress()
{
  // Dividing as doubles keeps the fraction: 5 of 8 bytes gives 0.625, then 62.5, which the default
  // rounding of halves to even shows as 62.
  const double fraction = double(position) / double(sourceSize);
  formMain->ProgressBar1->setValue(int(std::nearbyint(fraction * 100.0)));
}

void TSplit::ShowSplitDone()
{
  gui::ShowMessage(gui::MessageKind::Information, QStringLiteral("Info"),
                   QStringLiteral("Cool! File has been splitted."));
}

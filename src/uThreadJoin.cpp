#include "uThreadJoin.h"

#include "engine/Join.h"
#include "gui/MessageBox.h"
#include "gui/NativePath.h"
#include "uMain.h"

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

bool Cancelled()
{
  return gui::WorkerThread::CancelRequested(JoinRunning);
}

}  // namespace

void TJoin::Create(const QString& Filename, const QString& FilenameD)
{
  (new TJoin(Filename, FilenameD))->Start();
}

TJoin::TJoin(const QString& Filename, const QString& FilenameD) : fn(Filename), fnD(FilenameD) {}

TJoin::~TJoin()
{
  JoinRunning = false;
}

void TJoin::Execute()
{
  QString failure;
  try {
    Synchronize([this] { LockJoinControls(); });
    CombineFiles(fn, fnD);
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  Synchronize([this] { RestoreJoinControls(); });
  if (!failure.isEmpty())
    Synchronize([&] { gui::ShowMessage(gui::MessageKind::Error, QStringLiteral("Error"), failure); });
}

void TJoin::CombineFiles(const QString& Filename, const QString& CombinedFileName)
{
  const engine::JoinSet set = engine::FindJoinSet(gui::ToPath(Filename));
  j = set.progressFiles;
  const engine::Outcome outcome = engine::RunJoin(
      set, gui::ToPath(CombinedFileName),
      [this](const engine::Progress& p) {
        i = p.file;
        Synchronize([this] { UpdateJoinProgress(); });
      },
      [] { return Cancelled(); });
  Synchronize([this, outcome] { FinishJoin(outcome); });
}

void TJoin::LockJoinControls()
{
  formMain->bJoin->setText(QStringLiteral("Cancel"));
  formMain->edSource2->setReadOnly(true);
  formMain->edDest2->setReadOnly(true);
}

void TJoin::RestoreJoinControls()
{
  formMain->bJoin->setText(QStringLiteral("Join"));
  formMain->edSource2->setReadOnly(false);
  formMain->edDest2->setReadOnly(false);
}

void TJoin::UpdateJoinProgress()
{
  QProgressBar* const bar = formMain->ProgressBar2;
  // The bar holds its range: a larger value shows as its maximum.
  const double percent = std::nearbyint(double(i) / double(j) * 100);
  bar->setValue(int(std::clamp(percent, double(bar->minimum()), double(bar->maximum()))));
}

void TJoin::FinishJoin(engine::Outcome outcome)
{
  QProgressBar* const bar = formMain->ProgressBar2;
  // A join that ran to its end always shows a full bar and its message, even
  // when its last step already filled the bar; its file is on the disk by
  // now. A cancelled one resets the bar, unless the bar stands full.
  if (outcome == engine::Outcome::Done) {
    bar->setValue(bar->maximum());
    gui::ShowMessage(gui::MessageKind::Information, QStringLiteral("Info"),
                     QStringLiteral("Cool! File has been joined."));
  } else if (bar->value() != bar->maximum()) {
    bar->setValue(0);
  }
}

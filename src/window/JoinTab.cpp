#include "window/JoinTab.h"

#include "engine/set/Join.h"
#include "engine/files/Volumes.h"
#include "window/Controls.h"
#include "window/JoinJob.h"
#include "window/gui/NativePath.h"

#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

using controls::MakeButton;
using controls::MakeEdit;
using controls::MakeLabel;

namespace ui {

namespace {

// The browse dialog lists every file, and offers to narrow the list to the
// first volumes of numbered sets: Parvex's own, runs of 2 to 6 digits from 0
// or 1 as other tools number them, and GNU split's letters.
const char* const kJoinSourceFilters = QT_TRANSLATE_NOOP(
    "ui::JoinTab",
    "All files (*);;First volumes (*.00001 *.00 *.01 *.000 *.001 *.0000 *.0001 *.00000 *.000000 *.000001 *aa)");

// A first volume proposes the file it was split from as the destination.
void ProposeJoinDestination(const QString& name, QLineEdit* destination)
{
  if (const auto dest = engine::ProposedJoinDestination(gui::ToPath(name))) destination->setText(gui::FromPath(*dest));
}

}  // namespace

JoinTab::JoinTab(QTabWidget* tabWidget) : JobTab(tabWidget, "TabSheet2", tr("Join"))
{
  CreateControls();
  SetAccessibleNames();
  ConnectControls();
}

void JoinTab::CreateControls()
{
  QLabel* firstVolumeLabel = MakeLabel(this, "Label3", tr("File to Join:"), 16, 16);
  QLabel* joinedLabel = MakeLabel(this, "Label4", tr("Destination File:"), 16, 72);
  joinButton = MakeButton(this, "bJoin", tr("Join"), {302, 172, 75, 25});
  firstVolumeEdit = MakeEdit(this, "edSource2", {16, 35, 321, 21});
  firstVolumeEdit->setToolTip(QStringLiteral("C:\\SOMEFOLDER\\FILE.00001"));
  chooseFirstVolumeButton = MakeButton(this, "btnSource2", QStringLiteral("..."), {343, 33, 34, 25});
  joinedEdit = MakeEdit(this, "edDest2", {16, 91, 321, 21});
  chooseJoinedButton = MakeButton(this, "btnDest2", QStringLiteral("..."), {343, 89, 34, 25});
  joinProgressBar = controls::MakeProgressBar(this, "ProgressBar2", {16, 133, 361, 17});
  firstVolumeLabel->setBuddy(firstVolumeEdit);
  joinedLabel->setBuddy(joinedEdit);
  checkButton = MakeButton(this, "bCheck", tr("Check"), {140, 172, 75, 25});
  repairButton = MakeButton(this, "bRepair", tr("Repair"), {221, 172, 75, 25});
  // Two lines hold the longest answer.
  checkAnswerLabel = new QLabel(this);
  checkAnswerLabel->setObjectName(QStringLiteral("lblCheck"));
  checkAnswerLabel->setWordWrap(true);
  checkAnswerLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  checkAnswerLabel->setGeometry(16, 209, 361, 2 * checkAnswerLabel->fontMetrics().lineSpacing() + 2);
  controls::ChainTabOrder({joinButton, firstVolumeEdit, chooseFirstVolumeButton, joinedEdit, chooseJoinedButton,
                           joinProgressBar, checkButton, repairButton});
}

void JoinTab::SetAccessibleNames()
{
  // A screen reader names each control by what it does; the caption "..."
  // says nothing of that.
  const std::pair<QWidget*, const char*> accessibleNames[] = {
      {firstVolumeEdit, QT_TR_NOOP("First volume to join")},
      {chooseFirstVolumeButton, QT_TR_NOOP("Choose the first volume to join")},
      {joinedEdit, QT_TR_NOOP("Joined file")},
      {chooseJoinedButton, QT_TR_NOOP("Choose the joined file")},
      {joinProgressBar, QT_TR_NOOP("Join progress")},
      {checkButton, QT_TR_NOOP("Check the set")},
      {repairButton, QT_TR_NOOP("Repair the set on disk")},
      {checkAnswerLabel, QT_TR_NOOP("Answer of the check")},
  };
  for (const auto& [widget, name] : accessibleNames) widget->setAccessibleName(tr(name));
}

void JoinTab::ConnectControls()
{
  // The tab's button is its default button: Enter in its boxes starts the
  // join (eventFilter).
  joinButton->setDefault(true);
  for (QWidget* box : std::initializer_list<QWidget*>{firstVolumeEdit, joinedEdit, joinButton})
    box->installEventFilter(this);
  connect(joinButton, &QPushButton::clicked, this, &JoinTab::JoinButtonClick);
  connect(checkButton, &QPushButton::clicked, this,
          [this] { CheckOrRepair(SetCheckJob::Kind::Check, checkButton); });
  connect(repairButton, &QPushButton::clicked, this,
          [this] { CheckOrRepair(SetCheckJob::Kind::Repair, repairButton); });
  connect(firstVolumeEdit, &QLineEdit::editingFinished, this, &JoinTab::ProposeTypedJoinDestination);
  // An answer is about the set that the box named.
  connect(firstVolumeEdit, &QLineEdit::textChanged, checkAnswerLabel, &QLabel::clear);
  connect(chooseFirstVolumeButton, &QPushButton::clicked, this, &JoinTab::ChooseFirstVolumeClick);
  connect(chooseJoinedButton, &QPushButton::clicked, this, &JoinTab::ChooseJoinedClick);
}

bool JoinTab::eventFilter(QObject* watched, QEvent* event)
{
  // Enter is a click on the Join button while the tab is idle; while a job
  // runs its button is Cancel, and Enter does nothing.
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // Enter ends the source box's editing as well.
      if (watched == firstVolumeEdit) ProposeTypedJoinDestination();
      if (job_.Idle()) joinButton->click();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void JoinTab::TakeFile(const QString& name)
{
  if (!job_.Idle()) return;
  firstVolumeEdit->setText(name);
  ProposeJoinDestination(name, joinedEdit);
}

void JoinTab::JoinButtonClick()
{
  if (!job_.Idle()) {
    job_.Cancel();
    return;
  }
  const QString source = firstVolumeEdit->text();
  const QString dest = joinedEdit->text();
  try {
    engine::CheckJoinInput(gui::ToPath(source), gui::ToPath(dest));
  } catch (const plat::FileError& e) {
    controls::ShowInputError(e);
    return;
  }
  if (dest.isEmpty()) {
    controls::ShowError(tr("Please give the destination file: the file that the volumes are joined into."));
    return;
  }
  runningButton_ = joinButton;
  runningCaption_ = tr("Join");
  job_.Start([&](std::function<bool()> cancelled) { JoinJob::Start(source, dest, *this, std::move(cancelled)); });
}

void JoinTab::CheckOrRepair(SetCheckJob::Kind kind, QPushButton* button)
{
  // Only the running job's button is enabled: it is its Cancel.
  if (!job_.Idle()) {
    job_.Cancel();
    return;
  }
  const QString source = firstVolumeEdit->text();
  if (!controls::SourceAccepted(source)) return;
  runningButton_ = button;
  runningCaption_ = button->text();
  job_.Start([&](std::function<bool()> cancelled) {
    SetCheckJob::Start(kind, source, *this, std::move(cancelled));
  });
}

void JoinTab::ProposeTypedJoinDestination()
{
  if (job_.Idle() && joinedEdit->text().isEmpty()) ProposeJoinDestination(firstVolumeEdit->text(), joinedEdit);
}

void JoinTab::ChooseFirstVolumeClick()
{
  const QString name = QFileDialog::getOpenFileName(nullptr, {}, {}, tr(kJoinSourceFilters));
  if (name.isEmpty()) return;
  firstVolumeEdit->setText(name);
  ProposeJoinDestination(name, joinedEdit);
}

void JoinTab::ChooseJoinedClick()
{
  const QString name = QFileDialog::getSaveFileName(nullptr);
  if (!name.isEmpty()) joinedEdit->setText(name);
}

void JoinTab::Locked()
{
  Lock(true);
  if (runningButton_ != joinButton) checkAnswerLabel->clear();
}

void JoinTab::Progressed(int percent)
{
  // The bar holds its range: a larger value shows as its maximum.
  joinProgressBar->setValue(std::clamp(percent, joinProgressBar->minimum(), joinProgressBar->maximum()));
}

void JoinTab::Answered(const QString& line)
{
  checkAnswerLabel->setText(line);
}

void JoinTab::Finished(engine::Outcome outcome, const QString& note)
{
  QProgressBar* bar = joinProgressBar;
  if (runningButton_ != joinButton) {
    // A check or repair: its answer stands in the line; the message says
    // which volume is what, or what was mended.
    bar->setValue(outcome == engine::Outcome::Done ? bar->maximum() : 0);
    if (outcome == engine::Outcome::Done && !note.isEmpty()) controls::ShowInfo(note);
    return;
  }
  // A join that ran to its end always shows a full bar and its message,
  // even when its last step already filled the bar; its file is on the
  // disk by now. A cancelled one resets the bar, unless the bar stands full.
  if (outcome == engine::Outcome::Done) {
    bar->setValue(bar->maximum());
    controls::ShowDone(tr("Cool! File has been joined."), note);
  } else if (bar->value() != bar->maximum()) {
    bar->setValue(0);
  }
}

void JoinTab::Failed(const QString& text)
{
  controls::ShowError(text);
}

void JoinTab::Ended()
{
  Lock(false);
  job_.Ended();
}

void JoinTab::Lock(bool locked)
{
  controls::ShowJobRunning(locked, runningButton_, runningCaption_, firstVolumeEdit, joinedEdit);
  for (QPushButton* other : {joinButton, checkButton, repairButton})
    if (other != runningButton_) other->setEnabled(!locked);
}

}  // namespace ui

#pragma once
// The Join tab: a numbered set written back into one file, or checked
// against its witnesses, or mended on disk.
#include "window/SetCheckJob.h"
#include "window/gui/JobState.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;

namespace ui {

// The tab runs one job at a time: a join, a check or a repair. Its button is
// Cancel while it runs, the other two are locked, and they share the bar.
class JoinTab final : public QWidget, private SetCheckView {
  Q_OBJECT
public:
  // Adds itself to tabWidget as its next tab before it makes its controls,
  // which take the window's font; until shown it keeps the size of a widget
  // made without a parent.
  explicit JoinTab(QTabWidget* tabWidget);

  const gui::JobState& Job() const { return job_; }
  // Asks the running job to stop.
  void CancelJob() { job_.Cancel(); }
  // Takes a first volume, as a drop gives it, unless a job runs.
  void TakeFile(const QString& name);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void CreateControls();
  void SetAccessibleNames();
  void ConnectControls();
  void JoinButtonClick();
  // Starts a check or repair of the set in the source box, or cancels the
  // one that runs.
  void CheckOrRepair(SetCheckJob::Kind kind, QPushButton* button);
  void ChooseFirstVolumeClick();
  void ChooseJoinedClick();
  // A first volume typed with no destination proposes one, as a drop does.
  void ProposeTypedJoinDestination();

  // The job's news comes while the controls are still locked; the end step
  // unlocks them.
  void Locked() override;
  void Progressed(int percent) override;
  void Answered(const QString& line) override;
  void Finished(engine::Outcome outcome, const QString& note) override;
  void Failed(const QString& text) override;
  void Ended() override;
  void Lock(bool locked);

  // Idle, running or cancelling; a click on Cancel asks the job to stop.
  gui::JobState job_;
  // The button that started the running job, and its caption.
  QPushButton* runningButton_ = nullptr;
  QString runningCaption_;

  QLabel* firstVolumeLabel;
  QLineEdit* firstVolumeEdit;
  QPushButton* chooseFirstVolumeButton;
  QLabel* joinedLabel;
  QLineEdit* joinedEdit;
  QPushButton* chooseJoinedButton;
  QPushButton* joinButton;
  QProgressBar* joinProgressBar;
  // Beside Join: the set checked against its witnesses, or mended on disk;
  // the check's answer in a line below.
  QPushButton* checkButton;
  QPushButton* repairButton;
  QLabel* checkAnswerLabel;
};

}  // namespace ui

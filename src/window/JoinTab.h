#pragma once
// The Join tab: a numbered set written back into one file, or checked
// against its witnesses, or mended on disk.
#include "window/JobTab.h"
#include "window/SetCheckJob.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;

namespace ui {

// The tab runs one job at a time: a join, a check or a repair. Its button is
// Cancel while it runs, the other two are locked, and they share the bar.
class JoinTab final : public JobTab, private SetCheckView {
  Q_OBJECT
public:
  explicit JoinTab(QTabWidget* tabWidget);

  void TakeFile(const QString& name) override;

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

  // The button that started the running job, and its caption.
  QPushButton* runningButton_ = nullptr;
  QString runningCaption_;

  QLineEdit* firstVolumeEdit;
  QPushButton* chooseFirstVolumeButton;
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

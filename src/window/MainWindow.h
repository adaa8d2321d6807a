#pragma once
// The main window: four tabs, their handlers, and what the jobs show.
#include "window/JobView.h"
#include "window/SetCheckJob.h"
#include "window/gui/JobState.h"

#include <QWidget>

#include <memory>

class QComboBox;
class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTabWidget;
namespace gui {
class RadioGroup;
class SpinEdit;
}  // namespace gui

// The window shows what the jobs tell it; each tab's job has one state.
class MainWindow : public QWidget {
  Q_OBJECT
public:
  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  // Each kind of job: idle, running or cancelling. A click on Cancel asks
  // the running split or join to stop.
  gui::JobState splitJob;
  gui::JobState joinJob;
  gui::JobState hashJob;

  QTabWidget* tabs;
  QWidget* splitTab;
  QWidget* joinTab;
  QWidget* hashTab;
  QWidget* aboutTab;

  // Split tab.
  QLabel* sourceLabel;
  QLineEdit* sourceEdit;
  QPushButton* chooseSourceButton;
  QLabel* destinationLabel;
  QLineEdit* destinationEdit;
  QPushButton* chooseDestinationButton;
  gui::RadioGroup* splitModeGroup;
  QLineEdit* volumeSizeEdit;
  QComboBox* volumeUnitBox;
  gui::SpinEdit* partCountEdit;
  QPushButton* splitButton;
  QProgressBar* splitProgressBar;
  // Below the Preference group: how many lost volumes the set survives.
  QLabel* recoveryLabel;
  QSpinBox* recoveryEdit;

  // Join tab.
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

  // MD5 Hash tab: two slots, each a file and its digest.
  QLabel* file1Label;
  QLineEdit* file1Edit;
  QPushButton* chooseFile1Button;
  QLabel* digest1Label;
  QLineEdit* digest1Box;
  QPushButton* copyDigest1Button;
  QLabel* file2Label;
  QLineEdit* file2Edit;
  QPushButton* chooseFile2Button;
  QLabel* digest2Label;
  QLineEdit* digest2Box;
  QPushButton* copyDigest2Button;
  // Under the two digests: whether they match, once both are there.
  QLabel* digestsMatchLabel;

  // About tab.
  QLabel* versionLabel;
  QLabel* webPageLabel;
  QLabel* aboutLine1Label;
  QLabel* aboutLine2Label;
  QLabel* aboutLine3Label;
  QLabel* aboutLine4Label;

  void SplitButtonClick();
  void JoinButtonClick();
  void CheckButtonClick();
  void RepairButtonClick();
  void ChooseSourceClick();
  void ChooseDestinationClick();
  void ChooseFirstVolumeClick();
  void ChooseJoinedClick();
  void ChooseFileClick(int slot);
  void CopyDigest1Click();
  void CopyDigest2Click();
  void WebPageClick();
  // Takes the names of one drop, as the local paths of its items.
  void DropFiles(const QStringList& names);
  // Takes a file given at start as a drop takes it, on the tab it belongs
  // to: a first volume on the Join tab, any other file on the Split tab.
  void OpenFile(const QString& name);
  // Starts a hash of path into digest slot 1 or 2 unless one runs.
  void StartHash(const QString& path, int slot);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

private:
  class SplitView;
  class JoinView;
  class HashView;

  void CreateSplitTab();
  void CreateJoinTab();
  void CreateHashTab();
  void CreateAboutTab();
  void SetAccessibleNames();
  void ConnectControls();
  void SetDefaults();
  // Closing ends the program: every running job is cancelled.
  void CancelJobs();
  QLineEdit* HashFileBox(int slot) const;
  QLineEdit* HashResultBox(int slot) const;
  void ShowWhetherDigestsMatch();
  // The unit's size in bytes, where the unit is chosen.
  void ExplainVolumeUnit();
  // A first volume typed with no destination proposes one, as a drop does.
  void ProposeTypedJoinDestination();
  // Starts a check or repair of the set in the Join tab's source box, or
  // cancels the one that runs.
  void CheckOrRepair(SetCheckJob::Kind kind, QPushButton* button);

  // What each tab shows of its job.
  const std::unique_ptr<SplitView> splitView_;
  const std::unique_ptr<JoinView> joinView_;
  const std::unique_ptr<HashView> hashView_;
  // The digest slot that the running hash fills.
  int hashSlot_ = 1;
};

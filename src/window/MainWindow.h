#pragma once
// The main window, its handlers and the start of a hash.
#include "window/gui/JobState.h"
#include "window/HashJob.h"
#include "window/SplitJob.h"
#include "window/JoinJob.h"

#include <QWidget>

#include <cstdint>

class QComboBox;
class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
namespace gui {
class RadioGroup;
class SpinEdit;
}  // namespace gui

// The maker's web page, shown and opened by the About tab.
inline constexpr char kMakerWebPage[] = "https://parvex.example.org/";

// The window shows what the jobs tell it; each tab's job has one state.
class TformMain : public QWidget, public SplitView, public JoinView, public HashView {
  Q_OBJECT
public:
  explicit TformMain(QWidget* parent = nullptr);

  // Each kind of job: idle, running or cancelling. A click on Cancel asks
  // the running split or join to stop.
  gui::JobState SplitRunning;
  gui::JobState JoinRunning;
  gui::JobState HashRunning;

  QTabWidget* PageControl1;
  QWidget* TabSheet1;
  QWidget* TabSheet2;
  QPushButton* bSplit;
  QLabel* Label1;
  QLineEdit* edSource;
  QLabel* Label2;
  QLineEdit* edDestination;
  QPushButton* bSource;
  QPushButton* bDestination;
  QPushButton* bJoin;
  QProgressBar* ProgressBar1;
  gui::RadioGroup* RadioGroup1;
  QLineEdit* edSize;
  QComboBox* cbSize;
  gui::SpinEdit* seSize;
  QLabel* Label3;
  QLineEdit* edSource2;
  QPushButton* btnSource2;
  QLabel* Label4;
  QLineEdit* edDest2;
  QPushButton* btnDest2;
  QProgressBar* ProgressBar2;
  QWidget* TabSheet3;
  QLabel* Label5;
  QLineEdit* edHash;
  QPushButton* btnHash;
  QLineEdit* lblHash;
  QLabel* Label6;
  QPushButton* Button1;
  QWidget* TabSheet4;
  QLineEdit* lblHash2;
  QPushButton* Button3;
  QLabel* Label8;
  QPushButton* btnHash2;
  QLineEdit* edHash2;
  QLabel* Label7;
  QLabel* Label9;
  QLabel* Label10;
  QLabel* Label11;
  QLabel* Label12;
  QLabel* Label13;
  QLabel* Label14;
  // Under the two digests: whether they match, once both are there.
  QLabel* lblDigestsMatch;

  void bSplitClick();
  void bJoinClick();
  void bSourceClick();
  void bDestinationClick();
  void FormCreate();
  void cbSizeKeyPress(QChar& key);
  void FormClose();
  void btnSource2Click();
  void btnDest2Click();
  void btnHashClick();
  void Button1Click();
  void Button3Click();
  void btnHash2Click();
  void Label14Click();
  // Takes the names of one drop, as the local paths of its items.
  void WMDropFiles(const QStringList& names);
  // Takes a file given at start as a drop takes it, on the tab it belongs
  // to: a first volume on the Join tab, any other file on the Split tab.
  void OpenFile(const QString& name);

  // What the jobs show.
  void LockSplitControls() override;
  void RestoreSplitControls() override;
  void ResetSplitProgress() override;
  void UpdateSplitProgress(int percent) override;
  void ShowSplitDone(const QString& note) override;
  void SplitEnded() override;
  void LockJoinControls() override;
  void RestoreJoinControls() override;
  void UpdateJoinProgress(int percent) override;
  void FinishJoin(engine::Outcome outcome, const QString& note) override;
  void JoinEnded() override;
  void LockHashControls(uint16_t mode) override;
  void ShowHash(uint16_t mode, const QString& digest) override;
  void RestoreHashControls() override;
  void ShowHashFailure(uint16_t mode, const QString& failure) override;
  void HashEnded() override;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

private:
  void CreateControls();
  QLineEdit* HashFileBox(uint16_t mode) const;
  QLineEdit* HashResultBox(uint16_t mode) const;
  void ShowWhetherDigestsMatch();
};

extern TformMain* formMain;

// Starts a hash of path into result slot mode (1 or 2) unless one runs.
void StartHash(const QString& path, uint16_t mode);

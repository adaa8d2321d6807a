#pragma once
// The MD5 Hash tab: two slots, each a file and its digest, and whether the
// two digests match.
#include "window/JobView.h"
#include "window/gui/JobState.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace ui {

// Both slots' boxes and buttons are locked while either slot calculates.
class HashTab final : public QWidget, private JobView {
  Q_OBJECT
public:
  // Adds itself to tabWidget as its next tab before it makes its controls,
  // which take the window's font; until shown it keeps the size of a widget
  // made without a parent.
  explicit HashTab(QTabWidget* tabWidget);

  const gui::JobState& Job() const { return job_; }
  // Asks a running hash to stop.
  void CancelJob() { job_.Cancel(); }
  // Takes a file into the first slot and hashes it, as a drop gives it,
  // unless a hash runs.
  void TakeFile(const QString& name);
  // Starts a hash of path into digest slot 1 or 2 unless one runs.
  void StartHash(const QString& path, int slot);

private:
  void CreateControls();
  void SetAccessibleNames();
  void ConnectControls();
  void ChooseFileClick(int slot);
  void ShowWhetherDigestsMatch();
  QLineEdit* FileBox(int slot) const;
  QLineEdit* DigestBox(int slot) const;

  void Locked() override;
  // The tab has no bar.
  void Progressed(int) override {}
  void Finished(engine::Outcome outcome, const QString& note) override;
  void Failed(const QString& text) override;
  void Ended() override;
  void Lock(bool locked);

  gui::JobState job_;
  // The digest slot that the running hash fills.
  int hashSlot_ = 1;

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
};

}  // namespace ui

#pragma once
// The MD5 Hash tab: two slots, each a file and its digest, and whether the
// two digests match.
#include "window/JobTab.h"
#include "window/JobView.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace ui {

// Both slots' boxes and buttons are locked while either slot calculates.
class HashTab final : public JobTab, private JobView {
  Q_OBJECT
public:
  explicit HashTab(QTabWidget* tabWidget);

  // Into the first slot, hashed at once.
  void TakeFile(const QString& name) override;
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

  // The digest slot that the running hash fills.
  int hashSlot_ = 1;

  QLineEdit* file1Edit;
  QPushButton* chooseFile1Button;
  QLineEdit* digest1Box;
  QPushButton* copyDigest1Button;
  QLineEdit* file2Edit;
  QPushButton* chooseFile2Button;
  QLineEdit* digest2Box;
  QPushButton* copyDigest2Button;
  // Under the two digests: whether they match, once both are there.
  QLabel* digestsMatchLabel;
};

}  // namespace ui

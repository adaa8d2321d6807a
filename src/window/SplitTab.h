#pragma once
// The Split tab: a file cut into volumes of a size or into equal parts, with
// recovery data for lost volumes when asked.
#include "window/JobView.h"
#include "window/gui/JobState.h"

#include <QWidget>

class QComboBox;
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

namespace ui {

// The tab shows what its split tells it.
class SplitTab final : public QWidget, private JobView {
  Q_OBJECT
public:
  // Adds itself to tabWidget as its next tab before it makes its controls,
  // which take the window's font; until shown it keeps the size of a widget
  // made without a parent. Tab goes from tabWidget to the tab's controls.
  explicit SplitTab(QTabWidget* tabWidget);

  const gui::JobState& Job() const { return job_; }
  // Asks a running split to stop.
  void CancelJob() { job_.Cancel(); }
  // Takes a file to split, as a drop gives it, unless a split runs.
  void TakeFile(const QString& name);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void CreateControls();
  void SetAccessibleNames();
  void ConnectControls();
  void SplitButtonClick();
  void ChooseSourceClick();
  void ChooseDestinationClick();
  // The unit's size in bytes, where the unit is chosen.
  void ExplainVolumeUnit();

  // The split's news comes while the controls are still locked; the end
  // step unlocks them.
  void Locked() override;
  void Progressed(int percent) override;
  void Finished(engine::Outcome outcome, const QString& note) override;
  void Failed(const QString& text) override;
  void Ended() override;
  void Lock(bool locked);

  // Idle, running or cancelling; a click on Cancel asks the split to stop.
  gui::JobState job_;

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
};

}  // namespace ui

#pragma once
// The Split tab: a file cut into volumes of a size or into equal parts, with
// recovery data for lost volumes when asked.
#include "window/JobTab.h"
#include "window/JobView.h"

class QComboBox;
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
class SplitTab final : public JobTab, private JobView {
  Q_OBJECT
public:
  // Tab goes from tabWidget to the tab's controls.
  explicit SplitTab(QTabWidget* tabWidget);

  void TakeFile(const QString& name) override;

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


  QLineEdit* sourceEdit;
  QPushButton* chooseSourceButton;
  QLineEdit* destinationEdit;
  QPushButton* chooseDestinationButton;
  gui::RadioGroup* splitModeGroup;
  QLineEdit* volumeSizeEdit;
  QComboBox* volumeUnitBox;
  gui::SpinEdit* partCountEdit;
  QPushButton* splitButton;
  QProgressBar* splitProgressBar;
  // Below the Preference group: how many lost volumes the set survives.
  QSpinBox* recoveryEdit;
};

}  // namespace ui

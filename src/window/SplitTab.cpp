#include "window/SplitTab.h"

#include "window/Controls.h"
#include "window/SplitJob.h"
#include "window/gui/NativePath.h"
#include "window/gui/RadioGroup.h"
#include "window/gui/SpinEdit.h"

#include <QComboBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>

using controls::MakeButton;
using controls::MakeEdit;
using controls::MakeLabel;

namespace ui {

SplitTab::SplitTab(QTabWidget* tabWidget) : JobTab(tabWidget, "TabSheet1", tr("Split"))
{
  CreateControls();
  SetAccessibleNames();
  ConnectControls();
  // The group's items exist only now.
  controls::ChainTabOrder({tabWidget, splitButton, sourceEdit, destinationEdit, chooseSourceButton,
                           chooseDestinationButton, splitModeGroup->Item(0), splitModeGroup->Item(1), volumeSizeEdit,
                           volumeUnitBox, partCountEdit, recoveryEdit});
}

void SplitTab::CreateControls()
{
  QLabel* sourceLabel = MakeLabel(this, "Label1", tr("File to Split:"), 16, 16);
  QLabel* destinationLabel = MakeLabel(this, "Label2", tr("Destination Folder:"), 16, 72);
  splitButton = MakeButton(this, "bSplit", tr("Split"), {272, 132, 105, 85});
  sourceEdit = MakeEdit(this, "edSource", {16, 35, 321, 21});
  destinationEdit = MakeEdit(this, "edDestination", {16, 91, 321, 21});
  chooseSourceButton = MakeButton(this, "bSource", QStringLiteral("..."), {343, 33, 34, 25});
  chooseDestinationButton = MakeButton(this, "bDestination", QStringLiteral("..."), {343, 89, 34, 25});
  splitProgressBar = controls::MakeProgressBar(this, "ProgressBar1", {16, 236, 361, 17});
  splitModeGroup = new gui::RadioGroup(this);
  splitModeGroup->setObjectName(QStringLiteral("RadioGroup1"));
  splitModeGroup->setTitle(tr("Preference"));
  splitModeGroup->setGeometry(16, 128, 238, 89);
  volumeSizeEdit = MakeEdit(this, "edSize", {133, 149, 57, 21});
  volumeSizeEdit->setMaxLength(3);
  volumeSizeEdit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), volumeSizeEdit));
  volumeUnitBox = new QComboBox(this);
  volumeUnitBox->setObjectName(QStringLiteral("cbSize"));
  volumeUnitBox->setGeometry(196, 149, 42, 21);
  volumeUnitBox->setEditable(true);
  volumeUnitBox->setInsertPolicy(QComboBox::NoInsert);
  volumeUnitBox->addItems({QStringLiteral("KB"), QStringLiteral("MB"), QStringLiteral("GB")});
  partCountEdit = new gui::SpinEdit(this);
  partCountEdit->setObjectName(QStringLiteral("seSize"));
  partCountEdit->setGeometry(136, 184, 41, 22);
  partCountEdit->SetMaxTypedLength(3);
  // The boxes lie over the group beside its items, so they must stay above it.
  volumeSizeEdit->raise();
  volumeUnitBox->raise();
  partCountEdit->raise();
  sourceLabel->setBuddy(sourceEdit);
  destinationLabel->setBuddy(destinationEdit);
  // In the strip between the group and the bar; 0, the start value, writes
  // no recovery data.
  QLabel* recoveryLabel = MakeLabel(this, "lblRecovery", tr("Recovery data for lost volumes:"), 16, 220);
  recoveryEdit = new QSpinBox(this);
  recoveryEdit->setObjectName(QStringLiteral("seRecovery"));
  recoveryEdit->setGeometry(recoveryLabel->geometry().right() + 7, 217, 57, 19);
  recoveryEdit->setRange(0, 999);
  recoveryEdit->setSpecialValueText(tr("none"));
  recoveryLabel->setBuddy(recoveryEdit);

  volumeSizeEdit->setText(QStringLiteral("100"));
  volumeUnitBox->setEditText(QStringLiteral("MB"));
  ExplainVolumeUnit();
  splitModeGroup->AddItem(tr("Split Volume"));
  splitModeGroup->AddItem(tr("Split Equal Parts"));
  partCountEdit->SetText(QStringLiteral("2"));
  splitModeGroup->SetItemIndex(0);
}

void SplitTab::SetAccessibleNames()
{
  // A screen reader names each control by what it does; the caption "..."
  // says nothing of that.
  const std::pair<QWidget*, const char*> accessibleNames[] = {
      {sourceEdit, QT_TR_NOOP("File to split")},
      {chooseSourceButton, QT_TR_NOOP("Choose the file to split")},
      {destinationEdit, QT_TR_NOOP("Destination folder for the volumes")},
      {chooseDestinationButton, QT_TR_NOOP("Choose the destination folder")},
      {volumeSizeEdit, QT_TR_NOOP("Volume size")},
      {volumeUnitBox, QT_TR_NOOP("Volume size unit")},
      {partCountEdit, QT_TR_NOOP("Number of equal parts")},
      {recoveryEdit, QT_TR_NOOP("Lost volumes that the recovery files rebuild")},
      {splitProgressBar, QT_TR_NOOP("Split progress")},
  };
  for (const auto& [widget, name] : accessibleNames) widget->setAccessibleName(tr(name));
}

void SplitTab::ConnectControls()
{
  // The tab's button is its default button: Enter in its boxes starts the
  // split (eventFilter). Keys reach the unit box's editor through the box
  // or directly.
  splitButton->setDefault(true);
  for (QWidget* box : std::initializer_list<QWidget*>{sourceEdit, destinationEdit, volumeSizeEdit, volumeUnitBox,
                                                      volumeUnitBox->lineEdit(), partCountEdit, recoveryEdit,
                                                      splitButton})
    box->installEventFilter(this);
  connect(splitButton, &QPushButton::clicked, this, &SplitTab::SplitButtonClick);
  connect(volumeUnitBox, &QComboBox::currentTextChanged, this, &SplitTab::ExplainVolumeUnit);
  connect(chooseSourceButton, &QPushButton::clicked, this, &SplitTab::ChooseSourceClick);
  connect(chooseDestinationButton, &QPushButton::clicked, this, &SplitTab::ChooseDestinationClick);
}

bool SplitTab::eventFilter(QObject* watched, QEvent* event)
{
  if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  // Enter is a click on the button while the split is idle; while it runs
  // the button is Cancel, and Enter does nothing.
  if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
    if (job_.Idle()) splitButton->click();
    return true;
  }
  // The unit is chosen from the list, never typed.
  if (watched == volumeUnitBox || watched == volumeUnitBox->lineEdit()) {
    const bool navigation = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
    if (!navigation && !key->text().isEmpty()) return true;
  }
  return QWidget::eventFilter(watched, event);
}

void SplitTab::TakeFile(const QString& name)
{
  if (!job_.Idle()) return;
  sourceEdit->setText(name);
  destinationEdit->setText(gui::FolderPart(name));
}

void SplitTab::SplitButtonClick()
{
  // While a split runs the button is its Cancel; while one winds down after
  // a cancel a click is no news.
  if (!job_.Idle()) {
    job_.Cancel();
    return;
  }
  const QString source = sourceEdit->text();
  if (!controls::SourceAccepted(source)) return;
  // The settings as they stand now: later changes to the controls have no
  // effect on the job.
  SplitRequest settings;
  settings.equalParts = splitModeGroup->ItemIndex() != 0;
  settings.sizeNumber = volumeSizeEdit->text().toStdString();
  settings.unit = volumeUnitBox->currentText().toStdString();
  settings.partCount = partCountEdit->Text().toStdString();
  settings.recovery = recoveryEdit->value();
  job_.Start([&](std::function<bool()> cancelled) {
    SplitJob::Start(source, destinationEdit->text(), settings, *this, std::move(cancelled));
  });
}

void SplitTab::ChooseSourceClick()
{
  const QString name = QFileDialog::getOpenFileName(nullptr);
  if (name.isEmpty()) return;
  sourceEdit->setText(name);
  destinationEdit->setText(gui::FolderPart(name));
}

void SplitTab::ChooseDestinationClick()
{
  const QString folder = QFileDialog::getExistingDirectory(nullptr);
  if (!folder.isEmpty()) destinationEdit->setText(folder);
}

void SplitTab::ExplainVolumeUnit()
{
  // As the split counts it: any text but "MB" and "KB" is gigabytes.
  const QString unit = volumeUnitBox->currentText();
  const QString text = unit == QStringLiteral("MB")   ? tr("MB = 1,048,576 bytes")
                       : unit == QStringLiteral("KB") ? tr("KB = 1,024 bytes")
                                                      : tr("GB = 1,073,741,824 bytes");
  volumeUnitBox->setToolTip(text);
  volumeUnitBox->setAccessibleDescription(text);
}

void SplitTab::Locked()
{
  Lock(true);
}

void SplitTab::Progressed(int percent)
{
  splitProgressBar->setValue(percent);
}

void SplitTab::Finished(engine::Outcome outcome, const QString& note)
{
  if (outcome == engine::Outcome::Done) controls::ShowDone(tr("Cool! File has been splitted."), note);
  else splitProgressBar->setValue(0);
}

void SplitTab::Failed(const QString& text)
{
  controls::ShowError(text);
}

void SplitTab::Ended()
{
  Lock(false);
  job_.Ended();
}

void SplitTab::Lock(bool locked)
{
  controls::ShowJobRunning(locked, splitButton, tr("Split"), sourceEdit, destinationEdit);
  recoveryEdit->setReadOnly(locked);
}

}  // namespace ui

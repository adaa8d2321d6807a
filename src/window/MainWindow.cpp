#include "window/MainWindow.h"

#include "engine/set/Join.h"
#include "engine/digest/Md5.h"
#include "engine/files/Volumes.h"
#include "window/gui/MessageBox.h"
#include "window/gui/NativePath.h"
#include "window/gui/RadioGroup.h"
#include "window/HashJob.h"
#include "window/JoinJob.h"
#include "window/SplitJob.h"
#include "window/gui/SpinEdit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QUrl>

#include <algorithm>

namespace {

// Texts of more than one use, translated where they are shown.
const char* const kFileNotExist = QT_TRANSLATE_NOOP("MainWindow", "File is not exist. Please check again the filename");
const char* const kFileInUse = QT_TRANSLATE_NOOP("MainWindow", "The file is in use and cannot be accessed.");
const char* const kNoJoinDestination =
    QT_TRANSLATE_NOOP("MainWindow", "Please give the destination file: the file that the volumes are joined into.");
// The maker's web page, shown and opened by the About tab.
const QString kWebPage = QStringLiteral(PARVEX_WEB_PAGE);
const char* const kAboutLine1 =
    QT_TRANSLATE_NOOP("MainWindow", "Free file splitting software for Windows that can help you split and join large ");
// The join's browse dialog lists every file, and offers to narrow the list
// to the first volumes of numbered sets: Parvex's own, runs of 2 to 6 digits
// from 0 or 1 as other tools number them, and GNU split's letters.
const char* const kJoinSourceFilters = QT_TRANSLATE_NOOP(
    "MainWindow",
    "All files (*);;First volumes (*.00001 *.00 *.01 *.000 *.001 *.0000 *.0001 *.00000 *.000000 *.000001 *aa)");
// Room for a line of the About tab: the tab's width less the labels' margin.
constexpr int kAboutWidth = 401 - 2 * 11;

void ShowError(const QString& text)
{
  gui::ShowMessage(gui::MessageKind::Error, MainWindow::tr("Error"), text);
}

// The window's font: "Tahoma" at 11 pixels. The build names a look-alike
// outside the font path; without it another sans-serif stands in.
QFont WindowFont()
{
  static const bool loaded = [] {
    if (QFontDatabase::families().contains(QStringLiteral("Tahoma"))) return true;
    return QFontDatabase::addApplicationFont(QStringLiteral(PARVEX_TAHOMA_STANDIN)) >= 0;
  }();
  Q_UNUSED(loaded);
  QFont font(QStringLiteral("Tahoma"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  // A wider stand-in is made smaller until the longest line of the About
  // tab fits the tab, so that no caption is clipped.
  while (QFontInfo(font).family() != QStringLiteral("Tahoma") && font.pixelSize() > 8 &&
         QFontMetrics(font).horizontalAdvance(MainWindow::tr(kAboutLine1)) > kAboutWidth)
    font.setPixelSize(font.pixelSize() - 1);
  return font;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int left, int top)
{
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->move(left, top);
  label->adjustSize();  // labels size themselves to their text
  return label;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, QRect geometry)
{
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setGeometry(geometry);
  return edit;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, QRect geometry)
{
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(geometry);
  return button;
}

QProgressBar* MakeProgressBar(QWidget* parent, const char* name, QRect geometry)
{
  auto* bar = new QProgressBar(parent);
  bar->setObjectName(QString::fromLatin1(name));
  bar->setGeometry(geometry);
  bar->setRange(0, 100);
  bar->setValue(0);
  bar->setTextVisible(false);
  return bar;
}

void ChainTabOrder(std::initializer_list<QWidget*> widgets)
{
  QWidget* previous = nullptr;
  for (QWidget* w : widgets) {
    if (previous) QWidget::setTabOrder(previous, w);
    previous = w;
  }
}

// A refusal of a job's input before it starts, in an error box; the window
// tells a missing file and one in use in words of its own.
void ShowInputError(const plat::FileError& e)
{
  if (e.Code() == plat::FileErrc::SharingViolation) ShowError(MainWindow::tr(kFileInUse));
  else if (e.Code() == plat::FileErrc::NotRegularFile || engine::IsRefusal(e)) ShowError(QString::fromUtf8(e.what()));
  else ShowError(MainWindow::tr(kFileNotExist));
}

// The checks of a job's source before it starts; false when they refuse it,
// which the user has been told.
bool SourceAccepted(const QString& source)
{
  try {
    engine::CheckSource(gui::ToPath(source));
    return true;
  } catch (const plat::FileError& e) {
    ShowInputError(e);
    return false;
  }
}

}  // namespace

namespace {

// While a split or join runs its button is its Cancel and its file boxes
// are read-only.
void ShowJobRunning(bool running, QPushButton* button, const QString& idleCaption, QLineEdit* source,
                    QLineEdit* destination)
{
  button->setText(running ? MainWindow::tr("Cancel") : idleCaption);
  source->setReadOnly(running);
  destination->setReadOnly(running);
}

// The news of a job that ran to its end, with what it had to say beside it.
void ShowDone(const QString& done, const QString& note)
{
  gui::ShowMessage(gui::MessageKind::Information, MainWindow::tr("Info"),
                   note.isEmpty() ? done : done + QLatin1Char(' ') + note);
}

}  // namespace

// What a job of each tab shows. The news (done, cancelled or failed) comes
// while the tab's controls are still locked; the end step unlocks them.
class MainWindow::SplitView final : public JobView {
public:
  explicit SplitView(MainWindow& w) : w(w) {}

  void Locked() override
  {
    ShowJobRunning(true, w.splitButton, MainWindow::tr("Split"), w.sourceEdit, w.destinationEdit);
    w.recoveryEdit->setReadOnly(true);
  }
  void Progressed(int percent) override { w.splitProgressBar->setValue(percent); }
  void Finished(engine::Outcome outcome, const QString& note) override
  {
    if (outcome == engine::Outcome::Done) ShowDone(MainWindow::tr("Cool! File has been splitted."), note);
    else w.splitProgressBar->setValue(0);
  }
  void Failed(const QString& text) override { ShowError(text); }
  void Ended() override
  {
    ShowJobRunning(false, w.splitButton, MainWindow::tr("Split"), w.sourceEdit, w.destinationEdit);
    w.recoveryEdit->setReadOnly(false);
    w.splitJob.Ended();
  }

private:
  MainWindow& w;
};

// The Join tab runs one job at a time: a join, a check or a repair. Its
// button is Cancel while it runs, the other two are locked, and they share
// the tab's bar.
class MainWindow::JoinView final : public SetCheckView {
public:
  explicit JoinView(MainWindow& w) : w(w) {}

  // Before the job starts: the button that starts it, and its caption.
  void Starting(QPushButton* button, const QString& caption)
  {
    button_ = button;
    caption_ = caption;
  }

  void Locked() override
  {
    Lock(true);
    if (button_ != w.joinButton) w.checkAnswerLabel->clear();
  }
  void Progressed(int percent) override
  {
    // The bar holds its range: a larger value shows as its maximum.
    QProgressBar* bar = w.joinProgressBar;
    bar->setValue(std::clamp(percent, bar->minimum(), bar->maximum()));
  }
  void Answered(const QString& line) override { w.checkAnswerLabel->setText(line); }
  void Finished(engine::Outcome outcome, const QString& note) override
  {
    QProgressBar* bar = w.joinProgressBar;
    if (button_ != w.joinButton) {
      // A check or repair: its answer stands in the line; the message says
      // which volume is what, or what was mended.
      bar->setValue(outcome == engine::Outcome::Done ? bar->maximum() : 0);
      if (outcome == engine::Outcome::Done && !note.isEmpty())
        gui::ShowMessage(gui::MessageKind::Information, MainWindow::tr("Info"), note);
      return;
    }
    // A join that ran to its end always shows a full bar and its message,
    // even when its last step already filled the bar; its file is on the
    // disk by now. A cancelled one resets the bar, unless the bar stands full.
    if (outcome == engine::Outcome::Done) {
      bar->setValue(bar->maximum());
      ShowDone(MainWindow::tr("Cool! File has been joined."), note);
    } else if (bar->value() != bar->maximum()) {
      bar->setValue(0);
    }
  }
  void Failed(const QString& text) override { ShowError(text); }
  void Ended() override
  {
    Lock(false);
    w.joinJob.Ended();
  }

private:
  void Lock(bool locked)
  {
    ShowJobRunning(locked, button_, caption_, w.firstVolumeEdit, w.joinedEdit);
    for (QPushButton* other : {w.joinButton, w.checkButton, w.repairButton})
      if (other != button_) other->setEnabled(!locked);
  }

  MainWindow& w;
  QPushButton* button_ = nullptr;
  QString caption_;
};

// Both slots' boxes and buttons are locked while either slot calculates.
class MainWindow::HashView final : public JobView {
public:
  explicit HashView(MainWindow& w) : w(w) {}

  void Locked() override
  {
    Lock(true);
    w.HashResultBox(w.hashSlot_)->setText(MainWindow::tr("Calculating hash.."));
  }
  // The tab has no bar.
  void Progressed(int) override {}
  // The note is the digest; a cancelled hash leaves the slot as it is.
  void Finished(engine::Outcome outcome, const QString& note) override
  {
    if (outcome == engine::Outcome::Done) w.HashResultBox(w.hashSlot_)->setText(note);
  }
  // A file that could not be read is reported rather than left showing
  // "Calculating hash.." for ever.
  void Failed(const QString& text) override
  {
    w.HashResultBox(w.hashSlot_)->clear();
    ShowError(text);
  }
  void Ended() override
  {
    Lock(false);
    w.hashJob.Ended();
  }

private:
  void Lock(bool locked)
  {
    w.chooseFile1Button->setEnabled(!locked);
    w.file1Edit->setReadOnly(locked);
    w.chooseFile2Button->setEnabled(!locked);
    w.file2Edit->setReadOnly(locked);
  }

  MainWindow& w;
};

MainWindow::MainWindow(QWidget* parent)
  : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                        Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
    splitView_(std::make_unique<SplitView>(*this)),
    joinView_(std::make_unique<JoinView>(*this)),
    hashView_(std::make_unique<HashView>(*this))
{
  setObjectName(QStringLiteral("formMain"));
  setWindowTitle(QStringLiteral("Parvex"));
  setWindowIcon(QIcon::fromTheme(QStringLiteral("parvex")));
  setFont(WindowFont());
  setFixedSize(417, 313);
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  tabs = new QTabWidget(this);
  tabs->setObjectName(QStringLiteral("PageControl1"));
  tabs->setGeometry(8, 8, 401, 297);
  tabs->setUsesScrollButtons(false);

  splitTab = new QWidget;
  splitTab->setObjectName(QStringLiteral("TabSheet1"));
  joinTab = new QWidget;
  joinTab->setObjectName(QStringLiteral("TabSheet2"));
  hashTab = new QWidget;
  hashTab->setObjectName(QStringLiteral("TabSheet3"));
  aboutTab = new QWidget;
  aboutTab->setObjectName(QStringLiteral("TabSheet4"));
  tabs->addTab(splitTab, tr("Split"));
  tabs->addTab(joinTab, tr("Join"));
  tabs->addTab(hashTab, tr("MD5 Hash"));
  tabs->addTab(aboutTab, tr("About"));

  CreateSplitTab();
  CreateJoinTab();
  CreateHashTab();
  CreateAboutTab();
  tabs->setCurrentIndex(0);
  SetAccessibleNames();
  ConnectControls();
  SetDefaults();
  // The group's items exist only now.
  ChainTabOrder({tabs, splitButton, sourceEdit, destinationEdit, chooseSourceButton, chooseDestinationButton,
                 splitModeGroup->Item(0), splitModeGroup->Item(1), volumeSizeEdit, volumeUnitBox, partCountEdit,
                 recoveryEdit});
}

MainWindow::~MainWindow() = default;

void MainWindow::CreateSplitTab()
{
  sourceLabel = MakeLabel(splitTab, "Label1", tr("File to Split:"), 16, 16);
  destinationLabel = MakeLabel(splitTab, "Label2", tr("Destination Folder:"), 16, 72);
  splitButton = MakeButton(splitTab, "bSplit", tr("Split"), {272, 132, 105, 85});
  sourceEdit = MakeEdit(splitTab, "edSource", {16, 35, 321, 21});
  destinationEdit = MakeEdit(splitTab, "edDestination", {16, 91, 321, 21});
  chooseSourceButton = MakeButton(splitTab, "bSource", QStringLiteral("..."), {343, 33, 34, 25});
  chooseDestinationButton = MakeButton(splitTab, "bDestination", QStringLiteral("..."), {343, 89, 34, 25});
  splitProgressBar = MakeProgressBar(splitTab, "ProgressBar1", {16, 236, 361, 17});
  splitModeGroup = new gui::RadioGroup(splitTab);
  splitModeGroup->setObjectName(QStringLiteral("RadioGroup1"));
  splitModeGroup->setTitle(tr("Preference"));
  splitModeGroup->setGeometry(16, 128, 238, 89);
  volumeSizeEdit = MakeEdit(splitTab, "edSize", {133, 149, 57, 21});
  volumeSizeEdit->setMaxLength(3);
  volumeSizeEdit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), volumeSizeEdit));
  volumeUnitBox = new QComboBox(splitTab);
  volumeUnitBox->setObjectName(QStringLiteral("cbSize"));
  volumeUnitBox->setGeometry(196, 149, 42, 21);
  volumeUnitBox->setEditable(true);
  volumeUnitBox->setInsertPolicy(QComboBox::NoInsert);
  volumeUnitBox->addItems({QStringLiteral("KB"), QStringLiteral("MB"), QStringLiteral("GB")});
  // Keys reach the box's editor through the box or directly.
  volumeUnitBox->installEventFilter(this);
  volumeUnitBox->lineEdit()->installEventFilter(this);
  partCountEdit = new gui::SpinEdit(splitTab);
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
  recoveryLabel = MakeLabel(splitTab, "lblRecovery", tr("Recovery data for lost volumes:"), 16, 220);
  recoveryEdit = new QSpinBox(splitTab);
  recoveryEdit->setObjectName(QStringLiteral("seRecovery"));
  recoveryEdit->setGeometry(recoveryLabel->geometry().right() + 7, 217, 57, 19);
  recoveryEdit->setRange(0, 999);
  recoveryEdit->setSpecialValueText(tr("none"));
  recoveryLabel->setBuddy(recoveryEdit);
}

void MainWindow::CreateJoinTab()
{
  firstVolumeLabel = MakeLabel(joinTab, "Label3", tr("File to Join:"), 16, 16);
  joinedLabel = MakeLabel(joinTab, "Label4", tr("Destination File:"), 16, 72);
  joinButton = MakeButton(joinTab, "bJoin", tr("Join"), {302, 172, 75, 25});
  firstVolumeEdit = MakeEdit(joinTab, "edSource2", {16, 35, 321, 21});
  firstVolumeEdit->setToolTip(QStringLiteral("C:\\SOMEFOLDER\\FILE.00001"));
  chooseFirstVolumeButton = MakeButton(joinTab, "btnSource2", QStringLiteral("..."), {343, 33, 34, 25});
  joinedEdit = MakeEdit(joinTab, "edDest2", {16, 91, 321, 21});
  chooseJoinedButton = MakeButton(joinTab, "btnDest2", QStringLiteral("..."), {343, 89, 34, 25});
  joinProgressBar = MakeProgressBar(joinTab, "ProgressBar2", {16, 133, 361, 17});
  firstVolumeLabel->setBuddy(firstVolumeEdit);
  joinedLabel->setBuddy(joinedEdit);
  checkButton = MakeButton(joinTab, "bCheck", tr("Check"), {140, 172, 75, 25});
  repairButton = MakeButton(joinTab, "bRepair", tr("Repair"), {221, 172, 75, 25});
  // Two lines hold the longest answer.
  checkAnswerLabel = new QLabel(joinTab);
  checkAnswerLabel->setObjectName(QStringLiteral("lblCheck"));
  checkAnswerLabel->setWordWrap(true);
  checkAnswerLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  checkAnswerLabel->setGeometry(16, 209, 361, 2 * checkAnswerLabel->fontMetrics().lineSpacing() + 2);
  ChainTabOrder({joinButton, firstVolumeEdit, chooseFirstVolumeButton, joinedEdit, chooseJoinedButton, joinProgressBar,
                 checkButton, repairButton});
}

void MainWindow::CreateHashTab()
{
  file1Label = MakeLabel(hashTab, "Label5", tr("First File to Hash:"), 16, 16);
  digest1Label = MakeLabel(hashTab, "Label6", tr("MD5 Hash:"), 16, 75);
  file2Label = MakeLabel(hashTab, "Label7", tr("Second File to Hash:"), 16, 136);
  digest2Label = MakeLabel(hashTab, "Label8", tr("MD5 Hash:"), 16, 195);
  file1Edit = MakeEdit(hashTab, "edHash", {16, 35, 321, 21});
  file1Edit->setReadOnly(true);
  chooseFile1Button = MakeButton(hashTab, "btnHash", QStringLiteral("..."), {343, 33, 34, 25});
  digest1Box = MakeEdit(hashTab, "lblHash", {16, 94, 321, 21});
  digest1Box->setReadOnly(true);
  copyDigest1Button = MakeButton(hashTab, "Button1", tr("Copy"), {343, 92, 34, 25});
  digest2Box = MakeEdit(hashTab, "lblHash2", {16, 214, 321, 21});
  digest2Box->setReadOnly(true);
  copyDigest2Button = MakeButton(hashTab, "Button3", tr("Copy"), {343, 212, 34, 25});
  chooseFile2Button = MakeButton(hashTab, "btnHash2", QStringLiteral("..."), {343, 153, 34, 25});
  file2Edit = MakeEdit(hashTab, "edHash2", {16, 155, 321, 21});
  file2Edit->setReadOnly(true);
  file1Label->setBuddy(file1Edit);
  digest1Label->setBuddy(digest1Box);
  file2Label->setBuddy(file2Edit);
  digest2Label->setBuddy(digest2Box);
  // Sized for its texts, empty until both digests are there. It has no
  // accessible name of its own: a screen reader reads the result itself.
  digestsMatchLabel = MakeLabel(hashTab, "lblDigestsMatch", tr("The digests differ."), 16, 244);
  digestsMatchLabel->setFixedWidth(321);
  digestsMatchLabel->clear();
  ChainTabOrder({file1Edit, chooseFile1Button, digest1Box, copyDigest1Button, digest2Box, copyDigest2Button, chooseFile2Button, file2Edit});
}

void MainWindow::CreateAboutTab()
{
  versionLabel = MakeLabel(aboutTab, "Label9", QStringLiteral("Parvex " PARVEX_SHORT_VERSION), 11, 16);
  webPageLabel = MakeLabel(aboutTab, "Label14", kWebPage, 11, 43);
  webPageLabel->setCursor(Qt::PointingHandCursor);
  webPageLabel->installEventFilter(this);
  // The first line wraps by design; it may grow to the tab's width so that a
  // font a little wider than the design's keeps it on one line.
  aboutLine1Label = new QLabel(tr(kAboutLine1), aboutTab);
  aboutLine1Label->setObjectName(QStringLiteral("Label10"));
  aboutLine1Label->setWordWrap(true);
  const int width10 = std::clamp(aboutLine1Label->fontMetrics().horizontalAdvance(aboutLine1Label->text()), 368, kAboutWidth);
  aboutLine1Label->setGeometry(11, 75, width10, aboutLine1Label->heightForWidth(width10));
  aboutLine2Label = MakeLabel(aboutTab, "Label11",
                      tr("files bigger than 10 GB in file size, and it has a built-in fast MD5 hash tool."),
                      11, 94);
  aboutLine3Label = MakeLabel(aboutTab, "Label12",
                      tr("You can directly split/merge/hash your files directly from Windows Explorer,"),
                      11, 125);
  aboutLine4Label = MakeLabel(aboutTab, "Label13",
                      tr("just drag it from Windows Explorer and drop it on the main window."), 11, 144);
}

void MainWindow::SetAccessibleNames()
{
  // A screen reader names each control by what it does; the captions "..."
  // and "Copy" say nothing of that.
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
      {firstVolumeEdit, QT_TR_NOOP("First volume to join")},
      {chooseFirstVolumeButton, QT_TR_NOOP("Choose the first volume to join")},
      {joinedEdit, QT_TR_NOOP("Joined file")},
      {chooseJoinedButton, QT_TR_NOOP("Choose the joined file")},
      {joinProgressBar, QT_TR_NOOP("Join progress")},
      {checkButton, QT_TR_NOOP("Check the set")},
      {repairButton, QT_TR_NOOP("Repair the set on disk")},
      {checkAnswerLabel, QT_TR_NOOP("Answer of the check")},
      {file1Edit, QT_TR_NOOP("First file to hash")},
      {chooseFile1Button, QT_TR_NOOP("Choose the first file to hash")},
      {digest1Box, QT_TR_NOOP("First digest")},
      {copyDigest1Button, QT_TR_NOOP("Copy the first digest")},
      {file2Edit, QT_TR_NOOP("Second file to hash")},
      {chooseFile2Button, QT_TR_NOOP("Choose the second file to hash")},
      {digest2Box, QT_TR_NOOP("Second digest")},
      {copyDigest2Button, QT_TR_NOOP("Copy the second digest")},
      {webPageLabel, QT_TR_NOOP("Open the maker's web page")},
  };
  for (const auto& [widget, name] : accessibleNames) widget->setAccessibleName(tr(name));
}

void MainWindow::ConnectControls()
{
  // A file dropped on a box is the window's drop, not text to type: the boxes
  // leave drops to the window.
  for (QLineEdit* edit : findChildren<QLineEdit*>()) edit->setAcceptDrops(false);

  // Each tab's button is its default button: Enter in its boxes starts the
  // job (eventFilter; volumeUnitBox is watched already).
  splitButton->setDefault(true);
  joinButton->setDefault(true);
  for (QWidget* box :
       std::initializer_list<QWidget*>{sourceEdit, destinationEdit, volumeSizeEdit, partCountEdit, recoveryEdit, splitButton, firstVolumeEdit, joinedEdit, joinButton})
    box->installEventFilter(this);

  connect(splitButton, &QPushButton::clicked, this, &MainWindow::SplitButtonClick);
  connect(joinButton, &QPushButton::clicked, this, &MainWindow::JoinButtonClick);
  connect(checkButton, &QPushButton::clicked, this, &MainWindow::CheckButtonClick);
  connect(repairButton, &QPushButton::clicked, this, &MainWindow::RepairButtonClick);
  connect(volumeUnitBox, &QComboBox::currentTextChanged, this, &MainWindow::ExplainVolumeUnit);
  connect(firstVolumeEdit, &QLineEdit::editingFinished, this, &MainWindow::ProposeTypedJoinDestination);
  // An answer is about the set that the box named.
  connect(firstVolumeEdit, &QLineEdit::textChanged, checkAnswerLabel, &QLabel::clear);
  connect(chooseSourceButton, &QPushButton::clicked, this, &MainWindow::ChooseSourceClick);
  connect(chooseDestinationButton, &QPushButton::clicked, this, &MainWindow::ChooseDestinationClick);
  connect(chooseFirstVolumeButton, &QPushButton::clicked, this, &MainWindow::ChooseFirstVolumeClick);
  connect(chooseJoinedButton, &QPushButton::clicked, this, &MainWindow::ChooseJoinedClick);
  connect(chooseFile1Button, &QPushButton::clicked, this, [this] { ChooseFileClick(1); });
  connect(copyDigest1Button, &QPushButton::clicked, this, &MainWindow::CopyDigest1Click);
  connect(copyDigest2Button, &QPushButton::clicked, this, &MainWindow::CopyDigest2Click);
  connect(chooseFile2Button, &QPushButton::clicked, this, [this] { ChooseFileClick(2); });
  connect(digest1Box, &QLineEdit::textChanged, this, &MainWindow::ShowWhetherDigestsMatch);
  connect(digest2Box, &QLineEdit::textChanged, this, &MainWindow::ShowWhetherDigestsMatch);
  // A path typed into a file box is hashed when confirmed with Enter, as a
  // drop would be. An edit clears the slot's digest at once: it is no longer
  // the digest of what the box names.
  for (const int slot : {1, 2}) {
    QLineEdit* box = HashFileBox(slot);
    connect(box, &QLineEdit::textEdited, this, [this, slot] { HashResultBox(slot)->clear(); });
    connect(box, &QLineEdit::returnPressed, this, [this, box, slot] {
      if (!box->text().isEmpty()) StartHash(box->text(), slot);
    });
  }
}

void MainWindow::SetDefaults()
{
  volumeSizeEdit->setText(QStringLiteral("100"));
  volumeUnitBox->setEditText(QStringLiteral("MB"));
  ExplainVolumeUnit();
  splitModeGroup->AddItem(tr("Split Volume"));
  splitModeGroup->AddItem(tr("Split Equal Parts"));
  partCountEdit->SetText(QStringLiteral("2"));
  splitModeGroup->SetItemIndex(0);
  setAcceptDrops(true);
}

void MainWindow::CancelJobs()
{
  setAcceptDrops(false);
  // Closing ends the program: a running split or join is cancelled so that
  // it removes its partial output, and the program waits for that.
  splitJob.Cancel();
  joinJob.Cancel();
  hashJob.Cancel();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
  CancelJobs();
  event->accept();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
  // Enter in a box of the Split or Join tab, or on its button, is a click on
  // the tab's button while its job is idle. While the job runs that button
  // is Cancel, and Enter does nothing.
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    auto* widget = qobject_cast<QWidget*>(watched);
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && widget) {
      if (splitTab->isAncestorOf(widget)) {
        if (splitJob.Idle()) splitButton->click();
        return true;
      }
      if (joinTab->isAncestorOf(widget)) {
        // Enter ends the source box's editing as well.
        if (widget == firstVolumeEdit) ProposeTypedJoinDestination();
        if (joinJob.Idle()) joinButton->click();
        return true;
      }
    }
  }
  if ((watched == volumeUnitBox || watched == volumeUnitBox->lineEdit()) && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // The unit is chosen from the list, never typed.
    const bool navigation = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
    if (!navigation && !key->text().isEmpty()) return true;
  }
  if (watched == webPageLabel && event->type() == QEvent::MouseButtonRelease) {
    WebPageClick();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void MainWindow::WebPageClick()
{
  QDesktopServices::openUrl(QUrl(kWebPage));
}

void MainWindow::SplitButtonClick()
{
  // While a split runs the button is its Cancel; while one winds down after
  // a cancel a click is no news.
  if (!splitJob.Idle()) {
    splitJob.Cancel();
    return;
  }
  const QString source = sourceEdit->text();
  if (!SourceAccepted(source)) return;
  // The settings as they stand now: later changes to the controls have no
  // effect on the job.
  SplitRequest settings;
  settings.equalParts = splitModeGroup->ItemIndex() != 0;
  settings.sizeNumber = volumeSizeEdit->text().toStdString();
  settings.unit = volumeUnitBox->currentText().toStdString();
  settings.partCount = partCountEdit->Text().toStdString();
  settings.recovery = recoveryEdit->value();
  splitJob.Start([&](std::function<bool()> cancelled) {
    SplitJob::Start(source, destinationEdit->text(), settings, *splitView_, std::move(cancelled));
  });
}

void MainWindow::JoinButtonClick()
{
  if (!joinJob.Idle()) {
    joinJob.Cancel();
    return;
  }
  const QString source = firstVolumeEdit->text();
  const QString dest = joinedEdit->text();
  try {
    engine::CheckJoinInput(gui::ToPath(source), gui::ToPath(dest));
  } catch (const plat::FileError& e) {
    ShowInputError(e);
    return;
  }
  if (dest.isEmpty()) {
    ShowError(tr(kNoJoinDestination));
    return;
  }
  joinView_->Starting(joinButton, tr("Join"));
  joinJob.Start(
      [&](std::function<bool()> cancelled) { JoinJob::Start(source, dest, *joinView_, std::move(cancelled)); });
}

void MainWindow::CheckButtonClick()
{
  CheckOrRepair(SetCheckJob::Kind::Check, checkButton);
}

void MainWindow::RepairButtonClick()
{
  CheckOrRepair(SetCheckJob::Kind::Repair, repairButton);
}

void MainWindow::CheckOrRepair(SetCheckJob::Kind kind, QPushButton* button)
{
  // Only the running job's button is enabled: it is its Cancel.
  if (!joinJob.Idle()) {
    joinJob.Cancel();
    return;
  }
  const QString source = firstVolumeEdit->text();
  if (!SourceAccepted(source)) return;
  joinView_->Starting(button, button->text());
  joinJob.Start([&](std::function<bool()> cancelled) {
    SetCheckJob::Start(kind, source, *joinView_, std::move(cancelled));
  });
}

void MainWindow::ChooseSourceClick()
{
  const QString name = QFileDialog::getOpenFileName(nullptr);
  if (name.isEmpty()) return;
  sourceEdit->setText(name);
  destinationEdit->setText(gui::FolderPart(name));
}

void MainWindow::ChooseDestinationClick()
{
  const QString folder = QFileDialog::getExistingDirectory(nullptr);
  if (!folder.isEmpty()) destinationEdit->setText(folder);
}

namespace {

// A first volume proposes the file it was split from as the destination.
void ProposeJoinDestination(const QString& name, QLineEdit* destination)
{
  if (const auto dest = engine::ProposedJoinDestination(gui::ToPath(name))) destination->setText(gui::FromPath(*dest));
}

}  // namespace

void MainWindow::ProposeTypedJoinDestination()
{
  if (joinJob.Idle() && joinedEdit->text().isEmpty()) ProposeJoinDestination(firstVolumeEdit->text(), joinedEdit);
}

void MainWindow::ChooseFirstVolumeClick()
{
  const QString name = QFileDialog::getOpenFileName(nullptr, {}, {}, tr(kJoinSourceFilters));
  if (name.isEmpty()) return;
  firstVolumeEdit->setText(name);
  ProposeJoinDestination(name, joinedEdit);
}

void MainWindow::ChooseJoinedClick()
{
  const QString name = QFileDialog::getSaveFileName(nullptr);
  if (!name.isEmpty()) joinedEdit->setText(name);
}

void MainWindow::ChooseFileClick(int slot)
{
  const QString name = QFileDialog::getOpenFileName(nullptr);
  if (name.isEmpty()) return;
  HashFileBox(slot)->setText(name);
  StartHash(name, slot);
}

namespace {

void CopyDigest(QLineEdit* box)
{
  if (!engine::IsDigestText(box->text().toStdString())) return;
  box->selectAll();
  box->copy();
  gui::ShowMessage(gui::MessageKind::Information, MainWindow::tr("Info"),
                    MainWindow::tr("Hash has been copied to clipboard"));
}

}  // namespace

void MainWindow::CopyDigest1Click()
{
  CopyDigest(digest1Box);
}

void MainWindow::CopyDigest2Click()
{
  CopyDigest(digest2Box);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
  QStringList names;
  for (const QUrl& url : event->mimeData()->urls())
    names.append(url.isLocalFile() ? url.toLocalFile() : QString());
  DropFiles(names);
  event->acceptProposedAction();
}

void MainWindow::DropFiles(const QStringList& names)
{
  // Exactly one local file or folder is taken, whole; anything else is
  // ignored without a message.
  if (names.size() != 1 || names.front().isEmpty()) return;
  const QString& name = names.front();
  switch (tabs->currentIndex()) {
  case 0:
    if (splitJob.Idle()) {
      sourceEdit->setText(name);
      destinationEdit->setText(gui::FolderPart(name));
    }
    break;
  case 1:
    if (joinJob.Idle()) {
      firstVolumeEdit->setText(name);
      ProposeJoinDestination(name, joinedEdit);
    }
    break;
  case 2:
    if (hashJob.Idle()) {
      file1Edit->setText(name);
      StartHash(name, 1);
    }
    break;
  default:
    break;
  }
}

void MainWindow::OpenFile(const QString& name)
{
  tabs->setCurrentIndex(engine::ProposedJoinDestination(gui::ToPath(name)) ? 1 : 0);
  DropFiles({name});
}

void MainWindow::StartHash(const QString& path, int slot)
{
  if (!hashJob.Idle()) return;
  hashSlot_ = slot;
  hashJob.Start([&](std::function<bool()> cancelled) { HashJob::Start(path, *hashView_, std::move(cancelled)); });
}

void MainWindow::ShowWhetherDigestsMatch()
{
  const QString first = digest1Box->text(), second = digest2Box->text();
  if (!engine::IsDigestText(first.toStdString()) || !engine::IsDigestText(second.toStdString()))
    digestsMatchLabel->clear();
  else
    digestsMatchLabel->setText(first == second ? tr("The digests match.")
                                               : tr("The digests differ."));
}

void MainWindow::ExplainVolumeUnit()
{
  // As the split counts it: any text but "MB" and "KB" is gigabytes.
  const QString unit = volumeUnitBox->currentText();
  const QString text = unit == QStringLiteral("MB")   ? tr("MB = 1,048,576 bytes")
                       : unit == QStringLiteral("KB") ? tr("KB = 1,024 bytes")
                                                      : tr("GB = 1,073,741,824 bytes");
  volumeUnitBox->setToolTip(text);
  volumeUnitBox->setAccessibleDescription(text);
}

QLineEdit* MainWindow::HashFileBox(int slot) const
{
  return slot == 1 ? file1Edit : file2Edit;
}

QLineEdit* MainWindow::HashResultBox(int slot) const
{
  return slot == 1 ? digest1Box : digest2Box;
}

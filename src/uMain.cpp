#include "uMain.h"

#include "engine/Md5Values.h"
#include "engine/Join.h"
#include "engine/Volumes.h"
#include "gui/MessageBox.h"
#include "gui/NativePath.h"
#include "gui/RadioGroup.h"
#include "gui/SpinEdit.h"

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
#include <QTabWidget>
#include <QUrl>

#include <algorithm>

TformMain* formMain = nullptr;

namespace {

const QString kFileNotExist = QStringLiteral("File is not exist. Please check again the filename");
const QString kFileInUse = QStringLiteral("The file is in use and cannot be accessed.");
const QString kAboutLine1 =
    QStringLiteral("Free file splitting software for Windows that can help you split and join large ");
// The join's browse dialog lists every file, and offers to narrow the list
// to the first volumes of numbered sets: Parvex's own, runs of 2 to 6 digits
// from 0 or 1 as other tools number them, and GNU split's letters.
const QString kJoinSourceFilters = QStringLiteral(
    "All files (*);;First volumes (*.00001 *.00 *.01 *.000 *.001 *.0000 *.0001 *.00000 *.000000 *.000001 *aa)");
// Room for a line of the About tab: the tab's width less the labels' margin.
constexpr int kAboutWidth = 401 - 2 * 11;

void ShowError(const QString& text)
{
  gui::ShowMessage(gui::MessageKind::Error, QStringLiteral("Error"), text);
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
         QFontMetrics(font).horizontalAdvance(kAboutLine1) > kAboutWidth)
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
  if (e.Code() == plat::FileErrc::SharingViolation) ShowError(kFileInUse);
  else if (e.Code() == plat::FileErrc::NotRegularFile || engine::IsRefusal(e)) ShowError(QString::fromUtf8(e.what()));
  else ShowError(kFileNotExist);
}

}  // namespace

TformMain::TformMain(QWidget* parent)
  : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                        Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
  setObjectName(QStringLiteral("formMain"));
  setWindowTitle(QStringLiteral("Parvex"));
  setWindowIcon(QIcon::fromTheme(QStringLiteral("parvex")));
  setFont(WindowFont());
  setFixedSize(417, 313);
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  CreateControls();
  FormCreate();
  // The group's items exist only now.
  ChainTabOrder({PageControl1, bSplit, edSource, edDestination, bSource, bDestination, RadioGroup1->Item(0),
                 RadioGroup1->Item(1), edSize, cbSize, seSize});
}

void TformMain::CreateControls()
{
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  PageControl1->setGeometry(8, 8, 401, 297);
  PageControl1->setUsesScrollButtons(false);

  TabSheet1 = new QWidget;
  TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
  TabSheet2 = new QWidget;
  TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
  TabSheet3 = new QWidget;
  TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
  TabSheet4 = new QWidget;
  TabSheet4->setObjectName(QStringLiteral("TabSheet4"));
  PageControl1->addTab(TabSheet1, QStringLiteral("Split"));
  PageControl1->addTab(TabSheet2, QStringLiteral("Join"));
  PageControl1->addTab(TabSheet3, QStringLiteral("MD5 Hash"));
  PageControl1->addTab(TabSheet4, QStringLiteral("About"));

  // Split tab.
  Label1 = MakeLabel(TabSheet1, "Label1", QStringLiteral("File to Split:"), 16, 16);
  Label2 = MakeLabel(TabSheet1, "Label2", QStringLiteral("Destination Folder:"), 16, 72);
  bSplit = MakeButton(TabSheet1, "bSplit", QStringLiteral("Split"), {272, 132, 105, 85});
  edSource = MakeEdit(TabSheet1, "edSource", {16, 35, 321, 21});
  edDestination = MakeEdit(TabSheet1, "edDestination", {16, 91, 321, 21});
  bSource = MakeButton(TabSheet1, "bSource", QStringLiteral("..."), {343, 33, 34, 25});
  bDestination = MakeButton(TabSheet1, "bDestination", QStringLiteral("..."), {343, 89, 34, 25});
  ProgressBar1 = MakeProgressBar(TabSheet1, "ProgressBar1", {16, 236, 361, 17});
  RadioGroup1 = new gui::RadioGroup(TabSheet1);
  RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
  RadioGroup1->setTitle(QStringLiteral("Preference"));
  RadioGroup1->setGeometry(16, 128, 238, 89);
  edSize = MakeEdit(TabSheet1, "edSize", {133, 149, 57, 21});
  edSize->setMaxLength(3);
  edSize->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), edSize));
  cbSize = new QComboBox(TabSheet1);
  cbSize->setObjectName(QStringLiteral("cbSize"));
  cbSize->setGeometry(196, 149, 42, 21);
  cbSize->setEditable(true);
  cbSize->setInsertPolicy(QComboBox::NoInsert);
  cbSize->addItems({QStringLiteral("KB"), QStringLiteral("MB"), QStringLiteral("GB")});
  // Keys reach the box's editor through the box or directly.
  cbSize->installEventFilter(this);
  cbSize->lineEdit()->installEventFilter(this);
  seSize = new gui::SpinEdit(TabSheet1);
  seSize->setObjectName(QStringLiteral("seSize"));
  seSize->setGeometry(136, 184, 41, 22);
  seSize->SetMaxTypedLength(3);
  // The boxes lie over the group beside its items, so they must stay above it.
  edSize->raise();
  cbSize->raise();
  seSize->raise();
  Label1->setBuddy(edSource);
  Label2->setBuddy(edDestination);

  // Join tab.
  Label3 = MakeLabel(TabSheet2, "Label3", QStringLiteral("File to Join:"), 16, 16);
  Label4 = MakeLabel(TabSheet2, "Label4", QStringLiteral("Destination File:"), 16, 72);
  bJoin = MakeButton(TabSheet2, "bJoin", QStringLiteral("Join"), {302, 172, 75, 25});
  edSource2 = MakeEdit(TabSheet2, "edSource2", {16, 35, 321, 21});
  edSource2->setToolTip(QStringLiteral("C:\\SOMEFOLDER\\FILE.00001"));
  btnSource2 = MakeButton(TabSheet2, "btnSource2", QStringLiteral("..."), {343, 33, 34, 25});
  edDest2 = MakeEdit(TabSheet2, "edDest2", {16, 91, 321, 21});
  btnDest2 = MakeButton(TabSheet2, "btnDest2", QStringLiteral("..."), {343, 89, 34, 25});
  ProgressBar2 = MakeProgressBar(TabSheet2, "ProgressBar2", {16, 133, 361, 17});
  Label3->setBuddy(edSource2);
  Label4->setBuddy(edDest2);
  ChainTabOrder({bJoin, edSource2, btnSource2, edDest2, btnDest2, ProgressBar2});

  // MD5 Hash tab.
  Label5 = MakeLabel(TabSheet3, "Label5", QStringLiteral("First File to Hash:"), 16, 16);
  Label6 = MakeLabel(TabSheet3, "Label6", QStringLiteral("MD5 Hash:"), 16, 75);
  Label7 = MakeLabel(TabSheet3, "Label7", QStringLiteral("Second File to Hash:"), 16, 136);
  Label8 = MakeLabel(TabSheet3, "Label8", QStringLiteral("MD5 Hash:"), 16, 195);
  edHash = MakeEdit(TabSheet3, "edHash", {16, 35, 321, 21});
  edHash->setReadOnly(true);
  btnHash = MakeButton(TabSheet3, "btnHash", QStringLiteral("..."), {343, 33, 34, 25});
  lblHash = MakeEdit(TabSheet3, "lblHash", {16, 94, 321, 21});
  lblHash->setReadOnly(true);
  Button1 = MakeButton(TabSheet3, "Button1", QStringLiteral("Copy"), {343, 92, 34, 25});
  lblHash2 = MakeEdit(TabSheet3, "lblHash2", {16, 214, 321, 21});
  lblHash2->setReadOnly(true);
  Button3 = MakeButton(TabSheet3, "Button3", QStringLiteral("Copy"), {343, 212, 34, 25});
  btnHash2 = MakeButton(TabSheet3, "btnHash2", QStringLiteral("..."), {343, 153, 34, 25});
  edHash2 = MakeEdit(TabSheet3, "edHash2", {16, 155, 321, 21});
  edHash2->setReadOnly(true);
  Label5->setBuddy(edHash);
  Label6->setBuddy(lblHash);
  Label7->setBuddy(edHash2);
  Label8->setBuddy(lblHash2);
  // Sized for its texts, empty until both digests are there. It has no
  // accessible name of its own: a screen reader reads the result itself.
  lblDigestsMatch = MakeLabel(TabSheet3, "lblDigestsMatch", QStringLiteral("The digests differ."), 16, 244);
  lblDigestsMatch->setFixedWidth(321);
  lblDigestsMatch->clear();
  ChainTabOrder({edHash, btnHash, lblHash, Button1, lblHash2, Button3, btnHash2, edHash2});

  // About tab.
  Label9 = MakeLabel(TabSheet4, "Label9", QStringLiteral("Parvex 1.0"), 11, 16);
  Label14 = MakeLabel(TabSheet4, "Label14", QString::fromLatin1(kMakerWebPage), 11, 43);
  Label14->setCursor(Qt::PointingHandCursor);
  Label14->installEventFilter(this);
  // The first line wraps by design; it may grow to the tab's width so that a
  // font a little wider than the design's keeps it on one line.
  Label10 = new QLabel(kAboutLine1, TabSheet4);
  Label10->setObjectName(QStringLiteral("Label10"));
  Label10->setWordWrap(true);
  const int width10 = std::clamp(Label10->fontMetrics().horizontalAdvance(kAboutLine1), 368, kAboutWidth);
  Label10->setGeometry(11, 75, width10, Label10->heightForWidth(width10));
  Label11 = MakeLabel(TabSheet4, "Label11",
                      QStringLiteral("files bigger than 10 GB in file size, and it has a built-in fast MD5 hash tool."),
                      11, 94);
  Label12 = MakeLabel(TabSheet4, "Label12",
                      QStringLiteral("You can directly split/merge/hash your files directly from Windows Explorer,"),
                      11, 125);
  Label13 = MakeLabel(TabSheet4, "Label13",
                      QStringLiteral("just drag it from Windows Explorer and drop it on the main window."), 11, 144);

  PageControl1->setCurrentIndex(0);

  // A screen reader names each control by what it does; the captions "..."
  // and "Copy" say nothing of that.
  const std::pair<QWidget*, const char*> accessibleNames[] = {
      {edSource, "File to split"},
      {bSource, "Choose the file to split"},
      {edDestination, "Destination folder for the volumes"},
      {bDestination, "Choose the destination folder"},
      {edSize, "Volume size"},
      {cbSize, "Volume size unit"},
      {seSize, "Number of equal parts"},
      {ProgressBar1, "Split progress"},
      {edSource2, "First volume to join"},
      {btnSource2, "Choose the first volume to join"},
      {edDest2, "Joined file"},
      {btnDest2, "Choose the joined file"},
      {ProgressBar2, "Join progress"},
      {edHash, "First file to hash"},
      {btnHash, "Choose the first file to hash"},
      {lblHash, "First digest"},
      {Button1, "Copy the first digest"},
      {edHash2, "Second file to hash"},
      {btnHash2, "Choose the second file to hash"},
      {lblHash2, "Second digest"},
      {Button3, "Copy the second digest"},
      {Label14, "Open the maker's web page"},
  };
  for (const auto& [widget, name] : accessibleNames) widget->setAccessibleName(QString::fromLatin1(name));

  // A file dropped on a box is the window's drop, not text to type: the boxes
  // leave drops to the window.
  for (QLineEdit* edit : findChildren<QLineEdit*>()) edit->setAcceptDrops(false);

  // Each tab's button is its default button: Enter in its boxes starts the
  // job (eventFilter; cbSize is watched already).
  bSplit->setDefault(true);
  bJoin->setDefault(true);
  for (QWidget* box :
       std::initializer_list<QWidget*>{edSource, edDestination, edSize, seSize, bSplit, edSource2, edDest2, bJoin})
    box->installEventFilter(this);

  connect(bSplit, &QPushButton::clicked, this, &TformMain::bSplitClick);
  connect(bJoin, &QPushButton::clicked, this, &TformMain::bJoinClick);
  connect(bSource, &QPushButton::clicked, this, &TformMain::bSourceClick);
  connect(bDestination, &QPushButton::clicked, this, &TformMain::bDestinationClick);
  connect(btnSource2, &QPushButton::clicked, this, &TformMain::btnSource2Click);
  connect(btnDest2, &QPushButton::clicked, this, &TformMain::btnDest2Click);
  connect(btnHash, &QPushButton::clicked, this, &TformMain::btnHashClick);
  connect(Button1, &QPushButton::clicked, this, &TformMain::Button1Click);
  connect(Button3, &QPushButton::clicked, this, &TformMain::Button3Click);
  connect(btnHash2, &QPushButton::clicked, this, &TformMain::btnHash2Click);
  connect(lblHash, &QLineEdit::textChanged, this, &TformMain::ShowWhetherDigestsMatch);
  connect(lblHash2, &QLineEdit::textChanged, this, &TformMain::ShowWhetherDigestsMatch);
  // A path typed into a file box is hashed when confirmed with Enter, as a
  // drop would be. An edit clears the slot's digest at once: it is no longer
  // the digest of what the box names.
  for (const uint16_t slot : {1, 2}) {
    QLineEdit* box = HashFileBox(slot);
    connect(box, &QLineEdit::textEdited, this, [this, slot] { HashResultBox(slot)->clear(); });
    connect(box, &QLineEdit::returnPressed, this, [box, slot] {
      if (!box->text().isEmpty()) StartHash(box->text(), slot);
    });
  }
}

void TformMain::FormCreate()
{
  edSize->setText(QStringLiteral("100"));
  cbSize->setEditText(QStringLiteral("MB"));
  RadioGroup1->AddItem(QStringLiteral("Split Volume"));
  RadioGroup1->AddItem(QStringLiteral("Split Equal Parts"));
  seSize->SetText(QStringLiteral("2"));
  RadioGroup1->SetItemIndex(0);
  setAcceptDrops(true);
}

void TformMain::FormClose()
{
  setAcceptDrops(false);
  // Closing ends the program: a running split or join is cancelled so that
  // it removes its partial output, and the program waits for that.
  SplitRunning.Cancel();
  JoinRunning.Cancel();
  HashRunning.Cancel();
}

void TformMain::closeEvent(QCloseEvent* event)
{
  FormClose();
  event->accept();
}

void TformMain::cbSizeKeyPress(QChar& key)
{
  key = QChar(u'\0');
}

bool TformMain::eventFilter(QObject* watched, QEvent* event)
{
  // Enter in a box of the Split or Join tab, or on its button, is a click on
  // the tab's button while its job is idle. While the job runs that button
  // is Cancel, and Enter does nothing.
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    auto* widget = qobject_cast<QWidget*>(watched);
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && widget) {
      if (TabSheet1->isAncestorOf(widget)) {
        if (SplitRunning.Idle()) bSplit->click();
        return true;
      }
      if (TabSheet2->isAncestorOf(widget)) {
        if (JoinRunning.Idle()) bJoin->click();
        return true;
      }
    }
  }
  if ((watched == cbSize || watched == cbSize->lineEdit()) && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const bool navigation = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
    if (!navigation && !key->text().isEmpty()) {
      QChar typed = key->text().front();
      cbSizeKeyPress(typed);
      if (typed.isNull()) return true;
    }
  }
  if (watched == Label14 && event->type() == QEvent::MouseButtonRelease) {
    Label14Click();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TformMain::Label14Click()
{
  QDesktopServices::openUrl(QUrl(QString::fromLatin1(kMakerWebPage)));
}

void TformMain::bSplitClick()
{
  // While a split runs the button is its Cancel; while one winds down after
  // a cancel a click is no news.
  if (!SplitRunning.Idle()) {
    SplitRunning.Cancel();
    return;
  }
  const QString source = edSource->text();
  try {
    engine::CheckSource(gui::ToPath(source));
  } catch (const plat::FileError& e) {
    ShowInputError(e);
    return;
  }
  // The settings as they stand now: later changes to the controls have no
  // effect on the job.
  engine::SplitSettings settings;
  settings.equalParts = RadioGroup1->ItemIndex() != 0;
  settings.sizeNumber = edSize->text().toStdString();
  settings.unit = cbSize->currentText().toStdString();
  settings.partCount = seSize->Text().toStdString();
  SplitRunning.Start([&](std::function<bool()> cancelled) {
    TSplit::Create(source, edDestination->text(), settings, *this, std::move(cancelled));
  });
}

void TformMain::bJoinClick()
{
  if (!JoinRunning.Idle()) {
    JoinRunning.Cancel();
    return;
  }
  const QString source = edSource2->text();
  const QString dest = edDest2->text();
  try {
    engine::CheckJoinInput(gui::ToPath(source), gui::ToPath(dest));
  } catch (const plat::FileError& e) {
    ShowInputError(e);
    return;
  }
  JoinRunning.Start([&](std::function<bool()> cancelled) { TJoin::Create(source, dest, *this, std::move(cancelled)); });
}

void TformMain::bSourceClick()
{
  const QString name = QFileDialog::getOpenFileName(nullptr);
  if (name.isEmpty()) return;
  edSource->setText(name);
  edDestination->setText(gui::FolderPart(name));
}

void TformMain::bDestinationClick()
{
  const QString folder = QFileDialog::getExistingDirectory(nullptr);
  if (!folder.isEmpty()) edDestination->setText(folder);
}

namespace {

// A first volume proposes the file it was split from as the destination.
void ProposeJoinDestination(const QString& name, QLineEdit* destination)
{
  if (const auto dest = engine::ProposedJoinDestination(gui::ToPath(name))) destination->setText(gui::FromPath(*dest));
}

}  // namespace

void TformMain::btnSource2Click()
{
  const QString name = QFileDialog::getOpenFileName(nullptr, {}, {}, kJoinSourceFilters);
  if (name.isEmpty()) return;
  edSource2->setText(name);
  ProposeJoinDestination(name, edDest2);
}

void TformMain::btnDest2Click()
{
  const QString name = QFileDialog::getSaveFileName(nullptr);
  if (!name.isEmpty()) edDest2->setText(name);
}

void TformMain::btnHashClick()
{
  const QString name = QFileDialog::getOpenFileName(nullptr);
  if (name.isEmpty()) return;
  edHash->setText(name);
  StartHash(name, 1);
}

void TformMain::btnHash2Click()
{
  const QString name = QFileDialog::getOpenFileName(nullptr);
  if (name.isEmpty()) return;
  edHash2->setText(name);
  StartHash(name, 2);
}

namespace {

void CopyDigest(QLineEdit* box)
{
  if (!IsDigestText(box->text().toStdString())) return;
  box->selectAll();
  box->copy();
  gui::ShowMessage(gui::MessageKind::Information, QStringLiteral("Info"),
                    QStringLiteral("Hash has been copied to clipboard"));
}

}  // namespace

void TformMain::Button1Click()
{
  CopyDigest(lblHash);
}

void TformMain::Button3Click()
{
  CopyDigest(lblHash2);
}

void TformMain::dragEnterEvent(QDragEnterEvent* event)
{
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TformMain::dropEvent(QDropEvent* event)
{
  QStringList names;
  for (const QUrl& url : event->mimeData()->urls())
    names.append(url.isLocalFile() ? url.toLocalFile() : QString());
  WMDropFiles(names);
  event->acceptProposedAction();
}

void TformMain::WMDropFiles(const QStringList& names)
{
  // Exactly one local file or folder is taken, whole; anything else is
  // ignored without a message.
  if (names.size() != 1 || names.front().isEmpty()) return;
  const QString& name = names.front();
  switch (PageControl1->currentIndex()) {
  case 0:
    if (SplitRunning.Idle()) {
      edSource->setText(name);
      edDestination->setText(gui::FolderPart(name));
    }
    break;
  case 1:
    if (JoinRunning.Idle()) {
      edSource2->setText(name);
      ProposeJoinDestination(name, edDest2);
    }
    break;
  case 2:
    if (HashRunning.Idle()) {
      edHash->setText(name);
      StartHash(name, 1);
    }
    break;
  default:
    break;
  }
}

void TformMain::OpenFile(const QString& name)
{
  PageControl1->setCurrentIndex(engine::ProposedJoinDestination(gui::ToPath(name)) ? 1 : 0);
  WMDropFiles({name});
}

void StartHash(const QString& path, uint16_t mode)
{
  if (!formMain->HashRunning.Idle()) return;
  formMain->HashRunning.Start(
      [&](std::function<bool()> cancelled) { THash::Create(path, mode, *formMain, std::move(cancelled)); });
}

namespace {

// While a split or join runs its button is its Cancel and its file boxes
// are read-only.
void ShowJobRunning(bool running, QPushButton* button, const QString& idleCaption, QLineEdit* source,
                    QLineEdit* destination)
{
  button->setText(running ? QStringLiteral("Cancel") : idleCaption);
  source->setReadOnly(running);
  destination->setReadOnly(running);
}

}  // namespace

void TformMain::LockSplitControls()
{
  ShowJobRunning(true, bSplit, QStringLiteral("Split"), edSource, edDestination);
}

void TformMain::RestoreSplitControls()
{
  ShowJobRunning(false, bSplit, QStringLiteral("Split"), edSource, edDestination);
}

void TformMain::ResetSplitProgress()
{
  ProgressBar1->setValue(0);
}

void TformMain::UpdateSplitProgress(int percent)
{
  ProgressBar1->setValue(percent);
}

void TformMain::ShowSplitDone(const QString& note)
{
  const QString splitted = QStringLiteral("Cool! File has been splitted.");
  gui::ShowMessage(gui::MessageKind::Information, QStringLiteral("Info"),
                   note.isEmpty() ? splitted : splitted + QLatin1Char(' ') + note);
}

void TformMain::SplitEnded()
{
  SplitRunning.Ended();
}

void TformMain::LockJoinControls()
{
  ShowJobRunning(true, bJoin, QStringLiteral("Join"), edSource2, edDest2);
}

void TformMain::RestoreJoinControls()
{
  ShowJobRunning(false, bJoin, QStringLiteral("Join"), edSource2, edDest2);
}

void TformMain::UpdateJoinProgress(int percent)
{
  // The bar holds its range: a larger value shows as its maximum.
  ProgressBar2->setValue(std::clamp(percent, ProgressBar2->minimum(), ProgressBar2->maximum()));
}

void TformMain::FinishJoin(engine::Outcome outcome, const QString& note)
{
  // A join that ran to its end always shows a full bar and its message, even
  // when its last step already filled the bar; its file is on the disk by
  // now. A cancelled one resets the bar, unless the bar stands full.
  if (outcome == engine::Outcome::Done) {
    ProgressBar2->setValue(ProgressBar2->maximum());
    const QString joined = QStringLiteral("Cool! File has been joined.");
    gui::ShowMessage(gui::MessageKind::Information, QStringLiteral("Info"),
                     note.isEmpty() ? joined : joined + QLatin1Char(' ') + note);
  } else if (ProgressBar2->value() != ProgressBar2->maximum()) {
    ProgressBar2->setValue(0);
  }
}

void TformMain::JoinEnded()
{
  JoinRunning.Ended();
}

void TformMain::ShowWhetherDigestsMatch()
{
  const QString first = lblHash->text(), second = lblHash2->text();
  if (!IsDigestText(first.toStdString()) || !IsDigestText(second.toStdString()))
    lblDigestsMatch->clear();
  else
    lblDigestsMatch->setText(first == second ? QStringLiteral("The digests match.")
                                             : QStringLiteral("The digests differ."));
}

QLineEdit* TformMain::HashFileBox(uint16_t mode) const
{
  return mode == 1 ? edHash : edHash2;
}

QLineEdit* TformMain::HashResultBox(uint16_t mode) const
{
  return mode == 1 ? lblHash : lblHash2;
}

void TformMain::LockHashControls(uint16_t mode)
{
  btnHash->setEnabled(false);
  edHash->setReadOnly(true);
  btnHash2->setEnabled(false);
  edHash2->setReadOnly(true);
  HashResultBox(mode)->setText(QStringLiteral("Calculating hash.."));
}

void TformMain::ShowHash(uint16_t mode, const QString& digest)
{
  HashResultBox(mode)->setText(digest);
}

void TformMain::RestoreHashControls()
{
  btnHash->setEnabled(true);
  edHash->setReadOnly(false);
  btnHash2->setEnabled(true);
  edHash2->setReadOnly(false);
}

void TformMain::ShowHashFailure(uint16_t mode, const QString& failure)
{
  HashResultBox(mode)->clear();
  gui::ShowMessage(gui::MessageKind::Error, QStringLiteral("Error"), failure);
}

void TformMain::HashEnded()
{
  HashRunning.Ended();
}

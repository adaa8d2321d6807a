#include "window/MainWindow.h"

#include "engine/files/Volumes.h"
#include "window/AboutTab.h"
#include "window/HashTab.h"
#include "window/JoinTab.h"
#include "window/SplitTab.h"
#include "window/gui/NativePath.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QLineEdit>
#include <QMimeData>
#include <QScreen>
#include <QTabWidget>
#include <QUrl>

namespace {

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
         QFontMetrics(font).horizontalAdvance(ui::AboutTab::LongestLine()) > ui::AboutTab::kLineWidth)
    font.setPixelSize(font.pixelSize() - 1);
  return font;
}

}  // namespace

MainWindow::MainWindow(QWidget* parent)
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
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(QStringLiteral("PageControl1"));
  tabs_->setGeometry(8, 8, 401, 297);
  tabs_->setUsesScrollButtons(false);

  // Each tab adds itself to the tab widget, which owns it.
  splitTab_ = new ui::SplitTab(tabs_);
  joinTab_ = new ui::JoinTab(tabs_);
  new ui::HashTab(tabs_);
  new ui::AboutTab(tabs_);
  tabs_->setCurrentIndex(0);

  // A file dropped on a box is the window's drop, not text to type: the boxes
  // leave drops to the window.
  for (QLineEdit* edit : findChildren<QLineEdit*>()) edit->setAcceptDrops(false);
  setAcceptDrops(true);
}

MainWindow::~MainWindow() = default;

void MainWindow::closeEvent(QCloseEvent* event)
{
  setAcceptDrops(false);
  // Closing ends the program: a running split or join is cancelled so that
  // it removes its partial output, and the program waits for that.
  for (ui::JobTab* tab : findChildren<ui::JobTab*>()) tab->CancelJob();
  event->accept();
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
  if (auto* tab = qobject_cast<ui::JobTab*>(tabs_->currentWidget())) tab->TakeFile(name);
}

void MainWindow::OpenFile(const QString& name)
{
  tabs_->setCurrentWidget(engine::ProposedJoinDestination(gui::ToPath(name)) ? joinTab_ : splitTab_);
  DropFiles({name});
}

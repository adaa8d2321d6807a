/*
 * Builds a page of fixed labels, one of which acts as a link. The constructor joins the tab widget
 * first and then places the labels. The long first line is kept as one constant, so that
 * LongestLine returns the same translated text that the label shows.
 */
#include "window/AboutTab.h"

#include "window/Controls.h"

#include <QDesktopServices>
#include <QEvent>
#include <QLabel>
#include <QTabWidget>
#include <QUrl>

#include <algorithm>

using controls::MakeLabel;

namespace ui {

namespace {

const QString kWebPage = QStringLiteral(PARVEX_WEB_PAGE);
// Only marked for translation here; tr looks it up at run time, and the context must name this
// class for it to be found.
const char* const kAboutLine1 =
    QT_TRANSLATE_NOOP("ui::AboutTab", "Free file splitting software for Windows that can help you split and join large ");

}  // namespace

QString AboutTab::LongestLine()
{
  return tr(kAboutLine1);
}

AboutTab::AboutTab(QTabWidget* tabWidget)
{
  setObjectName(QStringLiteral("TabSheet4"));
  tabWidget->addTab(this, tr("About"));
  MakeLabel(this, "Label9", QStringLiteral("Parvex " PARVEX_SHORT_VERSION), 11, 16);
  webPageLabel = MakeLabel(this, "Label14", kWebPage, 11, 43);
  webPageLabel->setCursor(Qt::PointingHandCursor);
  webPageLabel->installEventFilter(this);
  webPageLabel->setAccessibleName(tr("Open the maker's web page"));
  // The first line wraps by design; it may grow to the tab's width so that a
  // font a little wider than the design's keeps it on one line.
  auto* aboutLine1Label = new QLabel(tr(kAboutLine1), this);
  aboutLine1Label->setObjectName(QStringLiteral("Label10"));
  aboutLine1Label->setWordWrap(true);
  // kLineWidth is 379, so a text 300 wide gets 368, one of 372 keeps 372, and one of 500 gets 379
  // and wraps.
  const int width10 =
      std::clamp(aboutLine1Label->fontMetrics().horizontalAdvance(aboutLine1Label->text()), 368, kLineWidth);
  aboutLine1Label->setGeometry(11, 75, width10, aboutLine1Label->heightForWidth(width10));
  MakeLabel(this, "Label11", tr("files bigger than 10 GB in file size, and it has a built-in fast MD5 hash tool."), 11,
            94);
  MakeLabel(this, "Label12", tr("You can directly split/merge/hash your files directly from Windows Explorer,"), 11,
            125);
  MakeLabel(this, "Label13", tr("just drag it from Windows Explorer and drop it on the main window."), 11, 144);
}

bool AboutTab::eventFilter(QObject* watched, QEvent* event)
{
  // QLabel has no clicked signal, so the filter acts on the release, whichever button it was.
  if (watched == webPageLabel && event->type() == QEvent::MouseButtonRelease) {
    QDesktopServices::openUrl(QUrl(kWebPage));
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace ui

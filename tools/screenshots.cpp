// Grabs each tab of the main window, as it stands at start, into PNG files,
// in the language of the locale (LANG).
#include "window/gui/Application.h"
#include "window/gui/Language.h"
#include "window/MainWindow.h"

#include <QDir>
#include <QPixmap>
#include <QTabWidget>

#include <cstdio>

int main(int argc, char** argv)
{
  gui::Application app(argc, argv);
  gui::UseUserLanguage();
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
  QDir().mkpath(folder);
  MainWindow window;
  window.show();
  const char* names[] = {"split", "join", "md5-hash", "about"};
  auto* tabs = window.findChild<QTabWidget*>();
  for (int i = 0; i < 4; ++i) {
    tabs->setCurrentIndex(i);
    QApplication::processEvents();
    const QString file = QDir(folder).filePath(QStringLiteral("tab-%1.png").arg(QString::fromLatin1(names[i])));
    if (!window.grab().save(file)) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
      return 1;
    }
  }
  return 0;
}

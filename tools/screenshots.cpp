// Grabs each tab of the main window, as it stands at start, into PNG files.
#include "window/gui/Application.h"
#include "window/MainWindow.h"

#include <QDir>
#include <QPixmap>
#include <QTabWidget>

#include <cstdio>

int main(int argc, char** argv)
{
  gui::Application app(argc, argv);
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
  QDir().mkpath(folder);
  formMain = new TformMain;
  formMain->show();
  const char* names[] = {"split", "join", "md5-hash", "about"};
  for (int i = 0; i < 4; ++i) {
    formMain->PageControl1->setCurrentIndex(i);
    QApplication::processEvents();
    const QString file = QDir(folder).filePath(QStringLiteral("tab-%1.png").arg(QString::fromLatin1(names[i])));
    if (!formMain->grab().save(file)) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
      return 1;
    }
  }
  delete formMain;
  return 0;
}

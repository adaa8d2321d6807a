#include "window/Program.h"

#include "window/gui/Application.h"
#include "window/gui/Language.h"
#include "window/gui/StopSignals.h"
#include "window/gui/WorkerThread.h"
#include "window/MainWindow.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <cstdlib>

int RunWindow(int argc, char** argv)
{
  gui::Application app(argc, argv);
  // The main window carries the task-bar button: on Linux every top-level
  // window does so by itself.
  app.SetTitle(QStringLiteral("Quorlin"));
  gui::UseUserLanguage();
  auto* window = new MainWindow;
  gui::CloseOnStopSignals(window);
  window->show();
  // "parvex FILE", as the desktop starts it to open a file.
  const QStringList args = QCoreApplication::arguments();
  if (args.size() == 2) window->OpenFile(QFileInfo(args[1]).absoluteFilePath());
  const int rc = app.exec();

  // Every running job is cancelled: a split or join removes its partial
  // output before the program ends.
  const bool allEnded = gui::WorkerThread::Shutdown(std::chrono::seconds(30));
  delete window;
  if (!allEnded) {
    std::fflush(nullptr);
    std::_Exit(rc);
  }
  return rc;
}

/*
 * Turns an exception that escapes an event handler into a modal error box, so that the event loop
 * goes on running.
 */
#include "window/gui/Application.h"

#include "window/gui/MessageBox.h"

#include <QCoreApplication>

#include <exception>

namespace gui {

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
  setApplicationVersion(QStringLiteral(PARVEX_VERSION));
}

bool Application::notify(QObject* receiver, QEvent* event)
{
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    ShowMessage(MessageKind::Error, title_, QString::fromUtf8(e.what()));
  } catch (...) {
    ShowMessage(MessageKind::Error, title_, QCoreApplication::translate("MainWindow", "An unexpected failure occurred."));
  }
  // Reached only after a caught exception: the event counts as not handled.
  return false;
}

}  // namespace gui

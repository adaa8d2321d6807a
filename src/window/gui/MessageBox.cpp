/*
 * Builds a parentless box on the stack and blocks in a nested event loop until it is dismissed.
 */
#include "window/gui/MessageBox.h"

#include <QMessageBox>

namespace gui {

void ShowMessage(MessageKind kind, const QString& caption, const QString& text)
{
  QMessageBox box(kind == MessageKind::Error ? QMessageBox::Critical : QMessageBox::Information, caption,
                  text, QMessageBox::Ok);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

}  // namespace gui

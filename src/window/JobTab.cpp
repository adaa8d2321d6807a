/*
 * Names a job's tab and appends it to the tab widget.
 */
#include "window/JobTab.h"

#include <QTabWidget>

namespace ui {

JobTab::JobTab(QTabWidget* tabWidget, const char* objectName, const QString& caption)
{
  setObjectName(QString::fromLatin1(objectName));
  tabWidget->addTab(this, caption);
}

}  // namespace ui

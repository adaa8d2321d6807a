#pragma once
// A tab that runs one job at a time and takes a file as a drop gives it.
#include "window/gui/JobState.h"

#include <QWidget>

class QTabWidget;

namespace ui {

class JobTab : public QWidget {
  Q_OBJECT
public:
  // Idle, running or cancelling.
  const gui::JobState& Job() const { return job_; }
  // Asks the running job to stop.
  void CancelJob() { job_.Cancel(); }
  // Takes a file as a drop gives it, unless the job runs.
  virtual void TakeFile(const QString& name) = 0;

protected:
  // Adds the tab to tabWidget as its next tab, before the tab makes its
  // controls, which take the window's font; until shown the tab keeps the
  // size of a widget made without a parent.
  JobTab(QTabWidget* tabWidget, const char* objectName, const QString& caption);

  gui::JobState job_;
};

}  // namespace ui

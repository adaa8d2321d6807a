#pragma once
// The main window: the four tabs, and what they share: files dropped or
// given at start, and closing while a job runs.
#include <QWidget>

class QDragEnterEvent;
class QDropEvent;
class QTabWidget;
namespace ui {
class JobTab;
}  // namespace ui

// Each tab holds its controls, shows its job and handles its clicks.
class MainWindow : public QWidget {
  Q_OBJECT
public:
  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  // Takes the names of one drop, as the local paths of its items.
  void DropFiles(const QStringList& names);
  // Takes a file given at start as a drop takes it, on the tab it belongs
  // to: a first volume on the Join tab, any other file on the Split tab.
  void OpenFile(const QString& name);

protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

private:
  QTabWidget* tabs_;
  // The tabs that a file given at start goes to.
  ui::JobTab* splitTab_;
  ui::JobTab* joinTab_;
};

#pragma once
// The application object: a title of its own, and an error box captioned
// with it for any failure that no handler on the window's thread caught.
#include <QApplication>

namespace gui {

class Application : public QApplication {
public:
  Application(int& argc, char** argv);

  const QString& Title() const { return title_; }
  void SetTitle(const QString& title) { title_ = title; }

  bool notify(QObject* receiver, QEvent* event) override;

private:
  QString title_;
};

}  // namespace gui

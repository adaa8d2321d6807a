/*
 * Gives the tabs their common widgets and message boxes. The Make functions return widgets that
 * their parent owns, already named and placed. The boxes go through ShowError or ShowInfo, which
 * supply the translated titles. SourceAccepted runs the engine's check before a job starts and
 * turns a refusal into such a box and a plain false.
 */
#include "window/Controls.h"

#include "engine/Job.h"
#include "window/gui/MessageBox.h"
#include "window/gui/NativePath.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

namespace controls {

namespace {

// The texts that more than one tab shows keep the window's context.
QString WindowText(const char* text)
{
  // The context must equal the one in the callers' QT_TRANSLATE_NOOP marks, or the lookup finds
  // nothing and the text stays as written.
  return QCoreApplication::translate("MainWindow", text);
}

}  // namespace

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int left, int top)
{
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->move(left, top);
  label->adjustSize();  // labels size themselves to their text
  return label;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, QRect geometry)
{
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setGeometry(geometry);
  return edit;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, QRect geometry)
{
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(geometry);
  return button;
}

QProgressBar* MakeProgressBar(QWidget* parent, const char* name, QRect geometry)
{
  auto* bar = new QProgressBar(parent);
  bar->setObjectName(QString::fromLatin1(name));
  bar->setGeometry(geometry);
  // The range matches whole per cents, so a job's percentage can be set as it is.
  bar->setRange(0, 100);
  bar->setValue(0);
  bar->setTextVisible(false);
  return bar;
}

void ChainTabOrder(std::initializer_list<QWidget*> widgets)
{
  // Links neighbouring pairs: a, b, c gives a to b, then b to c. A list of one or none sets
  // nothing.
  QWidget* previous = nullptr;
  for (QWidget* w : widgets) {
    if (previous) QWidget::setTabOrder(previous, w);
    previous = w;
  }
}

void ShowError(const QString& text)
{
  gui::ShowMessage(gui::MessageKind::Error, WindowText(QT_TRANSLATE_NOOP("MainWindow", "Error")), text);
}

// Chooses the wording by error code: a file in use has its own text, a non-regular file or an
// engine refusal shows the error's own message, and the rest get the missing-file text.
void ShowInputError(const plat::FileError& e)
{
  // The window tells a missing file and one in use in words of its own.
  if (e.Code() == plat::FileErrc::SharingViolation)
    ShowError(WindowText(QT_TRANSLATE_NOOP("MainWindow", "The file is in use and cannot be accessed.")));
  else if (e.Code() == plat::FileErrc::NotRegularFile || engine::IsRefusal(e))
    ShowError(QString::fromUtf8(e.what()));
  else
    ShowError(WindowText(QT_TRANSLATE_NOOP("MainWindow", "File is not exist. Please check again the filename")));
}

bool SourceAccepted(const QString& source)
{
  try {
    // Only a FileError becomes a box; another kind of exception passes on to the caller.
    engine::CheckSource(gui::ToPath(source));
    return true;
  } catch (const plat::FileError& e) {
    ShowInputError(e);
    return false;
  }
}

void ShowJobRunning(bool running, QPushButton* button, const QString& idleCaption, QLineEdit* source,
                    QLineEdit* destination)
{
  button->setText(running ? WindowText(QT_TRANSLATE_NOOP("MainWindow", "Cancel")) : idleCaption);
  source->setReadOnly(running);
  destination->setReadOnly(running);
}

void ShowInfo(const QString& text)
{
  gui::ShowMessage(gui::MessageKind::Information, WindowText(QT_TRANSLATE_NOOP("MainWindow", "Info")), text);
}

void ShowDone(const QString& done, const QString& note)
{
  // An empty note adds no trailing space.
  ShowInfo(note.isEmpty() ? done : done + QLatin1Char(' ') + note);
}

}  // namespace controls

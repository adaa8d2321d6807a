#pragma once
// What the tabs share: controls made alike, and the boxes that tell the user
// of a refused input, an error or a job's news.
#include "platform/Errors.h"

#include <QRect>
#include <QString>

#include <initializer_list>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QWidget;

namespace controls {

// A label sized to its text at (left, top).
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int left, int top);
QLineEdit* MakeEdit(QWidget* parent, const char* name, QRect geometry);
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, QRect geometry);
// A bar from 0 to 100 that starts empty and shows no text.
QProgressBar* MakeProgressBar(QWidget* parent, const char* name, QRect geometry);
// Tab goes from each widget to the next, in the order given.
void ChainTabOrder(std::initializer_list<QWidget*> widgets);

void ShowError(const QString& text);
// A refusal of a job's input before it starts, in an error box.
void ShowInputError(const plat::FileError& e);
// The checks of a job's source before it starts; false when they refuse it,
// which the user has been told.
bool SourceAccepted(const QString& source);
// While a split or join runs its button is its Cancel and its file boxes
// are read-only.
void ShowJobRunning(bool running, QPushButton* button, const QString& idleCaption, QLineEdit* source,
                    QLineEdit* destination);
void ShowInfo(const QString& text);
// The news of a job that ran to its end, with what it had to say beside it.
void ShowDone(const QString& done, const QString& note);

}  // namespace controls

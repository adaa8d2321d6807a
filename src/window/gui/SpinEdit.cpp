/*
 * Filters keys one at a time but accepts any text as a whole, so pasted text or text set by code
 * can hold other characters.
 */
#include "window/gui/SpinEdit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>

namespace gui {

namespace {

bool IsAllowedCharacter(QChar c)
{
  return c.isDigit() || c == u'+' || c == u'-' || c == QLocale().decimalPoint().front();
}

}  // namespace

SpinEdit::SpinEdit(QWidget* parent) : QAbstractSpinBox(parent)
{
  setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
}

QString SpinEdit::Text() const
{
  return lineEdit()->text();
}

void SpinEdit::SetText(const QString& text)
{
  lineEdit()->setText(text);
}

void SpinEdit::stepBy(int steps)
{
  // A text that is no number steps from 0.
  bool ok = false;
  const qlonglong value = Text().trimmed().toLongLong(&ok);
  // A text of 12.5 does not parse, so one step up gives 1.
  SetText(QString::number((ok ? value : 0) + steps));
}

QValidator::State SpinEdit::validate(QString&, int&) const
{
  // Never rejecting keeps the base class from correcting what was typed.
  return QValidator::Acceptable;
}

QAbstractSpinBox::StepEnabled SpinEdit::stepEnabled() const
{
  return StepUpEnabled | StepDownEnabled;
}

void SpinEdit::keyPressEvent(QKeyEvent* event)
{
  const QString typed = event->text();
  if (typed.size() == 1 && typed[0].isPrint()) {
    const bool roomLeft = maxTypedLength_ <= 0 ||
                          Text().size() - lineEdit()->selectedText().size() < maxTypedLength_;
    if (!IsAllowedCharacter(typed[0]) || !roomLeft) {
      QApplication::beep();
      event->accept();
      return;
    }
  }
  QAbstractSpinBox::keyPressEvent(event);
}

}  // namespace gui

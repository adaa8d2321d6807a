#pragma once
// A spin box whose text is free within a small set of characters: its arrows
// step the number in the text by one, without bounds, and what the user
// types stays as typed, even when it is no whole number. Readers of the
// text decide what to make of it.
#include <QAbstractSpinBox>

namespace gui {

class SpinEdit : public QAbstractSpinBox {
  Q_OBJECT
public:
  explicit SpinEdit(QWidget* parent = nullptr);

  QString Text() const;
  void SetText(const QString& text);
  // Most characters that typing may put into the box.
  void SetMaxTypedLength(int length) { maxTypedLength_ = length; }

  void stepBy(int steps) override;
  QValidator::State validate(QString& input, int& pos) const override;

protected:
  StepEnabled stepEnabled() const override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  int maxTypedLength_ = 0;
};

}  // namespace gui

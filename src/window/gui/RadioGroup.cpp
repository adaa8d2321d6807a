/*
 * Places its radio buttons by hand, without a Qt layout, again after each added item and each
 * resize. An item's place in the list doubles as its button id, through which the selection is
 * read and set.
 */
#include "window/gui/RadioGroup.h"

#include <QButtonGroup>
#include <QFontMetrics>
#include <QRadioButton>

namespace gui {

RadioGroup::RadioGroup(QWidget* parent) : QGroupBox(parent), buttons_(new QButtonGroup(this)) {}

void RadioGroup::AddItem(const QString& text)
{
  auto* item = new QRadioButton(text, this);
  buttons_->addButton(item, int(items_.size()));
  items_.append(item);
  item->show();
  LayOutItems();
}

int RadioGroup::ItemIndex() const
{
  return buttons_->checkedId();
}

void RadioGroup::SetItemIndex(int index)
{
  // An index without a button, such as -1, leaves the selection as it was.
  if (QAbstractButton* b = buttons_->button(index)) b->setChecked(true);
}

void RadioGroup::resizeEvent(QResizeEvent* event)
{
  QGroupBox::resizeEvent(event);
  LayOutItems();
}

void RadioGroup::LayOutItems()
{
  if (items_.isEmpty()) return;
  // Below the caption, each item gets an equal band and sits in its middle.
  const int top = fontMetrics().height();
  const int band = (height() - top - 2) / int(items_.size());
  for (int i = 0; i < items_.size(); ++i) {
    QRadioButton* item = items_[i];
    const QSize hint = item->sizeHint();
    item->setGeometry(8, top + i * band + (band - hint.height()) / 2, hint.width(), hint.height());
  }
}

}  // namespace gui

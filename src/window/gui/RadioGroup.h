#pragma once
// A titled group of radio buttons addressed by item index, its items spread
// evenly over the group's height.
#include <QGroupBox>
#include <QList>

class QButtonGroup;
class QRadioButton;

namespace gui {

class RadioGroup : public QGroupBox {
  Q_OBJECT
public:
  explicit RadioGroup(QWidget* parent = nullptr);

  void AddItem(const QString& text);
  int ItemCount() const { return int(items_.size()); }
  QRadioButton* Item(int index) const { return items_.at(index); }
  // -1 when no item is selected.
  int ItemIndex() const;
  void SetItemIndex(int index);

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  void LayOutItems();

  QButtonGroup* buttons_;
  QList<QRadioButton*> items_;
};

}  // namespace gui

// The main window as the user finds it: controls, initial values, typing
// rules, and the About tab's link.
#include "TestSupport.h"

#include "window/gui/RadioGroup.h"
#include "window/gui/SpinEdit.h"
#include "window/MainWindow.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTabWidget>
#include <QTest>

using WindowStart = WindowTest;

TEST_F(WindowStart, ShowsTheSplitTabWithItsInitialValues)
{
  EXPECT_EQ(w->windowTitle(), "Parvex");
  EXPECT_EQ(w->PageControl1->currentIndex(), 0);
  EXPECT_EQ(w->PageControl1->count(), 4);
  const char* tabs[] = {"Split", "Join", "MD5 Hash", "About"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(w->PageControl1->tabText(i), tabs[i]);
  EXPECT_EQ(w->edSize->text(), "100");
  EXPECT_EQ(w->cbSize->currentText(), "MB");
  EXPECT_EQ(w->RadioGroup1->title(), "Preference");
  ASSERT_EQ(w->RadioGroup1->ItemCount(), 2);
  EXPECT_EQ(w->RadioGroup1->Item(0)->text(), "Split Volume");
  EXPECT_EQ(w->RadioGroup1->Item(1)->text(), "Split Equal Parts");
  EXPECT_EQ(w->RadioGroup1->ItemIndex(), 0);
  EXPECT_EQ(w->seSize->Text(), "2");
  for (QLineEdit* e : {w->edSource, w->edDestination, w->edSource2, w->edDest2, w->edHash, w->lblHash,
                       w->lblHash2, w->edHash2})
    EXPECT_TRUE(e->text().isEmpty()) << qPrintable(e->objectName());
  for (QLineEdit* e : {w->edHash, w->lblHash, w->lblHash2, w->edHash2})
    EXPECT_TRUE(e->isReadOnly()) << qPrintable(e->objectName());
  for (QLineEdit* e : {w->edSource, w->edDestination, w->edSource2, w->edDest2, w->edSize})
    EXPECT_FALSE(e->isReadOnly()) << qPrintable(e->objectName());
  EXPECT_EQ(w->ProgressBar1->value(), 0);
  EXPECT_EQ(w->ProgressBar2->value(), 0);
  EXPECT_TRUE(w->SplitRunning.Idle());
  EXPECT_TRUE(w->JoinRunning.Idle());
  EXPECT_TRUE(w->HashRunning.Idle());
  EXPECT_EQ(w->edSource2->toolTip(), "C:\\SOMEFOLDER\\FILE.00001");
  EXPECT_TRUE(w->acceptDrops());
}

TEST_F(WindowStart, FixedWindowWithTheControlsInPlace)
{
  EXPECT_EQ(w->size(), QSize(417, 313));
  EXPECT_EQ(w->minimumSize(), w->maximumSize());
  EXPECT_FALSE(w->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(w->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_EQ(w->PageControl1->geometry(), QRect(8, 8, 401, 297));

  struct Place {
    QWidget* control;
    QRect geometry;
  };
  const Place places[] = {
      {w->bSplit, {272, 132, 105, 85}},   {w->edSource, {16, 35, 321, 21}},
      {w->edDestination, {16, 91, 321, 21}}, {w->bSource, {343, 33, 34, 25}},
      {w->bDestination, {343, 89, 34, 25}},  {w->ProgressBar1, {16, 236, 361, 17}},
      {w->RadioGroup1, {16, 128, 238, 89}},  {w->edSize, {133, 149, 57, 21}},
      {w->cbSize, {196, 149, 42, 21}},       {w->seSize, {136, 184, 41, 22}},
      {w->bJoin, {302, 172, 75, 25}},        {w->edSource2, {16, 35, 321, 21}},
      {w->btnSource2, {343, 33, 34, 25}},    {w->edDest2, {16, 91, 321, 21}},
      {w->btnDest2, {343, 89, 34, 25}},      {w->ProgressBar2, {16, 133, 361, 17}},
      {w->edHash, {16, 35, 321, 21}},        {w->btnHash, {343, 33, 34, 25}},
      {w->lblHash, {16, 94, 321, 21}},       {w->Button1, {343, 92, 34, 25}},
      {w->lblHash2, {16, 214, 321, 21}},     {w->Button3, {343, 212, 34, 25}},
      {w->btnHash2, {343, 153, 34, 25}},     {w->edHash2, {16, 155, 321, 21}},
  };
  for (const Place& p : places) EXPECT_EQ(p.control->geometry(), p.geometry) << qPrintable(p.control->objectName());

  // Each control is found by its name, and the tab order runs as listed.
  for (const char* name : {"bSplit", "edSource", "cbSize", "seSize", "Label14", "lblHash2", "TabSheet4"})
    EXPECT_NE(w->findChild<QWidget*>(name), nullptr) << name;
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w));
  const QList<QWidget*> splitOrder = {w->bSplit, w->edSource, w->edDestination, w->bSource, w->bDestination,
                                      w->ProgressBar1, w->RadioGroup1->Item(0), w->edSize, w->cbSize, w->seSize};
  w->bSplit->setFocus();
  for (QWidget* next : splitOrder.mid(1)) {
    if (next->focusPolicy() == Qt::NoFocus) continue;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), next)
        << qPrintable(QApplication::focusWidget()->objectName() + " instead of " + next->objectName());
  }
}

TEST_F(WindowStart, EveryControlTellsAScreenReaderWhatItDoes)
{
  // What a screen reader speaks: the accessible name, else the caption.
  QSet<QString> spoken;
  for (QWidget* control : w->findChildren<QWidget*>()) {
    if (!qobject_cast<QPushButton*>(control) && !qobject_cast<QLineEdit*>(control)) continue;
    if (qobject_cast<QLineEdit*>(control) && qobject_cast<QAbstractSpinBox*>(control->parentWidget())) continue;
    if (qobject_cast<QLineEdit*>(control) && qobject_cast<QComboBox*>(control->parentWidget())) continue;
    const auto* button = qobject_cast<QPushButton*>(control);
    const QString name = control->accessibleName().isEmpty() && button ? button->text() : control->accessibleName();
    EXPECT_FALSE(name.isEmpty()) << qPrintable(control->objectName());
    EXPECT_FALSE(spoken.contains(name)) << qPrintable(name);
    spoken.insert(name);
  }
  EXPECT_EQ(w->bSource->accessibleName(), "Choose the file to split");
  EXPECT_EQ(w->Button1->accessibleName(), "Copy the first digest");
  EXPECT_EQ(w->Button3->accessibleName(), "Copy the second digest");
}

TEST_F(WindowStart, NoCaptionIsClipped)
{
  for (int tab = 0; tab < 4; ++tab) {
    w->PageControl1->setCurrentIndex(tab);
    QWidget* page = w->PageControl1->widget(tab);
    for (QLabel* label : page->findChildren<QLabel*>()) {
      const QRect need = label->fontMetrics().boundingRect(QRect(0, 0, label->width(), 10000),
                                                           label->wordWrap() ? int(Qt::TextWordWrap) : 0,
                                                           label->text());
      EXPECT_LE(need.width(), label->width()) << qPrintable(label->objectName());
      EXPECT_LE(need.height(), label->height()) << qPrintable(label->objectName());
      EXPECT_TRUE(page->rect().contains(label->geometry())) << qPrintable(label->objectName());
    }
    const QList<QLabel*> labels = page->findChildren<QLabel*>();
    for (int i = 0; i < labels.size(); ++i)
      for (int j = i + 1; j < labels.size(); ++j)
        EXPECT_FALSE(labels[i]->geometry().intersects(labels[j]->geometry()))
            << qPrintable(labels[i]->objectName() + " overlaps " + labels[j]->objectName());
    for (QAbstractButton* b : page->findChildren<QAbstractButton*>()) {
      const int textWidth = b->fontMetrics().horizontalAdvance(b->text());
      EXPECT_LE(textWidth, b->width()) << qPrintable(b->objectName() + " " + b->text());
    }
  }
}

TEST_F(WindowStart, SizeUnitChangesOnlyFromItsList)
{
  QTest::keyClicks(w->cbSize, "GB1");
  QTest::keyClick(w->cbSize, Qt::Key_Backspace);
  EXPECT_EQ(w->cbSize->currentText(), "MB");

  for (const char* unit : {"GB", "KB"}) {
    w->cbSize->showPopup();
    QAbstractItemView* list = w->cbSize->view();
    ASSERT_TRUE(WaitUntil([list] { return list->isVisible(); }));
    const QModelIndex item = list->model()->index(w->cbSize->findText(unit), 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(item).center());
    EXPECT_EQ(w->cbSize->currentText(), unit);
  }
}

TEST_F(WindowStart, SizeNumberTakesAtMostThreeDigits)
{
  w->edSize->clear();
  QTest::keyClicks(w->edSize, "1a2-3 4");
  EXPECT_EQ(w->edSize->text(), "123");
  w->edSize->selectAll();
  QTest::keyClick(w->edSize, Qt::Key_Backspace);
  EXPECT_EQ(w->edSize->text(), "");
}

TEST_F(WindowStart, PartCountSpinsWithoutBoundsAndFiltersTyping)
{
  QTest::keyClick(w->seSize, Qt::Key_Up);
  EXPECT_EQ(w->seSize->Text(), "3");
  for (int i = 0; i < 4; ++i) QTest::keyClick(w->seSize, Qt::Key_Down);
  EXPECT_EQ(w->seSize->Text(), "-1");

  w->seSize->SetText("998");
  for (int i = 0; i < 3; ++i) QTest::keyClick(w->seSize, Qt::Key_Up);
  EXPECT_EQ(w->seSize->Text(), "1001");

  w->seSize->SetText("");
  w->seSize->setFocus();
  QTest::keyClicks(w->seSize, "1x.");
  EXPECT_EQ(w->seSize->Text(), "1.");
  QTest::keyClicks(w->seSize, "+-");  // the fourth character is refused
  EXPECT_EQ(w->seSize->Text(), "1.+");
  QTest::keyClick(w->seSize, Qt::Key_Backspace);
  EXPECT_EQ(w->seSize->Text(), "1.");
}

namespace {

class UrlCatcher : public QObject {
  Q_OBJECT
public slots:
  void open(const QUrl& url) { opened.append(url); }

public:
  QList<QUrl> opened;
};

}  // namespace

TEST_F(WindowStart, AboutTabOpensTheWebPage)
{
  w->PageControl1->setCurrentIndex(3);
  EXPECT_EQ(w->Label9->text(), "Parvex 1.0");
  EXPECT_EQ(w->Label14->text(), kMakerWebPage);
  EXPECT_EQ(w->Label14->cursor().shape(), Qt::PointingHandCursor);
  UrlCatcher catcher;
  QDesktopServices::setUrlHandler("https", &catcher, "open");
  QTest::mouseClick(w->Label14, Qt::LeftButton);
  QDesktopServices::unsetUrlHandler("https");
  ASSERT_EQ(catcher.opened.size(), 1);
  EXPECT_EQ(catcher.opened.front(), QUrl(kMakerWebPage));
}

#include "test_window.moc"

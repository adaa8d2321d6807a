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
#include <QSpinBox>
#include <QSet>
#include <QTabWidget>
#include <QTest>

using WindowStart = WindowTest;

TEST_F(WindowStart, ShowsTheSplitTabWithItsInitialValues)
{
  EXPECT_EQ(w->windowTitle(), "Parvex");
  EXPECT_EQ(w->tabs->currentIndex(), 0);
  EXPECT_EQ(w->tabs->count(), 4);
  const char* tabs[] = {"Split", "Join", "MD5 Hash", "About"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(w->tabs->tabText(i), tabs[i]);
  EXPECT_EQ(w->volumeSizeEdit->text(), "100");
  EXPECT_EQ(w->volumeUnitBox->currentText(), "MB");
  EXPECT_EQ(w->splitModeGroup->title(), "Preference");
  ASSERT_EQ(w->splitModeGroup->ItemCount(), 2);
  EXPECT_EQ(w->splitModeGroup->Item(0)->text(), "Split Volume");
  EXPECT_EQ(w->splitModeGroup->Item(1)->text(), "Split Equal Parts");
  EXPECT_EQ(w->splitModeGroup->ItemIndex(), 0);
  EXPECT_EQ(w->partCountEdit->Text(), "2");
  for (QLineEdit* e : {w->sourceEdit, w->destinationEdit, w->firstVolumeEdit, w->joinedEdit, w->file1Edit, w->digest1Box,
                       w->digest2Box, w->file2Edit})
    EXPECT_TRUE(e->text().isEmpty()) << qPrintable(e->objectName());
  for (QLineEdit* e : {w->file1Edit, w->digest1Box, w->digest2Box, w->file2Edit})
    EXPECT_TRUE(e->isReadOnly()) << qPrintable(e->objectName());
  for (QLineEdit* e : {w->sourceEdit, w->destinationEdit, w->firstVolumeEdit, w->joinedEdit, w->volumeSizeEdit})
    EXPECT_FALSE(e->isReadOnly()) << qPrintable(e->objectName());
  EXPECT_EQ(w->splitProgressBar->value(), 0);
  EXPECT_EQ(w->joinProgressBar->value(), 0);
  EXPECT_TRUE(w->splitJob.Idle());
  EXPECT_TRUE(w->joinJob.Idle());
  EXPECT_TRUE(w->hashJob.Idle());
  EXPECT_EQ(w->firstVolumeEdit->toolTip(), "C:\\SOMEFOLDER\\FILE.00001");
  EXPECT_TRUE(w->acceptDrops());
}

TEST_F(WindowStart, FixedWindowWithTheControlsInPlace)
{
  EXPECT_EQ(w->size(), QSize(417, 313));
  EXPECT_EQ(w->minimumSize(), w->maximumSize());
  EXPECT_FALSE(w->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(w->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_EQ(w->tabs->geometry(), QRect(8, 8, 401, 297));

  struct Place {
    QWidget* control;
    QRect geometry;
  };
  const Place places[] = {
      {w->splitButton, {272, 132, 105, 85}},   {w->sourceEdit, {16, 35, 321, 21}},
      {w->destinationEdit, {16, 91, 321, 21}}, {w->chooseSourceButton, {343, 33, 34, 25}},
      {w->chooseDestinationButton, {343, 89, 34, 25}},  {w->splitProgressBar, {16, 236, 361, 17}},
      {w->splitModeGroup, {16, 128, 238, 89}},  {w->volumeSizeEdit, {133, 149, 57, 21}},
      {w->volumeUnitBox, {196, 149, 42, 21}},       {w->partCountEdit, {136, 184, 41, 22}},
      {w->joinButton, {302, 172, 75, 25}},        {w->firstVolumeEdit, {16, 35, 321, 21}},
      {w->chooseFirstVolumeButton, {343, 33, 34, 25}},    {w->joinedEdit, {16, 91, 321, 21}},
      {w->chooseJoinedButton, {343, 89, 34, 25}},      {w->joinProgressBar, {16, 133, 361, 17}},
      {w->file1Edit, {16, 35, 321, 21}},        {w->chooseFile1Button, {343, 33, 34, 25}},
      {w->digest1Box, {16, 94, 321, 21}},       {w->copyDigest1Button, {343, 92, 34, 25}},
      {w->digest2Box, {16, 214, 321, 21}},     {w->copyDigest2Button, {343, 212, 34, 25}},
      {w->chooseFile2Button, {343, 153, 34, 25}},     {w->file2Edit, {16, 155, 321, 21}},
  };
  for (const Place& p : places) EXPECT_EQ(p.control->geometry(), p.geometry) << qPrintable(p.control->objectName());

  // Each control is found by its name, and the tab order runs as listed.
  for (const char* name : {"bSplit", "edSource", "cbSize", "seSize", "Label14", "lblHash2", "TabSheet4"})
    EXPECT_NE(w->findChild<QWidget*>(name), nullptr) << name;
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w));
  // The controls that recovery brought come last in their tabs.
  const QList<QWidget*> splitOrder = {w->splitButton, w->sourceEdit, w->destinationEdit, w->chooseSourceButton, w->chooseDestinationButton,
                                      w->splitProgressBar, w->splitModeGroup->Item(0), w->volumeSizeEdit, w->volumeUnitBox, w->partCountEdit,
                                      w->recoveryEdit};
  const QList<QWidget*> joinOrder = {w->joinButton, w->firstVolumeEdit, w->chooseFirstVolumeButton, w->joinedEdit,
                                     w->chooseJoinedButton, w->joinProgressBar, w->checkButton, w->repairButton};
  for (const QList<QWidget*>& order : {splitOrder, joinOrder}) {
    w->tabs->setCurrentWidget(order.front()->parentWidget());
    order.front()->setFocus();
    for (QWidget* next : order.mid(1)) {
      if (next->focusPolicy() == Qt::NoFocus) continue;
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      EXPECT_EQ(QApplication::focusWidget(), next)
          << qPrintable(QApplication::focusWidget()->objectName() + " instead of " + next->objectName());
    }
  }
}

// The recovery controls take free space in their tabs: inside the tab, over
// no other control.
TEST_F(WindowStart, RecoveryControlsLieInTheFreeSpace)
{
  const QList<QWidget*> added = {w->recoveryLabel, w->recoveryEdit, w->checkButton, w->repairButton, w->checkAnswerLabel};
  const std::pair<const char*, QWidget*> names[] = {{"seRecovery", w->recoveryEdit},
                                                    {"bCheck", w->checkButton},
                                                    {"bRepair", w->repairButton},
                                                    {"lblCheck", w->checkAnswerLabel}};
  for (const auto& [name, control] : names) EXPECT_EQ(w->findChild<QWidget*>(name), control) << name;
  for (QWidget* control : added) {
    QWidget* page = control->parentWidget();
    EXPECT_TRUE(page->rect().contains(control->geometry())) << qPrintable(control->objectName());
    for (QWidget* other : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (other != control && other->isVisibleTo(page)) {
        EXPECT_FALSE(control->geometry().intersects(other->geometry()))
            << qPrintable(control->objectName() + " over " + other->objectName());
      }
  }
  EXPECT_EQ(w->checkButton->text(), "Check");
  EXPECT_EQ(w->repairButton->text(), "Repair");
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
  EXPECT_EQ(w->chooseSourceButton->accessibleName(), "Choose the file to split");
  EXPECT_EQ(w->copyDigest1Button->accessibleName(), "Copy the first digest");
  EXPECT_EQ(w->copyDigest2Button->accessibleName(), "Copy the second digest");
}

TEST_F(WindowStart, NoCaptionIsClipped)
{
  for (int tab = 0; tab < 4; ++tab) {
    w->tabs->setCurrentIndex(tab);
    QWidget* page = w->tabs->widget(tab);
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
  // Where the unit is chosen, its size is told.
  EXPECT_EQ(w->volumeUnitBox->toolTip(), "MB = 1,048,576 bytes");
  EXPECT_EQ(w->volumeUnitBox->accessibleDescription(), "MB = 1,048,576 bytes");
  QTest::keyClicks(w->volumeUnitBox, "GB1");
  QTest::keyClick(w->volumeUnitBox, Qt::Key_Backspace);
  EXPECT_EQ(w->volumeUnitBox->currentText(), "MB");

  for (const char* unit : {"GB", "KB"}) {
    w->volumeUnitBox->showPopup();
    QAbstractItemView* list = w->volumeUnitBox->view();
    ASSERT_TRUE(WaitUntil([list] { return list->isVisible(); }));
    const QModelIndex item = list->model()->index(w->volumeUnitBox->findText(unit), 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(item).center());
    EXPECT_EQ(w->volumeUnitBox->currentText(), unit);
    EXPECT_EQ(w->volumeUnitBox->toolTip(),
              unit == QStringLiteral("KB") ? "KB = 1,024 bytes" : "GB = 1,073,741,824 bytes");
  }
}

TEST_F(WindowStart, SizeNumberTakesAtMostThreeDigits)
{
  w->volumeSizeEdit->clear();
  QTest::keyClicks(w->volumeSizeEdit, "1a2-3 4");
  EXPECT_EQ(w->volumeSizeEdit->text(), "123");
  w->volumeSizeEdit->selectAll();
  QTest::keyClick(w->volumeSizeEdit, Qt::Key_Backspace);
  EXPECT_EQ(w->volumeSizeEdit->text(), "");
}

TEST_F(WindowStart, PartCountSpinsWithoutBoundsAndFiltersTyping)
{
  QTest::keyClick(w->partCountEdit, Qt::Key_Up);
  EXPECT_EQ(w->partCountEdit->Text(), "3");
  for (int i = 0; i < 4; ++i) QTest::keyClick(w->partCountEdit, Qt::Key_Down);
  EXPECT_EQ(w->partCountEdit->Text(), "-1");

  w->partCountEdit->SetText("998");
  for (int i = 0; i < 3; ++i) QTest::keyClick(w->partCountEdit, Qt::Key_Up);
  EXPECT_EQ(w->partCountEdit->Text(), "1001");

  w->partCountEdit->SetText("");
  w->partCountEdit->setFocus();
  QTest::keyClicks(w->partCountEdit, "1x.");
  EXPECT_EQ(w->partCountEdit->Text(), "1.");
  QTest::keyClicks(w->partCountEdit, "+-");  // the fourth character is refused
  EXPECT_EQ(w->partCountEdit->Text(), "1.+");
  QTest::keyClick(w->partCountEdit, Qt::Key_Backspace);
  EXPECT_EQ(w->partCountEdit->Text(), "1.");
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
  w->tabs->setCurrentIndex(3);
  EXPECT_EQ(w->versionLabel->text(), "Parvex 1.0");
  EXPECT_EQ(w->webPageLabel->text(), QStringLiteral("https://parvex.example.org/"));
  EXPECT_EQ(w->webPageLabel->cursor().shape(), Qt::PointingHandCursor);
  UrlCatcher catcher;
  QDesktopServices::setUrlHandler("https", &catcher, "open");
  QTest::mouseClick(w->webPageLabel, Qt::LeftButton);
  QDesktopServices::unsetUrlHandler("https");
  ASSERT_EQ(catcher.opened.size(), 1);
  EXPECT_EQ(catcher.opened.front(), QUrl(QStringLiteral("https://parvex.example.org/")));
}

#include "test_window.moc"

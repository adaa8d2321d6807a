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

// Checks the main window through its real widgets, which are looked up by type and object name,
// against literal captions, rectangles and texts. The WindowTest fixture supplies the window w.
// The first tests mainly read state and layout, while the later ones send keys and clicks and read
// the same widgets again. The About test puts a small QObject in place of the desktop's https
// handler; that class is declared in a .cpp file with Q_OBJECT, so the moc output is included at
// the end.
TEST_F(WindowStart, ShowsTheSplitTabWithItsInitialValues)
{
  EXPECT_EQ(w->windowTitle(), "Parvex");
  EXPECT_EQ(Find<QTabWidget>(w, "PageControl1")->currentIndex(), 0);
  EXPECT_EQ(Find<QTabWidget>(w, "PageControl1")->count(), 4);
  const char* tabs[] = {"Split", "Join", "MD5 Hash", "About"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Find<QTabWidget>(w, "PageControl1")->tabText(i), tabs[i]);
  EXPECT_EQ(Find<QLineEdit>(w, "edSize")->text(), "100");
  EXPECT_EQ(Find<QComboBox>(w, "cbSize")->currentText(), "MB");
  EXPECT_EQ(Find<gui::RadioGroup>(w, "RadioGroup1")->title(), "Preference");
  // Stops the test here if the count is wrong, because the next lines dereference Item(0) and
  // Item(1).
  ASSERT_EQ(Find<gui::RadioGroup>(w, "RadioGroup1")->ItemCount(), 2);
  EXPECT_EQ(Find<gui::RadioGroup>(w, "RadioGroup1")->Item(0)->text(), "Split Volume");
  EXPECT_EQ(Find<gui::RadioGroup>(w, "RadioGroup1")->Item(1)->text(), "Split Equal Parts");
  EXPECT_EQ(Find<gui::RadioGroup>(w, "RadioGroup1")->ItemIndex(), 0);
  EXPECT_EQ(Find<gui::SpinEdit>(w, "seSize")->Text(), "2");
  for (QLineEdit* e : {Find<QLineEdit>(w, "edSource"), Find<QLineEdit>(w, "edDestination"),
                       Find<QLineEdit>(w, "edSource2"), Find<QLineEdit>(w, "edDest2"), Find<QLineEdit>(w, "edHash"),
                       Find<QLineEdit>(w, "lblHash"), Find<QLineEdit>(w, "lblHash2"), Find<QLineEdit>(w, "edHash2")})
    EXPECT_TRUE(e->text().isEmpty()) << qPrintable(e->objectName());
  for (QLineEdit* e : {Find<QLineEdit>(w, "edHash"), Find<QLineEdit>(w, "lblHash"), Find<QLineEdit>(w, "lblHash2"),
                       Find<QLineEdit>(w, "edHash2")})
    EXPECT_TRUE(e->isReadOnly()) << qPrintable(e->objectName());
  // The fields the user may type in. edSize is here but not in the list of empty fields, since it
  // starts with "100".
  for (QLineEdit* e : {Find<QLineEdit>(w, "edSource"), Find<QLineEdit>(w, "edDestination"),
                       Find<QLineEdit>(w, "edSource2"), Find<QLineEdit>(w, "edDest2"), Find<QLineEdit>(w, "edSize")})
    EXPECT_FALSE(e->isReadOnly()) << qPrintable(e->objectName());
  EXPECT_EQ(Find<QProgressBar>(w, "ProgressBar1")->value(), 0);
  EXPECT_EQ(Find<QProgressBar>(w, "ProgressBar2")->value(), 0);
  EXPECT_TRUE(Find<ui::JobTab>(w, "TabSheet1")->Job().Idle());
  EXPECT_TRUE(Find<ui::JobTab>(w, "TabSheet2")->Job().Idle());
  EXPECT_TRUE(Find<ui::JobTab>(w, "TabSheet3")->Job().Idle());
  EXPECT_EQ(Find<QLineEdit>(w, "edSource2")->toolTip(), "C:\\SOMEFOLDER\\FILE.00001");
  EXPECT_TRUE(w->acceptDrops());
}

TEST_F(WindowStart, FixedWindowWithTheControlsInPlace)
{
  EXPECT_EQ(w->size(), QSize(417, 313));
  // Equal minimum and maximum sizes are what keep the user from resizing; the size check above
  // would also pass for a resizable window.
  EXPECT_EQ(w->minimumSize(), w->maximumSize());
  EXPECT_FALSE(w->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(w->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_EQ(Find<QTabWidget>(w, "PageControl1")->geometry(), QRect(8, 8, 401, 297));

  // A widget's geometry is relative to its parent, so controls on different tabs, such as edSource
  // and edSource2, can have the same rectangle.
  struct Place {
    QWidget* control;
    QRect geometry;
  };
  const Place places[] = {
      {Find<QPushButton>(w, "bSplit"), {272, 132, 105, 85}},
      {Find<QLineEdit>(w, "edSource"), {16, 35, 321, 21}},
      {Find<QLineEdit>(w, "edDestination"), {16, 91, 321, 21}},
      {Find<QPushButton>(w, "bSource"), {343, 33, 34, 25}},
      {Find<QPushButton>(w, "bDestination"), {343, 89, 34, 25}},
      {Find<QProgressBar>(w, "ProgressBar1"), {16, 236, 361, 17}},
      {Find<gui::RadioGroup>(w, "RadioGroup1"), {16, 128, 238, 89}},
      {Find<QLineEdit>(w, "edSize"), {133, 149, 57, 21}},
      {Find<QComboBox>(w, "cbSize"), {196, 149, 42, 21}},
      {Find<gui::SpinEdit>(w, "seSize"), {136, 184, 41, 22}},
      {Find<QPushButton>(w, "bJoin"), {302, 172, 75, 25}},
      {Find<QLineEdit>(w, "edSource2"), {16, 35, 321, 21}},
      {Find<QPushButton>(w, "btnSource2"), {343, 33, 34, 25}},
      {Find<QLineEdit>(w, "edDest2"), {16, 91, 321, 21}},
      {Find<QPushButton>(w, "btnDest2"), {343, 89, 34, 25}},
      {Find<QProgressBar>(w, "ProgressBar2"), {16, 133, 361, 17}},
      {Find<QLineEdit>(w, "edHash"), {16, 35, 321, 21}},
      {Find<QPushButton>(w, "btnHash"), {343, 33, 34, 25}},
      {Find<QLineEdit>(w, "lblHash"), {16, 94, 321, 21}},
      {Find<QPushButton>(w, "Button1"), {343, 92, 34, 25}},
      {Find<QLineEdit>(w, "lblHash2"), {16, 214, 321, 21}},
      {Find<QPushButton>(w, "Button3"), {343, 212, 34, 25}},
      {Find<QPushButton>(w, "btnHash2"), {343, 153, 34, 25}},
      {Find<QLineEdit>(w, "edHash2"), {16, 155, 321, 21}},
  };
  for (const Place& p : places) EXPECT_EQ(p.control->geometry(), p.geometry) << qPrintable(p.control->objectName());

  // Each control is found by its name, and the tab order runs as listed.
  for (const char* name : {"bSplit", "edSource", "cbSize", "seSize", "Label14", "lblHash2", "TabSheet4"})
    EXPECT_NE(w->findChild<QWidget*>(name), nullptr) << name;
  // Without an active window QApplication::focusWidget() is null, and the key clicks below need a
  // widget to go to, hence the ASSERT on the next line.
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w));
  // The controls that recovery brought come last in their tabs.
  const QList<QWidget*> splitOrder = {Find<QPushButton>(w, "bSplit"),
                                      Find<QLineEdit>(w, "edSource"),
                                      Find<QLineEdit>(w, "edDestination"),
                                      Find<QPushButton>(w, "bSource"),
                                      Find<QPushButton>(w, "bDestination"),
                                      Find<QProgressBar>(w, "ProgressBar1"),
                                      Find<gui::RadioGroup>(w, "RadioGroup1")->Item(0),
                                      Find<QLineEdit>(w, "edSize"),
                                      Find<QComboBox>(w, "cbSize"),
                                      Find<gui::SpinEdit>(w, "seSize"),
                                      Find<QSpinBox>(w, "seRecovery")};
  const QList<QWidget*> joinOrder = {Find<QPushButton>(w, "bJoin"),      Find<QLineEdit>(w, "edSource2"),
                                     Find<QPushButton>(w, "btnSource2"), Find<QLineEdit>(w, "edDest2"),
                                     Find<QPushButton>(w, "btnDest2"),   Find<QProgressBar>(w, "ProgressBar2"),
                                     Find<QPushButton>(w, "bCheck"),     Find<QPushButton>(w, "bRepair")};
  // In the split order, Item(0) stands for the whole radio group: it is the button chosen at the
  // start, and Tab stops there rather than at each button.
  for (const QList<QWidget*>& order : {splitOrder, joinOrder}) {
    // A widget on a hidden page can't take the focus, so the page that holds the first control has
    // to be current before setFocus().
    Find<QTabWidget>(w, "PageControl1")->setCurrentWidget(order.front()->parentWidget());
    order.front()->setFocus();
    for (QWidget* next : order.mid(1)) {
      // Tab passes over controls without a focus policy, as a QProgressBar is by default. After
      // bDestination, ProgressBar1 is then skipped and the next Tab must reach the radio button.
      if (next->focusPolicy() == Qt::NoFocus) continue;
      // The key goes to whatever has the focus now, not to the expected predecessor, so one
      // control out of order can make the following expectations fail too.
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
  const QList<QWidget*> added = {Find<QLabel>(w, "lblRecovery"), Find<QSpinBox>(w, "seRecovery"),
                                 Find<QPushButton>(w, "bCheck"), Find<QPushButton>(w, "bRepair"),
                                 Find<QLabel>(w, "lblCheck")};
  const std::pair<const char*, QWidget*> names[] = {{"seRecovery", Find<QSpinBox>(w, "seRecovery")},
                                                    {"bCheck", Find<QPushButton>(w, "bCheck")},
                                                    {"bRepair", Find<QPushButton>(w, "bRepair")},
                                                    {"lblCheck", Find<QLabel>(w, "lblCheck")}};
  // The search by name alone must give the same object as the typed lookup, so another widget
  // found first under that name would fail here.
  for (const auto& [name, control] : names) EXPECT_EQ(w->findChild<QWidget*>(name), control) << name;
  for (QWidget* control : added) {
    QWidget* page = control->parentWidget();
    EXPECT_TRUE(page->rect().contains(control->geometry())) << qPrintable(control->objectName());
    // Only direct children share the page's coordinates. isVisibleTo(page) ignores whether the
    // page itself is shown, so the controls of a tab that isn't current are still compared.
    for (QWidget* other : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (other != control && other->isVisibleTo(page)) {
        // Rectangles that merely touch pass: one with x 0 and width 10 covers 0 to 9 and doesn't
        // intersect one that starts at 10.
        EXPECT_FALSE(control->geometry().intersects(other->geometry()))
            << qPrintable(control->objectName() + " over " + other->objectName());
      }
  }
  EXPECT_EQ(Find<QPushButton>(w, "bCheck")->text(), "Check");
  EXPECT_EQ(Find<QPushButton>(w, "bRepair")->text(), "Repair");
}

TEST_F(WindowStart, EveryControlTellsAScreenReaderWhatItDoes)
{
  // What a screen reader speaks: the accessible name, else the caption.
  QSet<QString> spoken;
  for (QWidget* control : w->findChildren<QWidget*>()) {
    if (!qobject_cast<QPushButton*>(control) && !qobject_cast<QLineEdit*>(control)) continue;
    // The line edit inside a spin box is an inner part of it and has no name of its own to check;
    // the same goes for a combo box on the next line.
    if (qobject_cast<QLineEdit*>(control) && qobject_cast<QAbstractSpinBox*>(control->parentWidget())) continue;
    if (qobject_cast<QLineEdit*>(control) && qobject_cast<QComboBox*>(control->parentWidget())) continue;
    const auto* button = qobject_cast<QPushButton*>(control);
    // The caption stands in only for a button. A line edit without an accessible name gives an
    // empty string and fails the next check.
    const QString name = control->accessibleName().isEmpty() && button ? button->text() : control->accessibleName();
    EXPECT_FALSE(name.isEmpty()) << qPrintable(control->objectName());
    // The set spans all tabs, because findChildren() searches the whole window. Two buttons with
    // the same spoken name fail even when they are never seen together.
    EXPECT_FALSE(spoken.contains(name)) << qPrintable(name);
    spoken.insert(name);
  }
  EXPECT_EQ(Find<QPushButton>(w, "bSource")->accessibleName(), "Choose the file to split");
  EXPECT_EQ(Find<QPushButton>(w, "Button1")->accessibleName(), "Copy the first digest");
  EXPECT_EQ(Find<QPushButton>(w, "Button3")->accessibleName(), "Copy the second digest");
}

TEST_F(WindowStart, NoCaptionIsClipped)
{
  for (int tab = 0; tab < 4; ++tab) {
    // Makes the page current first, so that its labels and buttons are measured as they are when
    // shown.
    Find<QTabWidget>(w, "PageControl1")->setCurrentIndex(tab);
    QWidget* page = Find<QTabWidget>(w, "PageControl1")->widget(tab);
    for (QLabel* label : page->findChildren<QLabel*>()) {
      // Measures the text at the label's own width with ample height, so wrapped text reports the
      // height it really needs. Text that doesn't wrap shows its excess in the width instead.
      const QRect need = label->fontMetrics().boundingRect(QRect(0, 0, label->width(), 10000),
                                                           label->wordWrap() ? int(Qt::TextWordWrap) : 0,
                                                           label->text());
      EXPECT_LE(need.width(), label->width()) << qPrintable(label->objectName());
      EXPECT_LE(need.height(), label->height()) << qPrintable(label->objectName());
      EXPECT_TRUE(page->rect().contains(label->geometry())) << qPrintable(label->objectName());
    }
    const QList<QLabel*> labels = page->findChildren<QLabel*>();
    // Starting j at i + 1 compares each pair once and never a label with itself.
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
  EXPECT_EQ(Find<QComboBox>(w, "cbSize")->toolTip(), "MB = 1,048,576 bytes");
  EXPECT_EQ(Find<QComboBox>(w, "cbSize")->accessibleDescription(), "MB = 1,048,576 bytes");
  // A plain QComboBox jumps to the entry that matches a typed letter, so "G" would select GB. Here
  // neither typing nor Backspace may move it from MB.
  QTest::keyClicks(Find<QComboBox>(w, "cbSize"), "GB1");
  QTest::keyClick(Find<QComboBox>(w, "cbSize"), Qt::Key_Backspace);
  EXPECT_EQ(Find<QComboBox>(w, "cbSize")->currentText(), "MB");

  // The order makes each click a real change, from MB to GB and then to KB, so a click without
  // effect can't pass.
  for (const char* unit : {"GB", "KB"}) {
    Find<QComboBox>(w, "cbSize")->showPopup();
    QAbstractItemView* list = Find<QComboBox>(w, "cbSize")->view();
    ASSERT_TRUE(WaitUntil([list] { return list->isVisible(); }));
    const QModelIndex item = list->model()->index(Find<QComboBox>(w, "cbSize")->findText(unit), 0);
    // Item views take mouse events on their viewport, and visualRect() is in viewport coordinates,
    // so the click must go there and not to the view.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(item).center());
    EXPECT_EQ(Find<QComboBox>(w, "cbSize")->currentText(), unit);
    // Comparing with a QString compares the text; two char pointers would compare only addresses.
    EXPECT_EQ(Find<QComboBox>(w, "cbSize")->toolTip(),
              unit == QStringLiteral("KB") ? "KB = 1,024 bytes" : "GB = 1,073,741,824 bytes");
  }
}

TEST_F(WindowStart, SizeNumberTakesAtMostThreeDigits)
{
  Find<QLineEdit>(w, "edSize")->clear();
  // The letter, the minus and the space are dropped, leaving 1, 2, 3 and 4; the 4 is then refused
  // because three digits are already there.
  QTest::keyClicks(Find<QLineEdit>(w, "edSize"), "1a2-3 4");
  EXPECT_EQ(Find<QLineEdit>(w, "edSize")->text(), "123");
  Find<QLineEdit>(w, "edSize")->selectAll();
  // The key filter must let Backspace through, and the field may be left empty.
  QTest::keyClick(Find<QLineEdit>(w, "edSize"), Qt::Key_Backspace);
  EXPECT_EQ(Find<QLineEdit>(w, "edSize")->text(), "");
}

TEST_F(WindowStart, PartCountSpinsWithoutBoundsAndFiltersTyping)
{
  QTest::keyClick(Find<gui::SpinEdit>(w, "seSize"), Qt::Key_Up);
  EXPECT_EQ(Find<gui::SpinEdit>(w, "seSize")->Text(), "3");
  // Counts 3, 2, 1, 0, -1: neither one nor zero stops it.
  for (int i = 0; i < 4; ++i) QTest::keyClick(Find<gui::SpinEdit>(w, "seSize"), Qt::Key_Down);
  EXPECT_EQ(Find<gui::SpinEdit>(w, "seSize")->Text(), "-1");

  Find<gui::SpinEdit>(w, "seSize")->SetText("998");
  // Goes 999, 1000, 1001, so the limit of three characters holds for typing but not for spinning.
  for (int i = 0; i < 3; ++i) QTest::keyClick(Find<gui::SpinEdit>(w, "seSize"), Qt::Key_Up);
  EXPECT_EQ(Find<gui::SpinEdit>(w, "seSize")->Text(), "1001");

  Find<gui::SpinEdit>(w, "seSize")->SetText("");
  Find<gui::SpinEdit>(w, "seSize")->setFocus();
  // The x is dropped but the point stays: the filter takes some characters that are not digits, so
  // the text need not be a whole number.
  QTest::keyClicks(Find<gui::SpinEdit>(w, "seSize"), "1x.");
  EXPECT_EQ(Find<gui::SpinEdit>(w, "seSize")->Text(), "1.");
  QTest::keyClicks(Find<gui::SpinEdit>(w, "seSize"), "+-");  // the fourth character is refused
  EXPECT_EQ(Find<gui::SpinEdit>(w, "seSize")->Text(), "1.+");
  // The field is full at three characters, yet Backspace must still work.
  QTest::keyClick(Find<gui::SpinEdit>(w, "seSize"), Qt::Key_Backspace);
  EXPECT_EQ(Find<gui::SpinEdit>(w, "seSize")->Text(), "1.");
}

namespace {

// QDesktopServices calls the slot by its name through the meta-object, so open must remain a slot
// that takes one QUrl.
class UrlCatcher : public QObject {
  Q_OBJECT
public slots:
  void open(const QUrl& url) { opened.append(url); }

public:
  // Keeps every URL in a list, so a click that opens the page twice shows up as a size of 2.
  QList<QUrl> opened;
};

}  // namespace

TEST_F(WindowStart, AboutTabOpensTheWebPage)
{
  Find<QTabWidget>(w, "PageControl1")->setCurrentIndex(3);
  EXPECT_EQ(Find<QLabel>(w, "Label9")->text(), "Parvex 1.0");
  EXPECT_EQ(Find<QLabel>(w, "Label14")->text(), QStringLiteral("https://parvex.example.org/"));
  EXPECT_EQ(Find<QLabel>(w, "Label14")->cursor().shape(), Qt::PointingHandCursor);
  UrlCatcher catcher;
  // From here https URLs go to the catcher, so the click starts no browser.
  QDesktopServices::setUrlHandler("https", &catcher, "open");
  QTest::mouseClick(Find<QLabel>(w, "Label14"), Qt::LeftButton);
  // Unregistered before the ASSERT, which may return early: the handler must not outlive catcher,
  // a local object.
  QDesktopServices::unsetUrlHandler("https");
  ASSERT_EQ(catcher.opened.size(), 1);
  EXPECT_EQ(catcher.opened.front(), QUrl(QStringLiteral("https://parvex.example.org/")));
}

#include "test_window.moc"

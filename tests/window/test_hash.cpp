// The MD5 Hash tab: digests on a worker, one at a time, and copying them.
#include "TestSupport.h"

#include "window/gui/WorkerThread.h"
#include "window/MainWindow.h"

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

namespace {

// Drives the hash tab's two slots, which share one job, through their browse buttons, typed paths,
// drops and direct StartHash calls. A digest is computed on a worker, so the tests wait for
// Job().Idle() before reading a result, and use a HeldFile where they need to look at the tab in
// mid-hash. Expected values are known constants or come from the md5sum tool, whose output begins
// with the 32 hex digits kept here; without that tool the string is empty and the comparisons
// fail.
QString Md5sum(const QString& path)
{
  QProcess p;
  p.start("md5sum", {path});
  p.waitForFinished();
  return QString::fromLatin1(p.readAllStandardOutput().left(32));
}

// The MD5 digest of no bytes at all. It is also what a HeldFile gives once released, since that
// file is empty.
const QString kEmptyDigest = "d41d8cd98f00b204e9800998ecf8427e";

// This fixture shares its name with the tab's own class, which is why the tests write ui::HashTab
// for the tab.
class HashTab : public WindowTest {
protected:
  // The base class has to run first, because it creates the window that Find searches.
  void SetUp() override
  {
    WindowTest::SetUp();
    Find<QTabWidget>(w, "PageControl1")->setCurrentIndex(2);
  }

  // Chooses path with the slot's browse button and waits for the job's end.
  void HashWithButton(QPushButton* browse, const QString& path)
  {
    // The answer is set up before the click, which returns only after the dialog has closed.
    AnswerNextFileDialog(path);
    QTest::mouseClick(browse, Qt::LeftButton);
    // This relies on the job being busy by the time the click returns; if it started later, the
    // wait could see the tab idle and end too early.
    ASSERT_TRUE(WaitUntil([this] { return Find<ui::JobTab>(w, "TabSheet3")->Job().Idle(); }));
  }
};

}  // namespace

TEST_F(HashTab, EachSlotShowsItsOwnDigest)
{
  // The two files differ in length and pattern, so a digest shown in the wrong slot cannot pass.
  // The second is one byte longer than 64 KiB (65536 + 1).
  const QString first = dir.Write("first", Pattern(200000, 1));
  const QString second = dir.Write("second", Pattern(65537, 2));
  HashWithButton(Find<QPushButton>(w, "btnHash"), first);
  EXPECT_EQ(Find<QLineEdit>(w, "edHash")->text(), first);
  EXPECT_EQ(Find<QLineEdit>(w, "lblHash")->text(), Md5sum(first));

  HashWithButton(Find<QPushButton>(w, "btnHash2"), second);
  EXPECT_EQ(Find<QLineEdit>(w, "edHash2")->text(), second);
  EXPECT_EQ(Find<QLineEdit>(w, "lblHash2")->text(), Md5sum(second));
  EXPECT_EQ(Find<QLineEdit>(w, "lblHash")->text(), Md5sum(first)) << "slot 1 changed";

  // Hashing again replaces the slot's earlier digest, and the same file must give the same text in
  // both slots.
  HashWithButton(Find<QPushButton>(w, "btnHash2"), first);
  EXPECT_EQ(Find<QLineEdit>(w, "lblHash2")->text(), Find<QLineEdit>(w, "lblHash")->text());

  HashWithButton(Find<QPushButton>(w, "btnHash"), dir.Write("empty", {}));
  EXPECT_EQ(Find<QLineEdit>(w, "lblHash")->text(), kEmptyDigest);
}

// Both slots depend on the one job, so a hash in slot 1 must lock slot 2 as well, and whatever is
// asked for in the meantime is dropped and not queued.
TEST_F(HashTab, OneHashAtATime)
{
  HeldFile held(dir.Path("held"));
  const QString other = dir.Write("other", "x");
  // A direct start leaves edHash empty, so the check below that it is still empty proves that the
  // drop was not taken.
  Find<ui::HashTab>(w, "TabSheet3")->StartHash(held.Path(), 1);
  ASSERT_TRUE(WaitUntil([&] { return Find<QLineEdit>(w, "lblHash")->text() == "Calculating hash.."; }));
  EXPECT_FALSE(Find<QPushButton>(w, "btnHash")->isEnabled());
  EXPECT_FALSE(Find<QPushButton>(w, "btnHash2")->isEnabled());
  EXPECT_TRUE(Find<QLineEdit>(w, "edHash")->isReadOnly());
  EXPECT_TRUE(Find<QLineEdit>(w, "edHash2")->isReadOnly());

  // Neither another start nor a drop gets through, and copy has no digest.
  Find<ui::HashTab>(w, "TabSheet3")->StartHash(other, 2);
  w->DropFiles({other});
  // Slot 1 shows the progress text at this moment, and copying that must neither succeed nor
  // announce a copy.
  QTest::mouseClick(Find<QPushButton>(w, "Button1"), Qt::LeftButton);
  EXPECT_FALSE(MessageShown());
  EXPECT_EQ(Find<QLineEdit>(w, "lblHash2")->text(), "");
  EXPECT_EQ(Find<QLineEdit>(w, "edHash")->text(), "");

  held.Release();
  ASSERT_TRUE(WaitUntil([this] { return Find<ui::JobTab>(w, "TabSheet3")->Job().Idle(); }));
  // The digest is that of the held file, not of the one-byte file that the refused start and drop
  // named.
  EXPECT_EQ(Find<QLineEdit>(w, "lblHash")->text(), kEmptyDigest);
  EXPECT_TRUE(Find<QPushButton>(w, "btnHash")->isEnabled());
  EXPECT_TRUE(Find<QPushButton>(w, "btnHash2")->isEnabled());
}

// With no file chosen, the tab must not start a job or leave its button disabled.
TEST_F(HashTab, CancelledDialogChangesNothing)
{
  AnswerNextFileDialog({});
  QTest::mouseClick(Find<QPushButton>(w, "btnHash2"), Qt::LeftButton);
  EXPECT_EQ(Find<QLineEdit>(w, "edHash2")->text(), "");
  EXPECT_EQ(Find<QLineEdit>(w, "lblHash2")->text(), "");
  EXPECT_TRUE(Find<ui::JobTab>(w, "TabSheet3")->Job().Idle());
  EXPECT_TRUE(Find<QPushButton>(w, "btnHash2")->isEnabled());
}

TEST_F(HashTab, CopyTakesOnlyAWholeDigest)
{
  // A known clipboard text makes an unwanted copy visible, even a copy of an empty string.
  QGuiApplication::clipboard()->setText("before");
  QTest::mouseClick(Find<QPushButton>(w, "Button1"), Qt::LeftButton);  // empty box
  EXPECT_FALSE(MessageShown());
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");

  // Only slot 2 gets a digest, so Button1 must still do nothing: each copy button looks at its own
  // slot.
  HashWithButton(Find<QPushButton>(w, "btnHash2"), dir.Write("f", "abc"));
  QTest::mouseClick(Find<QPushButton>(w, "Button1"), Qt::LeftButton);  // slot 1 is still empty
  EXPECT_FALSE(MessageShown());
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");

  QTest::mouseClick(Find<QPushButton>(w, "Button3"), Qt::LeftButton);
  // The box was already read and closed inside the click, and this takes it from the queue.
  const ShownMessage m = AcceptMessage();
  EXPECT_EQ(m.caption, "Info");
  EXPECT_EQ(m.text, "Hash has been copied to clipboard");
  EXPECT_FALSE(m.error);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "900150983cd24fb0d6963f7d28e17f72");
  // The copied digest is also left selected in its box.
  EXPECT_EQ(Find<QLineEdit>(w, "lblHash2")->selectedText(), Find<QLineEdit>(w, "lblHash2")->text());
}

// After the first hash the file boxes take typing: a path confirmed with
// Enter is hashed into the box's slot, as a drop would be, and any edit
// clears that slot's digest and the match line at once.
TEST_F(HashTab, ATypedPathIsHashedOnEnterAndAnEditClearsItsSlot)
{
  const QString a = dir.Write("a", "abc");
  const QString b = dir.Write("b", Pattern(70000, 3));
  HashWithButton(Find<QPushButton>(w, "btnHash"), a);
  EXPECT_FALSE(Find<QLineEdit>(w, "edHash")->isReadOnly());
  EXPECT_FALSE(Find<QLineEdit>(w, "edHash2")->isReadOnly());

  // Real key events are used because setText would not count as an edit by the user. Until Enter
  // is pressed, the path is only text.
  QTest::keyClicks(Find<QLineEdit>(w, "edHash2"), b);
  EXPECT_TRUE(Find<ui::JobTab>(w, "TabSheet3")->Job().Idle()) << "typing alone started a hash";
  EXPECT_EQ(Find<QLineEdit>(w, "lblHash2")->text(), "");
  QTest::keyClick(Find<QLineEdit>(w, "edHash2"), Qt::Key_Return);
  ASSERT_TRUE(WaitUntil([this] { return Find<ui::JobTab>(w, "TabSheet3")->Job().Idle(); }));
  EXPECT_EQ(Find<QLineEdit>(w, "lblHash2")->text(), Md5sum(b));
  EXPECT_EQ(Find<QLineEdit>(w, "lblHash")->text(), Md5sum(a)) << "slot 1 changed";
  EXPECT_EQ(Find<QLabel>(w, "lblDigestsMatch")->text(), "The digests differ.");

  // One character typed or erased, and the digest beside the box is gone.
  QTest::keyClick(Find<QLineEdit>(w, "edHash"), Qt::Key_Backspace);
  EXPECT_EQ(Find<QLineEdit>(w, "lblHash")->text(), "");
  EXPECT_EQ(Find<QLabel>(w, "lblDigestsMatch")->text(), "");
  EXPECT_EQ(Find<QLineEdit>(w, "lblHash2")->text(), Md5sum(b));
  // The box still holds the first path less one character, which has to go before the second is
  // typed.
  Find<QLineEdit>(w, "edHash")->clear();
  QTest::keyClicks(Find<QLineEdit>(w, "edHash"), b);
  EXPECT_EQ(Find<QLineEdit>(w, "lblHash")->text(), "");
  // Key_Enter is the keypad's key, where Key_Return above is the main one; both must start the
  // hash. Slot 1 now has the same file as slot 2, so the line changes to a match.
  QTest::keyClick(Find<QLineEdit>(w, "edHash"), Qt::Key_Enter);
  ASSERT_TRUE(WaitUntil([this] { return Find<ui::JobTab>(w, "TabSheet3")->Job().Idle(); }));
  EXPECT_EQ(Find<QLineEdit>(w, "lblHash")->text(), Md5sum(b));
  EXPECT_EQ(Find<QLabel>(w, "lblDigestsMatch")->text(), "The digests match.");

  // An empty box has nothing to hash; a missing file is reported.
  Find<QLineEdit>(w, "edHash2")->clear();
  QTest::keyClick(Find<QLineEdit>(w, "edHash2"), Qt::Key_Return);
  EXPECT_TRUE(Find<ui::JobTab>(w, "TabSheet3")->Job().Idle());
  EXPECT_FALSE(MessageShown());
  QTest::keyClicks(Find<QLineEdit>(w, "edHash2"), dir.Path("missing"));
  QTest::keyClick(Find<QLineEdit>(w, "edHash2"), Qt::Key_Return);
  const ShownMessage m = AcceptMessage();
  EXPECT_TRUE(m.error);
  EXPECT_TRUE(m.text.contains(dir.Path("missing"))) << qPrintable(m.text);
  // The message can arrive before the job has ended, so the idle state is waited for separately.
  ASSERT_TRUE(WaitUntil([this] { return Find<ui::JobTab>(w, "TabSheet3")->Job().Idle(); }));
  EXPECT_EQ(Find<QLineEdit>(w, "lblHash2")->text(), "");
}

// While a hash runs, Enter in either box starts nothing, as a drop does.
TEST_F(HashTab, EnterWhileAHashRunsIsIgnored)
{
  // A finished hash comes first because the boxes accept typing only after one. Using slot 2 keeps
  // slot 1's digest empty for the checks below.
  HashWithButton(Find<QPushButton>(w, "btnHash2"), dir.Write("f", "abc"));
  const QString other = dir.Write("other", "x");
  // The box gets a real path before the held hash starts, so that a later Enter would have
  // something to hash if it got through.
  Find<QLineEdit>(w, "edHash")->setText(other);
  HeldFile held(dir.Path("held"));
  Find<QLineEdit>(w, "edHash2")->setText(held.Path());
  QTest::keyClick(Find<QLineEdit>(w, "edHash2"), Qt::Key_Return);
  ASSERT_TRUE(WaitUntil([this] { return Find<QLineEdit>(w, "lblHash2")->text() == "Calculating hash.."; }));
  // Enter is tried in the idle slot's box and in the running slot's own box.
  QTest::keyClick(Find<QLineEdit>(w, "edHash"), Qt::Key_Return);
  QTest::keyClick(Find<QLineEdit>(w, "edHash2"), Qt::Key_Return);
  EXPECT_EQ(Find<QLineEdit>(w, "lblHash")->text(), "");
  held.Release();
  ASSERT_TRUE(WaitUntil([this] { return Find<ui::JobTab>(w, "TabSheet3")->Job().Idle(); }));
  EXPECT_EQ(Find<QLineEdit>(w, "lblHash2")->text(), kEmptyDigest);
  EXPECT_EQ(Find<QLineEdit>(w, "lblHash")->text(), "") << "the ignored Enter was hashed later";
  // No worker may remain, which also rules out a second hash waiting behind the first.
  EXPECT_EQ(gui::WorkerThread::Living(), 0);
}

TEST_F(HashTab, AnUnreadableFileIsReported)
{
  // An empty name gives the scratch folder itself: a path that exists but cannot be hashed.
  const QString folder = dir.Path("");
  Find<ui::HashTab>(w, "TabSheet3")->StartHash(folder, 2);
  const ShownMessage m = AcceptMessage();
  EXPECT_TRUE(m.error);
  EXPECT_EQ(m.caption, "Error");
  EXPECT_TRUE(m.text.contains(folder)) << qPrintable(m.text);
  EXPECT_TRUE(m.text.contains("it is not a regular file")) << qPrintable(m.text);
  ASSERT_TRUE(WaitUntil([this] { return Find<ui::JobTab>(w, "TabSheet3")->Job().Idle(); }));
  EXPECT_EQ(Find<QLineEdit>(w, "lblHash2")->text(), "");
  // A failure must unlock the tab again, and the hash below shows that the same slot still works.
  EXPECT_TRUE(Find<QPushButton>(w, "btnHash2")->isEnabled());

  HashWithButton(Find<QPushButton>(w, "btnHash2"), dir.Write("f", "abc"));
  EXPECT_EQ(Find<QLineEdit>(w, "lblHash2")->text(), "900150983cd24fb0d6963f7d28e17f72");
}

// Under the two digests a line says whether they match, once both are there;
// a hash under way clears it.
TEST_F(HashTab, ALineSaysWhetherTheDigestsMatch)
{
  // The lengths are equal and only the pattern's seed differs, so the verdict has to come from the
  // contents.
  const QString a = dir.Write("a", Pattern(1000, 1));
  const QString b = dir.Write("b", Pattern(1000, 2));
  EXPECT_EQ(Find<QLabel>(w, "lblDigestsMatch")->text(), "");
  HashWithButton(Find<QPushButton>(w, "btnHash"), a);
  // With one digest there is nothing to compare, and the line stays empty.
  EXPECT_EQ(Find<QLabel>(w, "lblDigestsMatch")->text(), "");
  HashWithButton(Find<QPushButton>(w, "btnHash2"), a);
  EXPECT_EQ(Find<QLabel>(w, "lblDigestsMatch")->text(), "The digests match.");
  // A screen reader reads the line as its text, not as a name of its own.
  QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(Find<QLabel>(w, "lblDigestsMatch"));
  ASSERT_NE(spoken, nullptr);
  EXPECT_EQ(spoken->text(QAccessible::Name), "The digests match.");
  HashWithButton(Find<QPushButton>(w, "btnHash2"), b);
  EXPECT_EQ(Find<QLabel>(w, "lblDigestsMatch")->text(), "The digests differ.");
  // The same interface object must follow the label's new text, with no stale name from the
  // earlier match.
  EXPECT_EQ(spoken->text(QAccessible::Name), "The digests differ.");

  // Slot 1 is hashed again while slot 2 keeps its digest. The line is empty during the work and
  // then compares the digest of an empty file with that of b, so it says they differ.
  HeldFile held(dir.Path("held"));
  Find<ui::HashTab>(w, "TabSheet3")->StartHash(held.Path(), 1);
  ASSERT_TRUE(WaitUntil([this] { return Find<QLineEdit>(w, "lblHash")->text() == "Calculating hash.."; }));
  EXPECT_EQ(Find<QLabel>(w, "lblDigestsMatch")->text(), "");
  held.Release();
  ASSERT_TRUE(WaitUntil([this] { return Find<ui::JobTab>(w, "TabSheet3")->Job().Idle(); }));
  EXPECT_EQ(Find<QLabel>(w, "lblDigestsMatch")->text(), "The digests differ.");
}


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

QString Md5sum(const QString& path)
{
  QProcess p;
  p.start("md5sum", {path});
  p.waitForFinished();
  return QString::fromLatin1(p.readAllStandardOutput().left(32));
}

const QString kEmptyDigest = "d41d8cd98f00b204e9800998ecf8427e";

class HashTab : public WindowTest {
protected:
  void SetUp() override
  {
    WindowTest::SetUp();
    w->tabs->setCurrentIndex(2);
  }

  // Chooses path with the slot's browse button and waits for the job's end.
  void HashWithButton(QPushButton* browse, const QString& path)
  {
    AnswerNextFileDialog(path);
    QTest::mouseClick(browse, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([this] { return w->hashJob.Idle(); }));
  }
};

}  // namespace

TEST_F(HashTab, EachSlotShowsItsOwnDigest)
{
  const QString first = dir.Write("first", Pattern(200000, 1));
  const QString second = dir.Write("second", Pattern(65537, 2));
  HashWithButton(w->chooseFile1Button, first);
  EXPECT_EQ(w->file1Edit->text(), first);
  EXPECT_EQ(w->digest1Box->text(), Md5sum(first));

  HashWithButton(w->chooseFile2Button, second);
  EXPECT_EQ(w->file2Edit->text(), second);
  EXPECT_EQ(w->digest2Box->text(), Md5sum(second));
  EXPECT_EQ(w->digest1Box->text(), Md5sum(first)) << "slot 1 changed";

  HashWithButton(w->chooseFile2Button, first);
  EXPECT_EQ(w->digest2Box->text(), w->digest1Box->text());

  HashWithButton(w->chooseFile1Button, dir.Write("empty", {}));
  EXPECT_EQ(w->digest1Box->text(), kEmptyDigest);
}

TEST_F(HashTab, OneHashAtATime)
{
  HeldFile held(dir.Path("held"));
  const QString other = dir.Write("other", "x");
  w->StartHash(held.Path(), 1);
  ASSERT_TRUE(WaitUntil([&] { return w->digest1Box->text() == "Calculating hash.."; }));
  EXPECT_FALSE(w->chooseFile1Button->isEnabled());
  EXPECT_FALSE(w->chooseFile2Button->isEnabled());
  EXPECT_TRUE(w->file1Edit->isReadOnly());
  EXPECT_TRUE(w->file2Edit->isReadOnly());

  // Neither another start nor a drop gets through, and copy has no digest.
  w->StartHash(other, 2);
  w->DropFiles({other});
  QTest::mouseClick(w->copyDigest1Button, Qt::LeftButton);
  EXPECT_FALSE(MessageShown());
  EXPECT_EQ(w->digest2Box->text(), "");
  EXPECT_EQ(w->file1Edit->text(), "");

  held.Release();
  ASSERT_TRUE(WaitUntil([this] { return w->hashJob.Idle(); }));
  EXPECT_EQ(w->digest1Box->text(), kEmptyDigest);
  EXPECT_TRUE(w->chooseFile1Button->isEnabled());
  EXPECT_TRUE(w->chooseFile2Button->isEnabled());
}

TEST_F(HashTab, CancelledDialogChangesNothing)
{
  AnswerNextFileDialog({});
  QTest::mouseClick(w->chooseFile2Button, Qt::LeftButton);
  EXPECT_EQ(w->file2Edit->text(), "");
  EXPECT_EQ(w->digest2Box->text(), "");
  EXPECT_TRUE(w->hashJob.Idle());
  EXPECT_TRUE(w->chooseFile2Button->isEnabled());
}

TEST_F(HashTab, CopyTakesOnlyAWholeDigest)
{
  QGuiApplication::clipboard()->setText("before");
  QTest::mouseClick(w->copyDigest1Button, Qt::LeftButton);  // empty box
  EXPECT_FALSE(MessageShown());
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");

  HashWithButton(w->chooseFile2Button, dir.Write("f", "abc"));
  QTest::mouseClick(w->copyDigest1Button, Qt::LeftButton);  // slot 1 is still empty
  EXPECT_FALSE(MessageShown());
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");

  QTest::mouseClick(w->copyDigest2Button, Qt::LeftButton);
  const ShownMessage m = AcceptMessage();
  EXPECT_EQ(m.caption, "Info");
  EXPECT_EQ(m.text, "Hash has been copied to clipboard");
  EXPECT_FALSE(m.error);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(w->digest2Box->selectedText(), w->digest2Box->text());
}

// After the first hash the file boxes take typing: a path confirmed with
// Enter is hashed into the box's slot, as a drop would be, and any edit
// clears that slot's digest and the match line at once.
TEST_F(HashTab, ATypedPathIsHashedOnEnterAndAnEditClearsItsSlot)
{
  const QString a = dir.Write("a", "abc");
  const QString b = dir.Write("b", Pattern(70000, 3));
  HashWithButton(w->chooseFile1Button, a);
  EXPECT_FALSE(w->file1Edit->isReadOnly());
  EXPECT_FALSE(w->file2Edit->isReadOnly());

  QTest::keyClicks(w->file2Edit, b);
  EXPECT_TRUE(w->hashJob.Idle()) << "typing alone started a hash";
  EXPECT_EQ(w->digest2Box->text(), "");
  QTest::keyClick(w->file2Edit, Qt::Key_Return);
  ASSERT_TRUE(WaitUntil([this] { return w->hashJob.Idle(); }));
  EXPECT_EQ(w->digest2Box->text(), Md5sum(b));
  EXPECT_EQ(w->digest1Box->text(), Md5sum(a)) << "slot 1 changed";
  EXPECT_EQ(w->digestsMatchLabel->text(), "The digests differ.");

  // One character typed or erased, and the digest beside the box is gone.
  QTest::keyClick(w->file1Edit, Qt::Key_Backspace);
  EXPECT_EQ(w->digest1Box->text(), "");
  EXPECT_EQ(w->digestsMatchLabel->text(), "");
  EXPECT_EQ(w->digest2Box->text(), Md5sum(b));
  w->file1Edit->clear();
  QTest::keyClicks(w->file1Edit, b);
  EXPECT_EQ(w->digest1Box->text(), "");
  QTest::keyClick(w->file1Edit, Qt::Key_Enter);
  ASSERT_TRUE(WaitUntil([this] { return w->hashJob.Idle(); }));
  EXPECT_EQ(w->digest1Box->text(), Md5sum(b));
  EXPECT_EQ(w->digestsMatchLabel->text(), "The digests match.");

  // An empty box has nothing to hash; a missing file is reported.
  w->file2Edit->clear();
  QTest::keyClick(w->file2Edit, Qt::Key_Return);
  EXPECT_TRUE(w->hashJob.Idle());
  EXPECT_FALSE(MessageShown());
  QTest::keyClicks(w->file2Edit, dir.Path("missing"));
  QTest::keyClick(w->file2Edit, Qt::Key_Return);
  const ShownMessage m = AcceptMessage();
  EXPECT_TRUE(m.error);
  EXPECT_TRUE(m.text.contains(dir.Path("missing"))) << qPrintable(m.text);
  ASSERT_TRUE(WaitUntil([this] { return w->hashJob.Idle(); }));
  EXPECT_EQ(w->digest2Box->text(), "");
}

// While a hash runs, Enter in either box starts nothing, as a drop does.
TEST_F(HashTab, EnterWhileAHashRunsIsIgnored)
{
  HashWithButton(w->chooseFile2Button, dir.Write("f", "abc"));
  const QString other = dir.Write("other", "x");
  w->file1Edit->setText(other);
  HeldFile held(dir.Path("held"));
  w->file2Edit->setText(held.Path());
  QTest::keyClick(w->file2Edit, Qt::Key_Return);
  ASSERT_TRUE(WaitUntil([this] { return w->digest2Box->text() == "Calculating hash.."; }));
  QTest::keyClick(w->file1Edit, Qt::Key_Return);
  QTest::keyClick(w->file2Edit, Qt::Key_Return);
  EXPECT_EQ(w->digest1Box->text(), "");
  held.Release();
  ASSERT_TRUE(WaitUntil([this] { return w->hashJob.Idle(); }));
  EXPECT_EQ(w->digest2Box->text(), kEmptyDigest);
  EXPECT_EQ(w->digest1Box->text(), "") << "the ignored Enter was hashed later";
  EXPECT_EQ(gui::WorkerThread::Living(), 0);
}

TEST_F(HashTab, AnUnreadableFileIsReported)
{
  const QString folder = dir.Path("");
  w->StartHash(folder, 2);
  const ShownMessage m = AcceptMessage();
  EXPECT_TRUE(m.error);
  EXPECT_EQ(m.caption, "Error");
  EXPECT_TRUE(m.text.contains(folder)) << qPrintable(m.text);
  EXPECT_TRUE(m.text.contains("it is not a regular file")) << qPrintable(m.text);
  ASSERT_TRUE(WaitUntil([this] { return w->hashJob.Idle(); }));
  EXPECT_EQ(w->digest2Box->text(), "");
  EXPECT_TRUE(w->chooseFile2Button->isEnabled());

  HashWithButton(w->chooseFile2Button, dir.Write("f", "abc"));
  EXPECT_EQ(w->digest2Box->text(), "900150983cd24fb0d6963f7d28e17f72");
}

// Under the two digests a line says whether they match, once both are there;
// a hash under way clears it.
TEST_F(HashTab, ALineSaysWhetherTheDigestsMatch)
{
  const QString a = dir.Write("a", Pattern(1000, 1));
  const QString b = dir.Write("b", Pattern(1000, 2));
  EXPECT_EQ(w->digestsMatchLabel->text(), "");
  HashWithButton(w->chooseFile1Button, a);
  EXPECT_EQ(w->digestsMatchLabel->text(), "");
  HashWithButton(w->chooseFile2Button, a);
  EXPECT_EQ(w->digestsMatchLabel->text(), "The digests match.");
  // A screen reader reads the line as its text, not as a name of its own.
  QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(w->digestsMatchLabel);
  ASSERT_NE(spoken, nullptr);
  EXPECT_EQ(spoken->text(QAccessible::Name), "The digests match.");
  HashWithButton(w->chooseFile2Button, b);
  EXPECT_EQ(w->digestsMatchLabel->text(), "The digests differ.");
  EXPECT_EQ(spoken->text(QAccessible::Name), "The digests differ.");

  HeldFile held(dir.Path("held"));
  w->StartHash(held.Path(), 1);
  ASSERT_TRUE(WaitUntil([this] { return w->digest1Box->text() == "Calculating hash.."; }));
  EXPECT_EQ(w->digestsMatchLabel->text(), "");
  held.Release();
  ASSERT_TRUE(WaitUntil([this] { return w->hashJob.Idle(); }));
  EXPECT_EQ(w->digestsMatchLabel->text(), "The digests differ.");
}


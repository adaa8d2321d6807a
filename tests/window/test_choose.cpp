// Choosing files: drops as a file manager sends them, and the browse dialogs.
#include "TestSupport.h"

#include "platform/Faults.h"
#include "window/MainWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>

namespace {

class Choosing : public WindowTest {
protected:
  // Drops urls on the window the way a file manager does: a text/uri-list.
  void Drop(const QList<QUrl>& urls, int tab)
  {
    w->tabs->setCurrentIndex(tab);
    QMimeData data;
    data.setUrls(urls);
    const QPointF where(200, 150);
    QDragEnterEvent enter(where.toPoint(), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(where, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &drop);
  }
  void DropFile(const QString& path, int tab) { Drop({QUrl::fromLocalFile(path)}, tab); }

  // Drops a file on a control through the window system's side of the
  // window, so that Qt finds the target under the pointer as it does for a
  // real drag. File managers offer the name as text too.
  void DropOn(QWidget* target, const QString& path)
  {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    data.setText(QUrl::fromLocalFile(path).toString());
    const QPointF where = target->mapTo(w, target->rect().center());
    QDragEnterEvent enter(where.toPoint(), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w->windowHandle(), &enter);
    QDropEvent drop(where, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w->windowHandle(), &drop);
  }

  // A split and a join that run, each waiting at the open of held's file.
  void StartHeldSplitAndJoin(const HeldFile& held)
  {
    QFile file(held.Path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(3000, 'x'));
    file.close();
    w->sourceEdit->setText(held.Path());
    w->volumeSizeEdit->setText("1");
    w->volumeUnitBox->setEditText("KB");
    QTest::mouseClick(w->splitButton, Qt::LeftButton);
    w->firstVolumeEdit->setText(held.Path());
    w->joinedEdit->setText(dir.Path("joined"));
    QTest::mouseClick(w->joinButton, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([] { return plat::faults::Held() == 2; }));
  }

  // Cancels both and waits for their ends.
  void EndHeldSplitAndJoin(HeldFile& held)
  {
    QTest::mouseClick(w->splitButton, Qt::LeftButton);
    QTest::mouseClick(w->joinButton, Qt::LeftButton);
    held.Release();
    ASSERT_TRUE(WaitUntil([this] { return w->splitJob.Idle() && w->joinJob.Idle(); }));
  }

  QStringList Boxes() const
  {
    QStringList texts;
    for (QLineEdit* e : {w->sourceEdit, w->destinationEdit, w->firstVolumeEdit, w->joinedEdit, w->file1Edit, w->digest1Box,
                         w->file2Edit, w->digest2Box})
      texts << e->text();
    return texts;
  }
};

}  // namespace

TEST_F(Choosing, DropOnTheSplitTabFillsSourceAndFolder)
{
  DropFile("/data/disk.img", 0);
  EXPECT_EQ(w->sourceEdit->text(), "/data/disk.img");
  EXPECT_EQ(w->destinationEdit->text(), "/data/");
}

TEST_F(Choosing, ADropOnABoxIsTheWindowsDrop)
{
  const QString file = dir.Write("other.bin", "abc");
  w->tabs->setCurrentIndex(0);
  DropOn(w->sourceEdit, file);
  EXPECT_EQ(w->sourceEdit->text(), file);
  EXPECT_EQ(w->destinationEdit->text(), QFileInfo(file).path() + "/");

  w->tabs->setCurrentIndex(2);
  DropOn(w->file1Edit, file);
  EXPECT_EQ(w->file1Edit->text(), file);
  ASSERT_TRUE(WaitUntil([this] { return w->hashJob.Idle(); }));
  EXPECT_EQ(w->digest1Box->text(), "900150983cd24fb0d6963f7d28e17f72");
}

TEST_F(Choosing, DropOnTheJoinTabProposesTheDestination)
{
  struct Case {
    QString dropped, dest;
  };
  const Case cases[] = {
      {"/data/disk.img.00001", "/data/disk.img"},
      {"/data/disk.img.00002", "kept"},
      {"/data/.00001", "/data/"},
      {"/data.00001/disk", "kept"},
  };
  for (const Case& c : cases) {
    w->joinedEdit->setText("kept");
    DropFile(c.dropped, 1);
    EXPECT_EQ(w->firstVolumeEdit->text(), c.dropped);
    EXPECT_EQ(w->joinedEdit->text(), c.dest) << qPrintable(c.dropped);
  }
}

// Sets of other tools: their first name proposes the name less its suffix,
// by a drop and by a file given at start, once the run's second name is
// there.
TEST_F(Choosing, AnotherToolsFirstVolumeProposesItsFile)
{
  for (const char* name : {"film.mkv.001", "film.mkv.002", "g.00", "g.01", "xaa", "xab"}) dir.Write(name, "v");
  const struct {
    const char* dropped;
    QString dest;
  } cases[] = {{"film.mkv.001", dir.Path("film.mkv")}, {"g.00", dir.Path("g")}, {"xaa", dir.Path("x")},
               {"film.mkv.002", "kept"}, {"xab", "kept"}};
  for (const auto& c : cases) {
    w->joinedEdit->setText("kept");
    DropFile(dir.Path(c.dropped), 1);
    EXPECT_EQ(w->joinedEdit->text(), c.dest) << c.dropped;
  }
  w->tabs->setCurrentIndex(3);
  w->OpenFile(dir.Path("film.mkv.001"));
  EXPECT_EQ(w->tabs->currentIndex(), 1);
  EXPECT_EQ(w->joinedEdit->text(), dir.Path("film.mkv"));
}

// "parvex FILE": the file is taken as a drop on the tab it belongs to.
TEST_F(Choosing, AFileGivenAtStartChoosesItsTab)
{
  struct Case {
    QString file;
    int tab;
    QStringList boxes;  // sourceEdit, destinationEdit, firstVolumeEdit, joinedEdit
  };
  const Case cases[] = {
      {"/data/disk.img.00001", 1, {"", "", "/data/disk.img.00001", "/data/disk.img"}},
      {"/data/disk.img.00002", 0, {"/data/disk.img.00002", "/data/", "", ""}},
      {"/data/disk.img", 0, {"/data/disk.img", "/data/", "", ""}},
  };
  for (const Case& c : cases) {
    for (QLineEdit* e : {w->sourceEdit, w->destinationEdit, w->firstVolumeEdit, w->joinedEdit}) e->clear();
    w->tabs->setCurrentIndex(3);
    w->OpenFile(c.file);
    EXPECT_EQ(w->tabs->currentIndex(), c.tab) << qPrintable(c.file);
    EXPECT_EQ(Boxes().mid(0, 4), c.boxes);
  }
  EXPECT_TRUE(w->hashJob.Idle());
}

TEST_F(Choosing, DropOnTheHashTabStartsAHash)
{
  const QString file = dir.Write("f", "abc");
  DropFile(file, 2);
  EXPECT_EQ(w->file1Edit->text(), file);
  ASSERT_TRUE(WaitUntil([this] { return w->hashJob.Idle(); }));
  EXPECT_EQ(w->digest1Box->text(), "900150983cd24fb0d6963f7d28e17f72");
}

TEST_F(Choosing, DropsThatAreIgnored)
{
  const QStringList before = Boxes();
  DropFile("/data/disk.img", 3);  // About tab
  for (int tab = 0; tab < 3; ++tab) {
    Drop({QUrl::fromLocalFile("/data/a"), QUrl::fromLocalFile("/data/b")}, tab);
    Drop({QUrl("https://example.org/disk.img")}, tab);
  }
  EXPECT_EQ(Boxes(), before);
  EXPECT_TRUE(w->hashJob.Idle());
}

TEST_F(Choosing, DropWhileTheTabsJobRunsChangesNothing)
{
  HeldFile held(dir.Path("held"));
  w->StartHash(held.Path(), 1);
  ASSERT_TRUE(WaitUntil([&] { return w->digest1Box->text() == "Calculating hash.."; }));
  DropFile(dir.Write("other", "x"), 2);
  EXPECT_EQ(w->file1Edit->text(), "");
  held.Release();
  ASSERT_TRUE(WaitUntil([this] { return w->hashJob.Idle(); }));

  HeldFile job(dir.Path("job.00001"));
  StartHeldSplitAndJoin(job);
  const QStringList before = Boxes();
  DropFile("/data/disk.img", 0);
  DropFile("/data/disk.img.00001", 1);
  EXPECT_EQ(Boxes(), before);
  EndHeldSplitAndJoin(job);
}

TEST_F(Choosing, ALongNameIsTakenWhole)
{
  const QString name = "/data/" + QString(200, QChar(u'a')) + "/" + QString(100, QChar(u'b')) + ".00001";
  ASSERT_GT(name.size(), 259);
  DropFile(name, 1);
  EXPECT_EQ(w->firstVolumeEdit->text(), name);
  EXPECT_EQ(w->joinedEdit->text(), name.chopped(6));
}

TEST_F(Choosing, BrowseButtonsFillTheirBoxes)
{
  const QString file = dir.Write("disk.img.00001", "x");
  AnswerNextFileDialog(file);
  QTest::mouseClick(w->chooseSourceButton, Qt::LeftButton);
  EXPECT_EQ(w->sourceEdit->text(), file);
  EXPECT_EQ(w->destinationEdit->text(), QFileInfo(file).absolutePath() + "/");

  const QString folder = dir.Path("sub");
  ASSERT_TRUE(QDir().mkpath(folder));
  AnswerNextFileDialog(folder);
  QTest::mouseClick(w->chooseDestinationButton, Qt::LeftButton);
  EXPECT_EQ(w->destinationEdit->text(), folder);  // as the dialog gives it, no final separator

  w->tabs->setCurrentIndex(1);
  AnswerNextFileDialog(file);
  QTest::mouseClick(w->chooseFirstVolumeButton, Qt::LeftButton);
  EXPECT_EQ(w->firstVolumeEdit->text(), file);
  EXPECT_EQ(w->joinedEdit->text(), dir.Path("disk.img"));

  AnswerNextFileDialog(dir.Path("joined.img"));
  QTest::mouseClick(w->chooseJoinedButton, Qt::LeftButton);
  EXPECT_EQ(w->joinedEdit->text(), dir.Path("joined.img"));
}

TEST_F(Choosing, CancelledDialogsChangeNothing)
{
  w->sourceEdit->setText("s");
  w->destinationEdit->setText("d");
  w->firstVolumeEdit->setText("s2");
  w->joinedEdit->setText("d2");
  const QStringList before = Boxes();
  for (QPushButton* b : {w->chooseSourceButton, w->chooseDestinationButton, w->chooseFirstVolumeButton, w->chooseJoinedButton, w->chooseFile1Button, w->chooseFile2Button}) {
    AnswerNextFileDialog({});
    QTest::mouseClick(b, Qt::LeftButton);
  }
  EXPECT_EQ(Boxes(), before);
  EXPECT_TRUE(w->hashJob.Idle());
}

TEST_F(Choosing, BrowseWorksWhileAJobRuns)
{
  HeldFile job(dir.Path("job.00001"));
  StartHeldSplitAndJoin(job);
  const QString file = dir.Write("v.00001", "x");
  AnswerNextFileDialog(file);
  QTest::mouseClick(w->chooseSourceButton, Qt::LeftButton);
  AnswerNextFileDialog(file);
  QTest::mouseClick(w->chooseFirstVolumeButton, Qt::LeftButton);
  EndHeldSplitAndJoin(job);
  EXPECT_EQ(w->sourceEdit->text(), file);
  EXPECT_EQ(w->firstVolumeEdit->text(), file);
  EXPECT_EQ(w->joinedEdit->text(), dir.Path("v"));
}

// The join's browse dialog lists every file at first, and offers a filter
// that narrows the list to first volumes, those of other tools' sets too.
TEST_F(Choosing, TheJoinBrowseDialogOffersFirstVolumesOfEveryKind)
{
  QStringList filters;
  QString selected;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
      filters = dialog->nameFilters();
      selected = dialog->selectedNameFilter();
      dialog->reject();
    }
  });
  poll.start(5);
  w->tabs->setCurrentIndex(1);
  QTest::mouseClick(w->chooseFirstVolumeButton, Qt::LeftButton);
  ASSERT_EQ(filters.size(), 2) << qPrintable(filters.join(";;"));
  EXPECT_EQ(filters[0], "All files (*)");
  EXPECT_EQ(selected, filters[0]);

  const QRegularExpressionMatch listed = QRegularExpression(R"(^First volumes \((.*)\)$)").match(filters[1]);
  ASSERT_TRUE(listed.hasMatch()) << qPrintable(filters[1]);
  const QStringList patterns = listed.captured(1).split(' ');
  for (const char* first : {"film.mkv.00001", "film.mkv.001", "film.mkv.000", "g.00", "g.01", "a.0000", "a.0001",
                            "a.00000", "a.000000", "a.000001", "xaa", "film.mkv.aa"})
    EXPECT_TRUE(QDir::match(patterns, first)) << first;
  for (const char* later : {"film.mkv.00002", "film.mkv.002", "g.02", "a.000002", "xab", "film.mkv", "notes.txt"})
    EXPECT_FALSE(QDir::match(patterns, later)) << later;
}

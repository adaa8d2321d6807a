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

// Checks each way a file reaches the window's boxes: drag events, a file given at start, and the
// browse dialogs. The fixture's helpers build real Qt events or clicks, the tests then read the
// line edits back by objectName, and Boxes() snapshots all eight texts to show that nothing
// changed. Most paths under /data are never created, since a plain choice goes by the name alone;
// real files appear where a hash reads them, a dialog picks them or a neighbouring volume matters.
// Tests that need running jobs must call StartHeldSplitAndJoin before EndHeldSplitAndJoin with the
// same HeldFile.
class Choosing : public WindowTest {
protected:
  // Drops urls on the window the way a file manager does: a text/uri-list.
  void Drop(const QList<QUrl>& urls, int tab)
  {
    // The tab comes first because the window handles a drop according to the tab that is current.
    Find<QTabWidget>(w, "PageControl1")->setCurrentIndex(tab);
    // The mime data may live on the stack: sendEvent delivers both events before it returns, so
    // the pointers they hold stay valid.
    QMimeData data;
    data.setUrls(urls);
    const QPointF where(200, 150);
    QDragEnterEvent enter(where.toPoint(), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &enter);
    // Even drops that are later ignored must pass this point, so a refusal shows as unchanged
    // boxes and not as a rejected drag. A failed ASSERT here leaves only this helper, not the test
    // that called it.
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
    // The point is the target's centre in window coordinates. The target has to be visible on the
    // current tab, or another widget would be found at that point.
    const QPointF where = target->mapTo(w, target->rect().center());
    QDragEnterEvent enter(where.toPoint(), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    // This goes to the QWindow and not to the widget as in Drop: only then does Qt look up the
    // child under the pointer, which is what could let a line edit take the drop for itself.
    QApplication::sendEvent(w->windowHandle(), &enter);
    QDropEvent drop(where, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w->windowHandle(), &drop);
  }

  // A split and a join that run, each waiting at the open of held's file.
  void StartHeldSplitAndJoin(const HeldFile& held)
  {
    // HeldFile makes an empty file, so it is filled here to give the jobs something to do. With
    // volumes of 1 KB, 3000 bytes call for three volumes, whether KB means 1000 or 1024 bytes.
    QFile file(held.Path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(3000, 'x'));
    file.close();
    Find<QLineEdit>(w, "edSource")->setText(held.Path());
    Find<QLineEdit>(w, "edSize")->setText("1");
    Find<QComboBox>(w, "cbSize")->setEditText("KB");
    QTest::mouseClick(Find<QPushButton>(w, "bSplit"), Qt::LeftButton);
    Find<QLineEdit>(w, "edSource2")->setText(held.Path());
    Find<QLineEdit>(w, "edDest2")->setText(dir.Path("joined"));
    QTest::mouseClick(Find<QPushButton>(w, "bJoin"), Qt::LeftButton);
    // Two held opens mean that both workers have started and neither can finish, which is the
    // state the callers test in.
    ASSERT_TRUE(WaitUntil([] { return plat::faults::Held() == 2; }));
  }

  // Cancels both and waits for their ends.
  void EndHeldSplitAndJoin(HeldFile& held)
  {
    // While a job runs its button cancels it. The clicks come before Release, because a job let go
    // first could end by itself, and the click would then start a new one.
    QTest::mouseClick(Find<QPushButton>(w, "bSplit"), Qt::LeftButton);
    QTest::mouseClick(Find<QPushButton>(w, "bJoin"), Qt::LeftButton);
    held.Release();
    ASSERT_TRUE(WaitUntil([this] {
      return Find<ui::JobTab>(w, "TabSheet1")->Job().Idle() && Find<ui::JobTab>(w, "TabSheet2")->Job().Idle();
    }));
  }

  // The order matters to callers: the first four texts are the split and join boxes, which mid(0,
  // 4) picks out, and the last four are the file and digest of each hash slot.
  QStringList Boxes() const
  {
    QStringList texts;
    for (QLineEdit* e : {Find<QLineEdit>(w, "edSource"), Find<QLineEdit>(w, "edDestination"),
                         Find<QLineEdit>(w, "edSource2"), Find<QLineEdit>(w, "edDest2"), Find<QLineEdit>(w, "edHash"),
                         Find<QLineEdit>(w, "lblHash"), Find<QLineEdit>(w, "edHash2"), Find<QLineEdit>(w, "lblHash2")})
      texts << e->text();
    return texts;
  }
};

}  // namespace

TEST_F(Choosing, DropOnTheSplitTabFillsSourceAndFolder)
{
  DropFile("/data/disk.img", 0);
  EXPECT_EQ(Find<QLineEdit>(w, "edSource")->text(), "/data/disk.img");
  // The proposed folder keeps its final separator, unlike a folder picked with the browse button.
  EXPECT_EQ(Find<QLineEdit>(w, "edDestination")->text(), "/data/");
}

TEST_F(Choosing, ADropOnABoxIsTheWindowsDrop)
{
  const QString file = dir.Write("other.bin", "abc");
  Find<QTabWidget>(w, "PageControl1")->setCurrentIndex(0);
  DropOn(Find<QLineEdit>(w, "edSource"), file);
  EXPECT_EQ(Find<QLineEdit>(w, "edSource")->text(), file);
  EXPECT_EQ(Find<QLineEdit>(w, "edDestination")->text(), QFileInfo(file).path() + "/");

  Find<QTabWidget>(w, "PageControl1")->setCurrentIndex(2);
  DropOn(Find<QLineEdit>(w, "edHash"), file);
  EXPECT_EQ(Find<QLineEdit>(w, "edHash")->text(), file);
  ASSERT_TRUE(WaitUntil([this] { return Find<ui::JobTab>(w, "TabSheet3")->Job().Idle(); }));
  // This is the well-known MD5 digest of the three bytes "abc".
  EXPECT_EQ(Find<QLineEdit>(w, "lblHash")->text(), "900150983cd24fb0d6963f7d28e17f72");
}

TEST_F(Choosing, DropOnTheJoinTabProposesTheDestination)
{
  struct Case {
    QString dropped, dest;
  };
  // Only a final .00001 marks a first volume, and its six characters are cut off. A name that is
  // nothing but the suffix leaves the bare folder, and a suffix in a folder's name does not count.
  const Case cases[] = {
      {"/data/disk.img.00001", "/data/disk.img"},
      {"/data/disk.img.00002", "kept"},
      {"/data/.00001", "/data/"},
      {"/data.00001/disk", "kept"},
  };
  for (const Case& c : cases) {
    // The marker text tells a box left alone from one that was cleared or still holds the previous
    // case's proposal.
    Find<QLineEdit>(w, "edDest2")->setText("kept");
    DropFile(c.dropped, 1);
    EXPECT_EQ(Find<QLineEdit>(w, "edSource2")->text(), c.dropped);
    EXPECT_EQ(Find<QLineEdit>(w, "edDest2")->text(), c.dest) << qPrintable(c.dropped);
  }
}

// Sets of other tools: their first name proposes the name less its suffix,
// by a drop and by a file given at start, once the run's second name is
// there.
TEST_F(Choosing, AnotherToolsFirstVolumeProposesItsFile)
{
  // All names are written before the first drop, because a proposal depends on the set's second
  // name being there: film.mkv.001 needs film.mkv.002, and xaa needs xab.
  for (const char* name : {"film.mkv.001", "film.mkv.002", "g.00", "g.01", "xaa", "xab"}) dir.Write(name, "v");
  const struct {
    const char* dropped;
    QString dest;
  } cases[] = {{"film.mkv.001", dir.Path("film.mkv")}, {"g.00", dir.Path("g")}, {"xaa", dir.Path("x")},
               {"film.mkv.002", "kept"}, {"xab", "kept"}};
  for (const auto& c : cases) {
    Find<QLineEdit>(w, "edDest2")->setText("kept");
    DropFile(dir.Path(c.dropped), 1);
    EXPECT_EQ(Find<QLineEdit>(w, "edDest2")->text(), c.dest) << c.dropped;
  }
  // Starting from another tab makes the index 1 below a result of OpenFile.
  Find<QTabWidget>(w, "PageControl1")->setCurrentIndex(3);
  w->OpenFile(dir.Path("film.mkv.001"));
  EXPECT_EQ(Find<QTabWidget>(w, "PageControl1")->currentIndex(), 1);
  EXPECT_EQ(Find<QLineEdit>(w, "edDest2")->text(), dir.Path("film.mkv"));
}

// "parvex FILE": the file is taken as a drop on the tab it belongs to.
TEST_F(Choosing, AFileGivenAtStartChoosesItsTab)
{
  struct Case {
    QString file;
    int tab;
    QStringList boxes;  // sourceEdit, destinationEdit, firstVolumeEdit, joinedEdit
  };
  // Only a first volume belongs to the join tab. A later one such as .00002 goes to the split tab
  // like an ordinary file, and the boxes of the tab not chosen stay empty.
  const Case cases[] = {
      {"/data/disk.img.00001", 1, {"", "", "/data/disk.img.00001", "/data/disk.img"}},
      {"/data/disk.img.00002", 0, {"/data/disk.img.00002", "/data/", "", ""}},
      {"/data/disk.img", 0, {"/data/disk.img", "/data/", "", ""}},
  };
  for (const Case& c : cases) {
    // Each case starts with empty boxes, or the paths of the case before would show up in the
    // comparison.
    for (QLineEdit* e : {Find<QLineEdit>(w, "edSource"), Find<QLineEdit>(w, "edDestination"),
                         Find<QLineEdit>(w, "edSource2"), Find<QLineEdit>(w, "edDest2")})
      e->clear();
    Find<QTabWidget>(w, "PageControl1")->setCurrentIndex(3);
    w->OpenFile(c.file);
    EXPECT_EQ(Find<QTabWidget>(w, "PageControl1")->currentIndex(), c.tab) << qPrintable(c.file);
    EXPECT_EQ(Boxes().mid(0, 4), c.boxes);
  }
  EXPECT_TRUE(Find<ui::JobTab>(w, "TabSheet3")->Job().Idle());
}

TEST_F(Choosing, DropOnTheHashTabStartsAHash)
{
  const QString file = dir.Write("f", "abc");
  DropFile(file, 2);
  EXPECT_EQ(Find<QLineEdit>(w, "edHash")->text(), file);
  ASSERT_TRUE(WaitUntil([this] { return Find<ui::JobTab>(w, "TabSheet3")->Job().Idle(); }));
  EXPECT_EQ(Find<QLineEdit>(w, "lblHash")->text(), "900150983cd24fb0d6963f7d28e17f72");
}

TEST_F(Choosing, DropsThatAreIgnored)
{
  // Three kinds of drop change nothing: a file on the About tab, two files at once, and an address
  // that is not a local file. The last two are tried on each of the other tabs.
  const QStringList before = Boxes();
  DropFile("/data/disk.img", 3);  // About tab
  for (int tab = 0; tab < 3; ++tab) {
    Drop({QUrl::fromLocalFile("/data/a"), QUrl::fromLocalFile("/data/b")}, tab);
    Drop({QUrl("https://example.org/disk.img")}, tab);
  }
  EXPECT_EQ(Boxes(), before);
  EXPECT_TRUE(Find<ui::JobTab>(w, "TabSheet3")->Job().Idle());
}

TEST_F(Choosing, DropWhileTheTabsJobRunsChangesNothing)
{
  HeldFile held(dir.Path("held"));
  // StartHash does not put the path into edHash, so the box is still empty below unless the drop
  // was wrongly taken.
  Find<ui::HashTab>(w, "TabSheet3")->StartHash(held.Path(), 1);
  ASSERT_TRUE(WaitUntil([&] { return Find<QLineEdit>(w, "lblHash")->text() == "Calculating hash.."; }));
  DropFile(dir.Write("other", "x"), 2);
  EXPECT_EQ(Find<QLineEdit>(w, "edHash")->text(), "");
  held.Release();
  ASSERT_TRUE(WaitUntil([this] { return Find<ui::JobTab>(w, "TabSheet3")->Job().Idle(); }));

  // The name ends in .00001 so that the same file can serve as the split's source and as the
  // join's first volume.
  HeldFile job(dir.Path("job.00001"));
  StartHeldSplitAndJoin(job);
  // The snapshot is taken after the helper has filled the boxes, so only the two drops can make a
  // difference.
  const QStringList before = Boxes();
  DropFile("/data/disk.img", 0);
  DropFile("/data/disk.img.00001", 1);
  EXPECT_EQ(Boxes(), before);
  EndHeldSplitAndJoin(job);
}

TEST_F(Choosing, ALongNameIsTakenWhole)
{
  // The length is 6 + 200 + 1 + 100 + 6 = 313 characters, and the assertion keeps it above 259
  // should the pieces be edited. The proposal loses only the six of .00001, leaving 307.
  const QString name = "/data/" + QString(200, QChar(u'a')) + "/" + QString(100, QChar(u'b')) + ".00001";
  ASSERT_GT(name.size(), 259);
  DropFile(name, 1);
  EXPECT_EQ(Find<QLineEdit>(w, "edSource2")->text(), name);
  EXPECT_EQ(Find<QLineEdit>(w, "edDest2")->text(), name.chopped(6));
}

TEST_F(Choosing, BrowseButtonsFillTheirBoxes)
{
  const QString file = dir.Write("disk.img.00001", "x");
  // The answer must be arranged before the click, since the click does not return until the dialog
  // it opens has closed.
  AnswerNextFileDialog(file);
  QTest::mouseClick(Find<QPushButton>(w, "bSource"), Qt::LeftButton);
  EXPECT_EQ(Find<QLineEdit>(w, "edSource")->text(), file);
  EXPECT_EQ(Find<QLineEdit>(w, "edDestination")->text(), QFileInfo(file).absolutePath() + "/");

  const QString folder = dir.Path("sub");
  // The folder has to exist before the dialog can choose it.
  ASSERT_TRUE(QDir().mkpath(folder));
  AnswerNextFileDialog(folder);
  QTest::mouseClick(Find<QPushButton>(w, "bDestination"), Qt::LeftButton);
  EXPECT_EQ(Find<QLineEdit>(w, "edDestination")->text(), folder);  // as the dialog gives it, no final separator

  Find<QTabWidget>(w, "PageControl1")->setCurrentIndex(1);
  AnswerNextFileDialog(file);
  QTest::mouseClick(Find<QPushButton>(w, "btnSource2"), Qt::LeftButton);
  EXPECT_EQ(Find<QLineEdit>(w, "edSource2")->text(), file);
  EXPECT_EQ(Find<QLineEdit>(w, "edDest2")->text(), dir.Path("disk.img"));

  // The destination may be a name that does not exist yet, and it replaces the proposal made from
  // the source.
  AnswerNextFileDialog(dir.Path("joined.img"));
  QTest::mouseClick(Find<QPushButton>(w, "btnDest2"), Qt::LeftButton);
  EXPECT_EQ(Find<QLineEdit>(w, "edDest2")->text(), dir.Path("joined.img"));
}

TEST_F(Choosing, CancelledDialogsChangeNothing)
{
  // Distinct texts in all four boxes would reveal one being cleared or overwritten by a cancelled
  // dialog.
  Find<QLineEdit>(w, "edSource")->setText("s");
  Find<QLineEdit>(w, "edDestination")->setText("d");
  Find<QLineEdit>(w, "edSource2")->setText("s2");
  Find<QLineEdit>(w, "edDest2")->setText("d2");
  const QStringList before = Boxes();
  for (QPushButton* b :
       {Find<QPushButton>(w, "bSource"), Find<QPushButton>(w, "bDestination"), Find<QPushButton>(w, "btnSource2"),
        Find<QPushButton>(w, "btnDest2"), Find<QPushButton>(w, "btnHash"), Find<QPushButton>(w, "btnHash2")}) {
    AnswerNextFileDialog({});
    QTest::mouseClick(b, Qt::LeftButton);
  }
  EXPECT_EQ(Boxes(), before);
  // The loop also pressed both hash buttons, and a cancelled choice there must not start a job.
  EXPECT_TRUE(Find<ui::JobTab>(w, "TabSheet3")->Job().Idle());
}

// Unlike a drop, a browse button still fills its boxes during the tab's job. The texts are read
// after both jobs have ended, so the end of a job must not undo the choice either. The join's
// destination changes from the helper's "joined" to v, taken from v.00001.
TEST_F(Choosing, BrowseWorksWhileAJobRuns)
{
  HeldFile job(dir.Path("job.00001"));
  StartHeldSplitAndJoin(job);
  const QString file = dir.Write("v.00001", "x");
  AnswerNextFileDialog(file);
  QTest::mouseClick(Find<QPushButton>(w, "bSource"), Qt::LeftButton);
  AnswerNextFileDialog(file);
  QTest::mouseClick(Find<QPushButton>(w, "btnSource2"), Qt::LeftButton);
  EndHeldSplitAndJoin(job);
  EXPECT_EQ(Find<QLineEdit>(w, "edSource")->text(), file);
  EXPECT_EQ(Find<QLineEdit>(w, "edSource2")->text(), file);
  EXPECT_EQ(Find<QLineEdit>(w, "edDest2")->text(), dir.Path("v"));
}

// The join's browse dialog lists every file at first, and offers a filter
// that narrows the list to first volumes, those of other tools' sets too.
TEST_F(Choosing, TheJoinBrowseDialogOffersFirstVolumesOfEveryKind)
{
  QStringList filters;
  QString selected;
  QTimer poll;
  // The dialog blocks the click in its own event loop, where this timer still fires. The handler
  // copies the filters and rejects the dialog, which lets mouseClick return. The captured locals
  // are declared before the timer and so outlive it.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
      filters = dialog->nameFilters();
      selected = dialog->selectedNameFilter();
      dialog->reject();
    }
  });
  poll.start(5);
  Find<QTabWidget>(w, "PageControl1")->setCurrentIndex(1);
  QTest::mouseClick(Find<QPushButton>(w, "btnSource2"), Qt::LeftButton);
  ASSERT_EQ(filters.size(), 2) << qPrintable(filters.join(";;"));
  EXPECT_EQ(filters[0], "All files (*)");
  EXPECT_EQ(selected, filters[0]);

  // The filter's label holds its glob patterns in parentheses, separated by spaces. They are taken
  // out and matched directly, without listing a folder.
  const QRegularExpressionMatch listed = QRegularExpression(R"(^First volumes \((.*)\)$)").match(filters[1]);
  ASSERT_TRUE(listed.hasMatch()) << qPrintable(filters[1]);
  const QStringList patterns = listed.captured(1).split(' ');
  // A pattern sees one name and not its neighbours, so sets counted from 0 and from 1 must both
  // pass: g.00 and g.01 are each a possible first volume.
  for (const char* first : {"film.mkv.00001", "film.mkv.001", "film.mkv.000", "g.00", "g.01", "a.0000", "a.0001",
                            "a.00000", "a.000000", "a.000001", "xaa", "film.mkv.aa"})
    EXPECT_TRUE(QDir::match(patterns, first)) << first;
  for (const char* later : {"film.mkv.00002", "film.mkv.002", "g.02", "a.000002", "xab", "film.mkv", "notes.txt"})
    EXPECT_FALSE(QDir::match(patterns, later)) << later;
}

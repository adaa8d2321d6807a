// The join job, driven through the Join tab as a user drives it: content and
// progress for sets of volumes, the checks and refusals before a join starts,
// cancel and its clean-up, failures, and volumes beyond 4 GiB.
#include "TestSupport.h"

#include "engine/set/Split.h"
#include "window/gui/NativePath.h"
#include "platform/Faults.h"
#include "window/MainWindow.h"
#include "window/JoinJob.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QProgressBar>
#include <QPushButton>
#include <QStorageInfo>
#include <QTabWidget>
#include <QTest>

#include <cstring>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace {

// Success texts in the tests below are compared whole or by this opening, so a change of the
// wording here must follow the wording that the window shows.
const QString kJoined = QStringLiteral("Cool! File has been joined.");

// The message of a join with no checksum file beside its n volumes.
QString Unlisted(qsizetype n)
{
  // The count is that of the files joined, not of those lying in the folder: the case with F,
  // F.00001, F.00002 and F.00003 expects "3 volumes joined", since F takes the place of F.00001.
  // One file gives the singular "1 volume".
  return kJoined +
         QStringLiteral(" No checksum file beside the set: its end was taken from the names found; %1 %2 joined.")
             .arg(n)
             .arg(n == 1 ? QStringLiteral("volume") : QStringLiteral("volumes"));
}

QString Volume(const QString& stem, int n)
{
  // The width of 5 is a minimum filled up with zeros: Volume("B", 3) is "B.00003", and a number of
  // six digits would keep them all. The number is put into ".%1" before the stem is joined on, so
  // a percent sign in the stem is never taken for a placeholder.
  return stem + QStringLiteral(".%1").arg(n, 5, 10, QLatin1Char('0'));
}

// Runs action once, on the window's thread, when watched gets an event of
// the given type; a worker that caused it through a step waits meanwhile.
class AtEvent : public QObject {
public:
  AtEvent(QObject* watched, QEvent::Type type, std::function<void()> action)
    : type_(type), action_(std::move(action))
  {
    // Qt drops an event filter when the filter object is destroyed, so a local AtEvent stops
    // watching at the end of its test. The watched widget has to live on the same thread as this
    // object.
    watched->installEventFilter(this);
  }

protected:
  bool eventFilter(QObject*, QEvent* event) override
  {
    // The action is emptied before it is called, not after. Unlocking a box at the end of a job
    // raises the same ReadOnlyChange as locking it did; without the exchange, the action that
    // clicks Join to cancel would click again then and start another join.
    if (event->type() == type_ && action_) std::exchange(action_, nullptr)();
    // False passes the event on, so the watched widget still handles it as usual.
    return false;
  }

private:
  QEvent::Type type_;
  std::function<void()> action_;
};

// Every file in a folder: its bytes, or where it leads for a symbolic link.
QMap<QString, QByteArray> Snapshot(const QString& folder)
{
  QMap<QString, QByteArray> files;
  // QDir::System is needed for links that lead nowhere, which Qt leaves out of a listing
  // otherwise; the test with the link "ahead" depends on it. Folders are not listed and not
  // entered, so a snapshot covers the files directly in the folder.
  for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files | QDir::System | QDir::Hidden))
    files[f.fileName()] = f.isSymLink() ? "link to " + f.symLinkTarget().toUtf8() : ReadAll(f.filePath());
  return files;
}

// What a join showed: the bar's values, and the message boxes.
struct Outcome {
  // Filled from valueChanged, which a progress bar emits when its value really changes: setting
  // 100 on a bar that stands at 100 adds nothing here. Several expectations of an empty list rest
  // on that.
  QList<int> shown;
  QList<ShownMessage> messages;
};

// The bar showed some of the progress values, rising, the last of them
// always (only the latest progress matters), then exactly the finish.
void ExpectBar(const Outcome& out, const QList<int>& progress, const QList<int>& finish)
{
  // Keeps the slices below from a negative start. A failed ASSERT leaves just this helper, not the
  // test that called it, so the caller's next checks still run.
  ASSERT_GE(out.shown.size(), finish.size() + (progress.isEmpty() ? 0 : 1));
  // The tail must match exactly, while what stands before it may have gaps. With progress {25, 50,
  // 75} and finish {100}, shown values {25, 75, 100} pass, but {25, 50, 100} do not, because 75 is
  // missing. With an empty finish the tail is empty and the whole list counts as progress.
  EXPECT_EQ(out.shown.mid(out.shown.size() - finish.size()), finish);
  ExpectRisingTo(out.shown.first(out.shown.size() - finish.size()), progress);
}

void ExpectOneMessage(const Outcome& out, const QString& caption, const QString& text)
{
  // An ASSERT, so that messages[0] is not read from an empty list when no box appeared. A second
  // box is a failure too.
  ASSERT_EQ(out.messages.size(), 1);
  EXPECT_EQ(out.messages[0].caption, caption);
  EXPECT_EQ(out.messages[0].text, text);
  // The box's error flag has to agree with its caption: set for "Error", clear for the "Info" of a
  // success.
  EXPECT_EQ(out.messages[0].error, caption == "Error");
}

// One input that must be turned down: source and dest are typed into the boxes as they stand, and
// text is the full message expected.
struct Refusal {
  const char* what;
  QString source;
  QString dest;
  QString text;
};

// Run types both paths and hands over to Click, which starts a job, optionally holds its worker at
// the opening of a file, waits for the end and gathers the bar's values and the boxes.
// ExpectRefused drives a table of inputs through Run. The widgets are looked up by object name, so
// renaming one in the window breaks these tests.
class Join : public WindowTest {
protected:
  void SetUp() override
  {
    WindowTest::SetUp();
    // The index counts from 0, so this brings the second tab to the front, where the boxes and
    // buttons of these tests are.
    Find<QTabWidget>(w, "PageControl1")->setCurrentIndex(1);
  }

  // Writes stem.00001, stem.00002, ... of the given sizes, each with bytes
  // of its own, and returns their names.
  QStringList WriteVolumes(const QString& stem, const std::vector<int>& sizes)
  {
    QStringList names;
    for (int n = 1; n <= int(sizes.size()); ++n) {
      names.append(Volume(stem, n));
      // The volume number is also the seed of the content, which lets a test build the expected
      // result without reading the files: sizes {3, 4} must join to Pattern(3, 1) + Pattern(4, 2).
      dir.Write(names.back(), Pattern(sizes[n - 1], n));
    }
    return names;
  }

  // Sends key events one by one, so that the box reacts as it does to a user. The check at the end
  // catches a locked box, since a read-only line edit takes no typed text. An empty text leaves
  // the box cleared.
  void Type(QLineEdit* box, const QString& text)
  {
    box->clear();
    QTest::keyClicks(box, text);
    EXPECT_EQ(box->text(), text);
  }

  // Returns at once without waiting for a job. The same button is Cancel while a join runs, so the
  // tests use this from within a held job to cancel it.
  void ClickJoin() { QTest::mouseClick(Find<QPushButton>(w, "bJoin"), Qt::LeftButton); }

  // Types the paths, clicks Join and waits until the job has ended. With
  // holdAt, the job is held as it opens that file, and atHold runs then.
  Outcome Run(const QString& source, const QString& dest, const QString& holdAt = {},
              const std::function<void()>& atHold = {})
  {
    // Type clears each box first, so neither a path of an earlier run nor a proposed destination
    // is left over when Join is clicked.
    Type(Find<QLineEdit>(w, "edSource2"), source);
    Type(Find<QLineEdit>(w, "edDest2"), dest);
    return Click(Find<QPushButton>(w, "bJoin"), holdAt, atHold);
  }

  // Clicks the button of a job of the tab and waits until the job has
  // ended, holding it as Run does.
  Outcome Click(QPushButton* button, const QString& holdAt = {}, const std::function<void()>& atHold = {})
  {
    Outcome out;
    // The context of the connection below. Being destroyed when Click returns, it cuts the
    // connection, so later changes of the bar do not write through the captured reference to out.
    QObject listener;
    QObject::connect(Find<QProgressBar>(w, "ProgressBar2"), &QProgressBar::valueChanged, &listener,
                     [&](int value) { out.shown.append(value); });
    if (!holdAt.isEmpty()) {
      // The hold has to be armed before the click, or the worker could open the file before anyone
      // waits for it. Whoever passes holdAt must pass atHold as well, since calling an empty
      // std::function throws.
      HoldAtOpen(holdAt);
      QTest::mouseClick(button, Qt::LeftButton);
      EXPECT_TRUE(WaitForHold());
      atHold();
      // The worker goes on from here. What atHold did, such as a cancel, was therefore in place
      // before the held file was opened.
      plat::faults::Release();
    } else {
      QTest::mouseClick(button, Qt::LeftButton);
    }
    // Waits for both the job's state and the end of the worker threads, so that the next run in
    // the same test does not start beside an old worker. The boxes are gathered after this, and
    // none at all is a valid result, as after a cancel.
    EXPECT_TRUE(
        WaitUntil([this] { return Find<ui::JobTab>(w, "TabSheet2")->Job().Idle() && gui::WorkerThread::Living() == 0; }));
    while (MessageShown()) out.messages.append(AcceptMessage());
    return out;
  }

  // The state in which a new join can start: the button reads Join again, both paths can be edited
  // and the job is at rest. A job that ended by cancel or failure must come back to it just as a
  // successful one does.
  void ExpectIdle()
  {
    EXPECT_EQ(Find<QPushButton>(w, "bJoin")->text(), "Join");
    EXPECT_FALSE(Find<QLineEdit>(w, "edSource2")->isReadOnly());
    EXPECT_FALSE(Find<QLineEdit>(w, "edDest2")->isReadOnly());
    EXPECT_TRUE(Find<ui::JobTab>(w, "TabSheet2")->Job().Idle());
  }

  // Each refusal shows its box and starts nothing; every file in the test's
  // folder stays as it was.
  void ExpectRefused(const std::vector<Refusal>& cases)
  {
    // Taken once for the whole table and compared after the last case, so a file changed by a
    // refused join is reported at the end, without the name of the case that did it.
    const QMap<QString, QByteArray> before = Snapshot(dir.Path("."));
    for (const Refusal& c : cases) {
      SCOPED_TRACE(c.what);
      const Outcome out = Run(c.source, c.dest);
      ExpectOneMessage(out, "Error", c.text);
      // The bar must not move at all, not even back to 0, because a refusal comes before the job
      // touches it.
      EXPECT_TRUE(out.shown.isEmpty());
      ExpectIdle();
    }
    EXPECT_EQ(Snapshot(dir.Path(".")), before);
  }
};

// One row of the table test: the files laid out in a folder, the one typed as source, and the ones
// whose bytes make up the result. Files that are laid out but absent from joined must be left out
// by the join.
struct JoinCase {
  const char* what;
  std::vector<std::pair<const char*, int>> files;  // name and size
  const char* given;
  std::vector<const char*> joined;  // the files the destination holds, in order
  // With n volumes the bar stands at k / (n + 1) × 100 after the k-th, which leaves the last share
  // for the finish. For five volumes the first gives 1/6, shown as 17, and the fifth 5/6, shown as
  // 83. The lone F.bin differs: its one step is 100 already.
  QList<int> progress;
  // Empty when the last step already filled the bar: setting 100 again emits no change, so there
  // is nothing to record.
  QList<int> finish;
};

TEST_F(Join, WritesTheGivenFileAndTheVolumesAfterItWithProgress)
{
  // In the row of seven the steps are eighths: 12.5 becomes 12, 37.5 becomes 38, 62.5 becomes 62
  // and 87.5 becomes 88, each half going to the even neighbour. In the row with G, the name
  // G.000004 has six digits, G.00004.bak goes on after the number and xG.00004 has another stem;
  // taking one of them for volume 4 would lead to a refusal because of a missing volume 3.
  const JoinCase cases[] = {
      {"one volume", {{"B.00001", 700}}, "B.00001", {"B.00001"}, {50}, {100}},
      {"five volumes",
       {{"B.00001", 100}, {"B.00002", 200}, {"B.00003", 300}, {"B.00004", 400}, {"B.00005", 5}},
       "B.00001",
       {"B.00001", "B.00002", "B.00003", "B.00004", "B.00005"},
       {17, 33, 50, 67, 83},
       {100}},
      {"seven volumes, with exact halves rounded to even",
       {{"B.00001", 1}, {"B.00002", 2}, {"B.00003", 3}, {"B.00004", 4}, {"B.00005", 5}, {"B.00006", 6},
        {"B.00007", 7}},
       "B.00001",
       {"B.00001", "B.00002", "B.00003", "B.00004", "B.00005", "B.00006", "B.00007"},
       {12, 25, 38, 50, 62, 75, 88},
       {100}},
      {"an empty volume still counts as a file",
       {{"B.00001", 10}, {"B.00002", 0}, {"B.00003", 10}},
       "B.00001",
       {"B.00001", "B.00002", "B.00003"},
       {25, 50, 75},
       {100}},
      {"a name without an extension stands in for volume 1",
       {{"F", 30}, {"F.00001", 40}, {"F.00002", 50}, {"F.00003", 60}},
       "F",
       {"F", "F.00002", "F.00003"},
       {25, 50, 75},
       {100}},
      {"a lone file fills the bar and still ends with the message", {{"F.bin", 90}}, "F.bin", {"F.bin"}, {100}, {}},
      {"names that only look like later volumes leave no gap",
       {{"G.00001", 14}, {"G.00002", 15}, {"G.000004", 16}, {"G.00004.bak", 17}, {"xG.00004", 18}},
       "G.00001",
       {"G.00001", "G.00002"},
       {33, 67},
       {100}},
      {"a folder with a full stop is not an extension",
       {{"d.x/G", 11}, {"d.x/G.00001", 12}, {"d.x/G.00002", 13}},
       "d.x/G",
       {"d.x/G", "d.x/G.00002"},
       {33, 67},
       {100}},
  };
  int caseNo = 0, seed = 0;
  for (const JoinCase& c : cases) {
    SCOPED_TRACE(c.what);
    const QString folder = QStringLiteral("case%1/").arg(++caseNo);
    // Makes the case's folder along with d.x, which just one row uses. The extra folder does not
    // disturb the comparison, since Snapshot lists no folders.
    QDir(dir.Path(folder + "d.x")).mkpath(".");
    // The seed runs on through all the cases, so files of equal size differ in content and a join
    // of the wrong file or in the wrong order shows up in the comparison.
    for (const auto& [name, size] : c.files) dir.Write(folder + name, Pattern(size, ++seed));
    QByteArray expected;
    for (const char* name : c.joined) expected += ReadAll(dir.Path(folder + name));
    const QMap<QString, QByteArray> before = Snapshot(dir.Path(folder));
    // The case before left the bar at 100. It is set back before Run connects its listener, so
    // this change is not recorded among the shown values.
    Find<QProgressBar>(w, "ProgressBar2")->setValue(0);

    const QString dest = dir.Path(folder + "joined");
    const Outcome out = Run(dir.Path(folder + c.given), dest);
    ExpectOneMessage(out, "Info", Unlisted(qsizetype(std::size(c.joined))));
    ExpectBar(out, c.progress, c.finish);
    EXPECT_EQ(Find<QProgressBar>(w, "ProgressBar2")->value(), 100);
    EXPECT_EQ(ReadAll(dest), expected);
    QMap<QString, QByteArray> after = Snapshot(dir.Path(folder));
    // The result lies in the same folder as the volumes. With it taken out, the two snapshots must
    // be equal, which also rules out a temporary file left behind.
    after.remove("joined");
    EXPECT_EQ(after, before);
    ExpectIdle();
  }
}

TEST_F(Join, LastStepsOf198And199VolumesEndOnAFullBarWithTheMessage)
{
  // 198 / 199 × 100 rounds to 99; 199 / 200 × 100 is 99.5, which rounds to
  // 100, so the bar is full before the finish.
  struct {
    int volumes;
    int lastStep;
    QList<int> finish;
  } const cases[] = {{198, 99, {100}}, {199, 100, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.volumes);
    const QString stem = QStringLiteral("v%1/B").arg(c.volumes);
    // Asks for the folder above the stem, such as v198, since the volumes are written straight
    // into it.
    QDir(dir.Path(stem)).mkpath("..");
    const QStringList names = WriteVolumes(stem, std::vector<int>(size_t(c.volumes), 1));
    QByteArray expected;
    for (const QString& name : names) expected += ReadAll(dir.Path(name));
    Find<QProgressBar>(w, "ProgressBar2")->setValue(0);

    const Outcome out = Run(dir.Path(names.front()), dir.Path(stem + ".joined"));
    ExpectOneMessage(out, "Info", Unlisted(c.volumes));
    // Guards the start index of the next line, which would be negative for a list that is too
    // short.
    ASSERT_GT(out.shown.size(), c.finish.size());
    // Compares just the end of the list, because earlier steps may be skipped. For 198 volumes it
    // must be 99, 100; for 199 it is 100 alone, as the finish then changes nothing.
    EXPECT_EQ(out.shown.mid(out.shown.size() - 1 - c.finish.size()), QList<int>{c.lastStep} + c.finish);
    EXPECT_EQ(Find<QProgressBar>(w, "ProgressBar2")->value(), 100);
    EXPECT_EQ(ReadAll(dir.Path(stem + ".joined")), expected);
  }
}

TEST_F(Join, ReplacesAnExistingDestination)
{
  const QStringList names = WriteVolumes("B", {3, 4});
  // The older file is far longer than the 7 bytes that replace it, so a join that wrote over its
  // start without dropping the rest would leave a tail behind and fail the comparison.
  const QString dest = dir.Write("joined", Pattern(5000, 99));
  const Outcome out = Run(dir.Path(names[0]), dest);
  ExpectOneMessage(out, "Info", Unlisted(2));
  EXPECT_EQ(ReadAll(dest), Pattern(3, 1) + Pattern(4, 2));
}

TEST_F(Join, ChecksTheInputInOrderBeforeStarting)
{
  const QString kNotExist = QStringLiteral("File is not exist. Please check again the filename");
  const QString kInvalid = QStringLiteral("The destination file has invalid path.");
  WriteVolumes("B", {5, 6, 7});
  const QString invalidDest = dir.Path("B.00002/joined");  // goes on below a file
  // The order of the checks shows in which message wins. Most rows pair a bad source with a
  // destination that is bad too: B.00003 is not a first volume, yet with invalidDest the message
  // must be the one about the destination, because the set is looked at last.
  const std::vector<Refusal> cases = {
      {"a missing source comes first", dir.Path("none"), invalidDest, kNotExist},
      {"a folder is no file", dir.Path("."), dir.Path("joined"), kNotExist},
      {"then a source held open elsewhere", dir.Path("B.00002"), invalidDest,
       "The file is in use and cannot be accessed."},
      {"a device held open everywhere is no file, not one in use", "/dev/null", invalidDest,
       QStringLiteral("Cannot open \u201c/dev/null\u201d: it is not a regular file.")},
      {"then an invalid destination", dir.Path("B.00001"), invalidDest, kInvalid},
      {"the checks of the set come after those", dir.Path("B.00003"), invalidDest, kInvalid},
  };
  // Has to stay open until ExpectRefused returns, as the row for B.00002 relies on it. An open
  // handle in the test's own process counts as in use here, even one that just reads.
  QFile held(dir.Path("B.00002"));
  ASSERT_TRUE(held.open(QIODevice::ReadOnly));
  ExpectRefused(cases);
}

TEST_F(Join, RefusesASetThatWouldJoinWrongly)
{
  int seed = 0;
  // Four small sets, each with its own irregularity: B has volumes 1 to 3 and a six-digit name, C
  // lacks number 3, D jumps from 2 to 9, and E.bin stands for volume 1 with number 2 missing.
  for (const char* name : {"B.00001", "B.00002", "B.00003", "B.000001", "C.00001", "C.00002", "C.00004", "D.00001",
                           "D.00002", "D.00009", "E.bin", "E.00003"})
    dir.Write(name, Pattern(10, seed++));
  const auto firstVolume = [this](const char* given, const char* first) {
    return QStringLiteral("\u201c%1\u201d is not the first volume of a set: join it from \u201c%2\u201d.")
        .arg(dir.Path(given), dir.Path(first));
  };
  // The message names the first number that is absent and the next volume that is there, however
  // far apart: for D those are D.00003 and D.00009.
  const auto gap = [this](const char* missing, const char* later) {
    return QStringLiteral("The volume \u201c%1\u201d is missing, although the set goes on with \u201c%2\u201d. Put "
                          "the missing volume back before joining.")
        .arg(dir.Path(missing), dir.Path(later));
  };
  const std::vector<Refusal> cases = {
      {"a later volume given first", dir.Path("B.00003"), dir.Path("joined"), firstVolume("B.00003", "B.00001")},
      {"volume 1 as the join never names it", dir.Path("B.000001"), dir.Path("joined"),
       firstVolume("B.000001", "B.00001")},
      {"a gap", dir.Path("C.00001"), dir.Path("joined"), gap("C.00003", "C.00004")},
      {"a gap far below the next volume", dir.Path("D.00001"), dir.Path("joined"), gap("D.00003", "D.00009")},
      {"a gap after a given file that is no volume", dir.Path("E.bin"), dir.Path("joined"),
       gap("E.00002", "E.00003")},
  };
  ExpectRefused(cases);
}

TEST_F(Join, RefusesADestinationThatTheJoinReads)
{
  const QStringList names = WriteVolumes("B", {5, 6, 7});
  ASSERT_TRUE(QDir(dir.Path(".")).mkdir("sub"));
  // A hard link is the same file under another name, so comparing paths cannot reveal it. The join
  // has to compare the identity of the files to refuse this destination.
  ASSERT_EQ(::link(QFile::encodeName(dir.Path("B.00002")).constData(), QFile::encodeName(dir.Path("hard")).constData()),
            0);
  ASSERT_TRUE(QFile::link(dir.Path("B.00003"), dir.Path("soft")));
  ASSERT_TRUE(QFile::link(dir.Path("B.00004"), dir.Path("ahead")));  // leads nowhere yet
  // The message quotes the destination as it was typed, but names the volume by its plain path, so
  // the user sees which file of the set is meant even through a link.
  const auto reads = [this](const QString& dest, const char* file) {
    return QStringLiteral("The destination \u201c%1\u201d is \u201c%2\u201d, a file that the join reads. Please "
                          "choose another destination file.")
        .arg(dest, dir.Path(file));
  };
  // B.00004 does not exist yet, so no check against existing volumes can find it. Created as the
  // destination, it would continue the run B.00001 to B.00003, which is why it has a message of
  // its own.
  const auto next = [this](const QString& dest) {
    return QStringLiteral("The destination \u201c%1\u201d would become \u201c%2\u201d, the next volume of the set, "
                          "and be joined into itself. Please choose another destination file.")
        .arg(dest, dir.Path("B.00004"));
  };
  const QString given = dir.Path("B.00001");
  // Goes down into "sub" and back up again. The folder was created above because such a path
  // resolves on disk only when each part of it exists.
  const QString spelled = dir.Path("sub/../B.00001");
  const QString nextSpelled = dir.Path("sub/../B.00004");
  const std::vector<Refusal> cases = {
      {"the given file", given, given, reads(given, "B.00001")},
      {"the given file spelled otherwise", given, spelled, reads(spelled, "B.00001")},
      {"a hard link to a volume", given, dir.Path("hard"), reads(dir.Path("hard"), "B.00002")},
      {"a symbolic link to a volume", given, dir.Path("soft"), reads(dir.Path("soft"), "B.00003")},
      {"the number after the run", given, dir.Path("B.00004"), next(dir.Path("B.00004"))},
      {"the number after the run spelled otherwise", given, nextSpelled, next(nextSpelled)},
      {"a link to the number after the run", given, dir.Path("ahead"), next(dir.Path("ahead"))},
  };
  ExpectRefused(cases);
  // Writing through the link "ahead" would have created this file, so its absence shows that the
  // link was not followed for writing either.
  EXPECT_FALSE(QFileInfo::exists(dir.Path("B.00004")));
}

TEST_F(Join, CancelDeletesTheDestinationAndShowsNothing)
{
  const QStringList names = WriteVolumes("B", {100, 200, 300, 400, 500});
  const QMap<QString, QByteArray> before = Snapshot(dir.Path("."));
  struct {
    const char* what;
    // While the job waits at this volume, the ones before it are done. For at = 3, two of five are
    // joined and the bar stands at 2/6, which is 33.
    int at;  // the volume being opened
    int clicks;
    QList<int> progress;
  } const cases[] = {
      {"before the third of five", 3, 1, {17, 33}},
      {"by a double click, before the fourth: the second click starts nothing", 4, 2, {17, 33, 50}},
      {"before the last", 5, 1, {17, 33, 50, 67}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Find<QProgressBar>(w, "ProgressBar2")->setValue(0);
    const QString dest = dir.Path("joined");
    const Outcome out = Run(dir.Path(names[0]), dest, dir.Path(names[c.at - 1]), [&] {
      EXPECT_EQ(Find<QProgressBar>(w, "ProgressBar2")->value(), c.progress.back());
      // The clicks all arrive while the worker is still held. The first asks for the stop; the
      // second must neither undo it nor queue another join, which the lack of messages and the
      // idle state below confirm.
      for (int n = 0; n < c.clicks; ++n) ClickJoin();
    });
    EXPECT_TRUE(out.messages.isEmpty());
    // A cancel after some progress takes the bar back to 0, unlike a failure, which leaves it
    // where it was.
    ExpectBar(out, c.progress, {0});
    EXPECT_EQ(Find<QProgressBar>(w, "ProgressBar2")->value(), 0);
    EXPECT_FALSE(QFileInfo::exists(dest));
    // Compares the whole folder, so that a partial result under a temporary name would be noticed
    // as well as one under the final name.
    EXPECT_EQ(Snapshot(dir.Path(".")), before);
    ExpectIdle();
  }
}

TEST_F(Join, CancelBeforeTheFirstFileLeavesAFullBarFull)
{
  const QStringList names = WriteVolumes("B", {10, 20});
  // A complete join first, to leave the bar at 100 as a user would find it before starting the
  // next one.
  ExpectOneMessage(Run(dir.Path(names[0]), dir.Path("earlier")), "Info", Unlisted(2));
  ASSERT_EQ(Find<QProgressBar>(w, "ProgressBar2")->value(), 100);

  // The worker locks the boxes before it opens any file, and waits while
  // that step runs.
  AtEvent cancel(Find<QLineEdit>(w, "edDest2"), QEvent::ReadOnlyChange, [this] { ClickJoin(); });
  const Outcome out = Run(dir.Path(names[0]), dir.Path("joined"));
  EXPECT_TRUE(out.messages.isEmpty());
  // The cancel comes before there is any progress, so the bar is not touched: a reset to 0 would
  // appear here as a shown value.
  EXPECT_TRUE(out.shown.isEmpty());
  EXPECT_EQ(Find<QProgressBar>(w, "ProgressBar2")->value(), 100);
  EXPECT_FALSE(QFileInfo::exists(dir.Path("joined")));
  EXPECT_EQ(ReadAll(dir.Path(names[0])), Pattern(10, 1));
  ExpectIdle();
}

TEST_F(Join, DestinationThatCannotBeWrittenIsReported)
{
  const QStringList names = WriteVolumes("B", {10, 20});
  // This content must survive the failed join below, which is possible because the result is
  // written under a temporary name and not straight into the old file.
  dir.Write("full", "an older file");
  // The disk fills up while the destination is written.
  plat::faults::Arm({.op = plat::faults::Op::Write,
                     .pathPart = QFile::encodeName(dir.Path("full.parvex-")).toStdString(),
                     .afterBytes = 5,
                     .code = std::make_error_code(std::errc::no_space_on_device)});
  struct {
    const char* what;
    QString dest;
    const char* action;
    const char* reason;
  } const cases[] = {
      {"in a missing folder", dir.Path("missing/joined"), "create", "No such file or directory"},
      {"on a full disk, over an older file", dir.Path("full"), "write", "No space left on device"},
  };
  const QMap<QString, QByteArray> before = Snapshot(dir.Path("."));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A value that neither a start at 0 nor a finish at 100 would leave, so the check below can
    // tell that the failure did not move the bar.
    Find<QProgressBar>(w, "ProgressBar2")->setValue(42);
    const Outcome out = Run(dir.Path(names[0]), c.dest);
    ExpectOneMessage(out, "Error",
                     QStringLiteral("Cannot %1 \u201c%2\u201d: %3.").arg(c.action, c.dest, c.reason));
    EXPECT_TRUE(out.shown.isEmpty());
    EXPECT_EQ(Find<QProgressBar>(w, "ProgressBar2")->value(), 42);
    // Holds for both cases: the older file keeps its bytes, and the partly written temporary file
    // has been removed.
    EXPECT_EQ(Snapshot(dir.Path(".")), before);
    ExpectIdle();
  }
  EXPECT_FALSE(QFileInfo::exists(dir.Path("missing")));
}

TEST_F(Join, VolumeThatCannotBeOpenedStopsTheJoinAndLeavesNoDestination)
{
  // The second volume is empty but is still opened in its turn, so the fault armed for its name
  // takes effect.
  const QStringList names = WriteVolumes("B", {10, 0, 30});
  // Another program holds the second volume.
  plat::faults::Arm({.op = plat::faults::Op::Open,
                     .pathPart = QFile::encodeName(dir.Path(names[1])).toStdString(),
                     .code = plat::make_error_code(plat::FileErrc::SharingViolation)});
  const QString dest = dir.Path("joined");
  const Outcome out = Run(dir.Path(names[0]), dest);
  ExpectOneMessage(out, "Error",
                   QStringLiteral("Cannot open \u201c%1\u201d: the file is in use by another program.")
                       .arg(dir.Path(names[1])));
  // One of three volumes was finished before the failure: 1/4 gives 25. The bar stays there, with
  // neither a finish nor a reset.
  EXPECT_EQ(out.shown, QList<int>{25});
  EXPECT_FALSE(QFileInfo::exists(dest));
  EXPECT_EQ(ReadAll(dir.Path(names[2])), Pattern(30, 3));
  ExpectIdle();

  // After a cancel the user asked for the stop: the join ends quietly.
  Find<QProgressBar>(w, "ProgressBar2")->setValue(0);
  // Held at the first volume, so the stop is asked for before the second one is reached. The bar
  // was put at 0 beforehand, and a reset to the same value is no change, hence the empty list
  // below.
  const Outcome cancelled = Run(dir.Path(names[0]), dest, dir.Path(names[0]), [this] { ClickJoin(); });
  EXPECT_TRUE(cancelled.messages.isEmpty());
  EXPECT_TRUE(cancelled.shown.isEmpty());
  EXPECT_FALSE(QFileInfo::exists(dest));
  ExpectIdle();
}

TEST_F(Join, GivenFileGoneAfterTheClickIsReportedNotJoinedAsEmpty)
{
  const QStringList names = WriteVolumes("B", {10, 20});
  const QString source = dir.Path(names[0]);
  // The lock of the boxes comes after the checks of the input and before a file is opened.
  // Removing the source at that moment gets past the check for a missing file and makes the
  // opening itself fail.
  AtEvent remove(Find<QLineEdit>(w, "edDest2"), QEvent::ReadOnlyChange, [&] { QFile::remove(source); });
  const QString dest = dir.Path("joined");
  const Outcome out = Run(source, dest);
  ExpectOneMessage(out, "Error", QStringLiteral("Cannot open \u201c%1\u201d: No such file or directory.").arg(source));
  EXPECT_TRUE(out.shown.isEmpty());
  EXPECT_EQ(ReadAll(dir.Path(names[1])), Pattern(20, 2));
}

// A sparse file of the given size with marker bytes at the given offsets.
void WriteSparse(const QString& path, qint64 size, const std::vector<std::pair<qint64, QByteArray>>& markers)
{
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  // Sets the length without writing data. Where the file system supports holes, a file beyond 4
  // GiB then takes hardly any room, and the parts between the markers read as zeros.
  ASSERT_TRUE(f.resize(size));
  // Markers have to end within the given size, since a write past the end would make the file
  // longer than asked for.
  for (const auto& [offset, bytes] : markers) {
    ASSERT_TRUE(f.seek(offset));
    ASSERT_EQ(f.write(bytes), bytes.size());
  }
}

QByteArray ReadAt(const QString& path, qint64 offset, qint64 n)
{
  QFile f(path);
  // A failure gives an empty array, which differs from the bytes a test expects and so fails its
  // comparison there. Fewer than n bytes come back near the end of the file.
  if (!f.open(QIODevice::ReadOnly) || !f.seek(offset)) return {};
  return f.read(n);
}

// True when file holds the parts one after another; read in large chunks,
// so gigabytes compare quickly in little memory.
bool HoldsInOrder(const QString& file, const QStringList& parts)
{
  constexpr qint64 kChunk = 16 << 20;
  QFile whole(file);
  if (!whole.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return false;
  // Two buffers of 16 MiB serve the whole comparison. They can start uninitialized because only
  // the n bytes just read into both are compared.
  QByteArray expected(kChunk, Qt::Uninitialized), got(kChunk, Qt::Uninitialized);
  for (const QString& name : parts) {
    QFile part(name);
    if (!part.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return false;
    // The last chunk of a part is usually shorter than the buffer, so the same n is asked of the
    // joined file, whose position runs on from part to part. An empty part adds nothing.
    for (qint64 n; (n = part.read(expected.data(), kChunk)) > 0;) {
      if (whole.read(got.data(), n) != n || std::memcmp(got.constData(), expected.constData(), size_t(n)) != 0)
        return false;
    }
  }
  // The parts may match and the file still be too long; one more byte to read means that something
  // follows the last part.
  char extra;
  return whole.read(&extra, 1) == 0;
}

TEST_F(Join, VolumesBeyondFourGiB)
{
  constexpr qint64 k4G = qint64(1) << 32;
  // The first size needs more than 32 bits: a count cut to 32 bits would turn 4 GiB + 4099 into
  // 4099. The odd remainders keep the borders between volumes away from round offsets.
  const qint64 sizes[] = {k4G + 4099, (1 << 20) + 5, 1};
  const qint64 total = sizes[0] + sizes[1] + sizes[2];
  // tmpfs keeps this quick; the result takes real room there.
  QString base = QStringLiteral("/dev/shm");
  // The margin of 512 MiB comes on top of the full size of the result, while the sparse volumes
  // need little. Where /dev/shm does not exist, QStorageInfo reports -1 bytes, so the temporary
  // folder is taken.
  if (QStorageInfo(base).bytesAvailable() < total + (qint64(512) << 20)) base = QDir::tempPath();
  // Asked again because the base may have changed. A lack of room skips the test, as it says
  // nothing about the join.
  if (QStorageInfo(base).bytesAvailable() < total + (qint64(512) << 20))
    GTEST_SKIP() << "no room for a join beyond 4 GiB";
  // Removes the folder and the gigabytes in it when the test ends, also after a failed ASSERT.
  QTemporaryDir big(base + "/parvex-join-XXXXXX");
  ASSERT_TRUE(big.isValid());
  const QString stem = big.filePath("big");
  // "edge" starts 2 bytes before the 4 GiB mark and ends 2 bytes after it, so an offset that wraps
  // there would tear it apart or misplace it. "end" takes up the last 3 bytes of the volume.
  WriteSparse(Volume(stem, 1), sizes[0],
              {{0, "first"}, {k4G / 2, "middle"}, {k4G - 2, "edge"}, {sizes[0] - 3, "end"}});
  WriteSparse(Volume(stem, 2), sizes[1], {{0, "second"}, {sizes[1] - 1, "!"}});
  WriteSparse(Volume(stem, 3), sizes[2], {{0, "z"}});

  const QString dest = big.filePath("joined");
  const Outcome out = Run(Volume(stem, 1), dest);
  ExpectOneMessage(out, "Info", Unlisted(3));
  ExpectBar(out, {25, 50, 75}, {100});
  EXPECT_EQ(QFileInfo(dest).size(), total);
  EXPECT_EQ(ReadAt(dest, k4G - 2, 4), "edge");
  EXPECT_EQ(ReadAt(dest, sizes[0] - 3, 3), "end");
  EXPECT_EQ(ReadAt(dest, sizes[0], 6), "second");
  // Spans the last border: "!" is the final byte of volume 2 and "z" the whole of volume 3.
  EXPECT_EQ(ReadAt(dest, total - 2, 2), "!z");
  // The markers probe a few places only; this compares the full content, including the long
  // stretches of zeros.
  EXPECT_TRUE(HoldsInOrder(dest, {Volume(stem, 1), Volume(stem, 2), Volume(stem, 3)}));
}

}  // namespace

#ifndef _WIN32  // md5sum writes the list
// A set with its checksum file: the message of the success adds that the
// volumes matched it; a volume that differs is named in the error box, and
// nothing is joined.
TEST_F(Join, ACheckedSetSaysSoAndAVolumeThatDiffersIsNamed)
{
  const QStringList names = WriteVolumes("B", {100, 200, 300});
  // A line that is no entry, which the reader of the list has to pass over.
  QByteArray list = "# a set\n";
  for (const QString& name : names)
    list += QByteArray::fromStdString(support::Md5sum(QFile::encodeName(dir.Path(name)).toStdString())) + "  " +
            name.toUtf8() + "\n";
  // The join is not told of this file; it finds it by its name, the stem of the set followed by
  // ".volumes.md5".
  dir.Write("B.volumes.md5", list);
  const QString sums = dir.Path("B.volumes.md5");
  const QString dest = dir.Path("joined");
  ExpectOneMessage(
      Run(dir.Path(names[0]), dest), "Info",
      kJoined +
          QStringLiteral(" The bytes joined from all 3 volumes matched the checksum file \u201c%1\u201d.").arg(sums));
  EXPECT_EQ(ReadAll(dest), Pattern(100, 1) + Pattern(200, 2) + Pattern(300, 3));

  QByteArray second = ReadAll(dir.Path(names[1]));
  // Flips a single bit and keeps the length at 200 bytes, so the difference can be found by the
  // checksum but not by the size.
  second[50] = char(second[50] ^ 1);
  dir.Write(names[1], second);
  // Takes away the result of the first join, so that a file found at the end could only come from
  // the second.
  QFile::remove(dest);
  const Outcome out = Run(dir.Path(names[0]), dest);
  ExpectOneMessage(
      out, "Error",
      QStringLiteral("The volume \u201c%1\u201d does not match the checksum file \u201c%2\u201d: its content "
                     "is not what was split. Nothing was joined. Copy it again from the source, or remove "
                     "the checksum file to join without checking.")
          .arg(dir.Path(names[1]), sums));
  // Where exactly the bar stops is left open; it just must not look like a finished join.
  EXPECT_LT(Find<QProgressBar>(w, "ProgressBar2")->value(), 100);
  EXPECT_FALSE(QFileInfo::exists(dest));
  ExpectIdle();
}
#endif

// Enter in a box of the Join tab, or on its button, starts the join as a
// click would; while the join runs, Enter neither cancels it nor starts
// another.
TEST_F(Join, EnterStartsTheJoinAndNeverCancelsIt)
{
  const QStringList names = WriteVolumes("E", {100, 200});
  const QString dest = dir.Path("joined");
  Type(Find<QLineEdit>(w, "edSource2"), dir.Path(names[0]));
  Type(Find<QLineEdit>(w, "edDest2"), dest);
  // Covers both keys, Return of the main block and Enter of the number pad, and the three widgets
  // that may hold the focus.
  const std::pair<QWidget*, Qt::Key> presses[] = {{Find<QLineEdit>(w, "edSource2"), Qt::Key_Return},
                                                  {Find<QLineEdit>(w, "edDest2"), Qt::Key_Enter},
                                                  {Find<QPushButton>(w, "bJoin"), Qt::Key_Return}};
  for (const auto& [box, key] : presses) {
    SCOPED_TRACE(box->objectName().toStdString());
    // Without this, the content check at the end of the loop could pass on the result of the press
    // before.
    QFile::remove(dest);
    // Where the keyboard sends the key: the message box before took the
    // window's activation.
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    box->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), box);
    QTest::keyClick(box, key);
    EXPECT_TRUE(AcceptMessage().text.startsWith(kJoined));
    ASSERT_TRUE(WaitUntil([this] { return Find<ui::JobTab>(w, "TabSheet2")->Job().Idle(); }));
    EXPECT_EQ(ReadAll(dest), Pattern(100, 1) + Pattern(200, 2));
  }

  // A join held at the open of its first volume.
  HeldFile held(dir.Path("H.00001"));
  dir.Write("H.00001", Pattern(3000));
  Type(Find<QLineEdit>(w, "edSource2"), held.Path());
  Type(Find<QLineEdit>(w, "edDest2"), dir.Path("H"));
  QTest::keyClick(Find<QLineEdit>(w, "edDest2"), Qt::Key_Return);
  ASSERT_TRUE(WaitUntil([] { return plat::faults::Held() == 1; }));
  // The keys go straight to the widgets while the worker is held. The last one goes to the button
  // that now reads Cancel, where a press of Return could easily count as a click.
  for (const auto& [box, key] : presses) QTest::keyClick(box, key);
  EXPECT_EQ(Find<ui::JobTab>(w, "TabSheet2")->Job().Current(), gui::JobState::State::Running);
  EXPECT_EQ(Find<QPushButton>(w, "bJoin")->text(), "Cancel");
  // After the release the join must run to its normal end with its success message, which shows
  // that none of the keys was kept as a cancel.
  held.Release();
  EXPECT_TRUE(AcceptMessage().text.startsWith(kJoined));
  ASSERT_TRUE(WaitUntil([this] { return Find<ui::JobTab>(w, "TabSheet2")->Job().Idle(); }));
  EXPECT_EQ(ReadAll(dir.Path("H")), Pattern(3000));
}

// A set with recovery files: a lost volume is rebuilt and the message of
// the success says so.
TEST_F(Join, ARebuiltVolumeIsNamedInTheMessage)
{
  const QByteArray data = Pattern(5000, 7);
  const QString source = dir.Write("R", data);
  // Volumes of 1024 bytes cut the 5000 bytes into five, four full ones and a last one of 904. With
  // one lost, the message below counts 4 volumes read and 1 rebuilt.
  engine::SplitSettings settings{1024};
  settings.recovery = 1;
  ASSERT_EQ(engine::RunSplit(engine::PlanSplit(gui::ToPath(source), {}, settings), {}, {}), engine::Outcome::Done);
  QFile::remove(source);
  QFile::remove(dir.Path("R.00002"));
  const QString dest = dir.Path("joined");
  ExpectOneMessage(
      Run(dir.Path("R.00001"), dest), "Info",
      kJoined +
          QStringLiteral(" The bytes joined matched the checksum file \u201c%1\u201d: 4 volumes as they were read, "
                         "1 volume rebuilt from the recovery files. "
                         "Volume 2 was missing; it was rebuilt from the recovery files.")
              .arg(dir.Path("R.volumes.md5")));
  EXPECT_EQ(ReadAll(dest), data);
  // The join rebuilds the volume for its output only and does not put it back into the set; that
  // is what Repair does.
  EXPECT_FALSE(QFileInfo::exists(dir.Path("R.00002")));
}

// The Join tab's Check and Repair on sets with recovery files: the answer in
// the tab's line, the message that names each volume, and the set on disk.
class CheckAndRepair : public Join {
protected:
  // Splits data into 1 KB volumes of stem with recovery data for that many
  // lost volumes, as parvex-cli split --recovery does, and removes the file
  // split; returns the first volume.
  QString SplitWithRecovery(const QString& stem, const QByteArray& data, int recovery)
  {
    const QString source = dir.Write(stem, data);
    engine::SplitSettings settings{1024};
    settings.recovery = recovery;
    // An EXPECT, because ASSERT returns without a value and cannot be used in a function that
    // returns one. A failed split shows here, and again in the checks of the caller.
    EXPECT_EQ(engine::RunSplit(engine::PlanSplit(gui::ToPath(source), {}, settings), {}, {}), engine::Outcome::Done);
    QFile::remove(source);
    return dir.Path(Volume(stem, 1));
  }

  void Damage(const QString& path, qint64 at)
  {
    // ReadWrite opens the file without emptying it, so all the other bytes stay as they are.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(at));
    char byte = 0;
    ASSERT_TRUE(file.getChar(&byte));
    // Reading the byte moved the position past it, so it has to be set back before the write.
    ASSERT_TRUE(file.seek(at));
    // The complement differs from the byte whatever its value was, so the damage is certain, and
    // the length of the file does not change.
    ASSERT_TRUE(file.putChar(char(~byte)));
  }

  Outcome Check(const QString& first)
  {
    Type(Find<QLineEdit>(w, "edSource2"), first);
    return Click(Find<QPushButton>(w, "bCheck"));
  }

  // Hides the function of the base class, which is not virtual: tests of this fixture get the
  // wider check, while ExpectRefused in Join would still call the narrower one.
  void ExpectIdle()
  {
    Join::ExpectIdle();
    EXPECT_EQ(Find<QPushButton>(w, "bCheck")->text(), "Check");
    EXPECT_EQ(Find<QPushButton>(w, "bRepair")->text(), "Repair");
    for (QPushButton* b :
         {Find<QPushButton>(w, "bJoin"), Find<QPushButton>(w, "bCheck"), Find<QPushButton>(w, "bRepair")})
      EXPECT_TRUE(b->isEnabled());
  }
};

TEST_F(CheckAndRepair, CheckAnswersInTheLineAndNamesEachVolumeWritingNothing)
{
  const QByteArray data = Pattern(5000, 3);
  const QString first = SplitWithRecovery("R", data, 2);
  struct Case {
    const char* what;
    // The harm adds up, since all cases work on the same set: the third starts with R.00002
    // missing and R.00004 damaged, and removes two more volumes.
    std::function<void()> harm;
    QString line;
    QString message;  // none for a whole set
  };
  // Each of the five volumes counts 4 slices, so recovery data for 2 lost volumes amounts to 8. In
  // the last case volumes 2, 3 and 5 are missing, which is 12 slices, and 1 slice of volume 4 is
  // damaged: 13 are needed and 8 are there, so the message asks for 5 more.
  const Case cases[] = {
      {"intact", [] {}, "The set is whole.", {}},
      {"one missing, one damaged",
       [&] {
         QFile::remove(dir.Path("R.00002"));
         Damage(dir.Path("R.00004"), 300);
       },
       "1 volume is missing and 1 damaged; the recovery files can rebuild them.",
       QStringLiteral("\u201cR.00002\u201d: missing\n\u201cR.00004\u201d: damaged (1 of 4 slices)\n"
                      "1 volume is missing and 1 damaged; the recovery files can rebuild them.")},
      {"beyond repair",
       [&] {
         QFile::remove(dir.Path("R.00003"));
         QFile::remove(dir.Path("R.00005"));
       },
       "3 volumes are missing and 1 damaged; the recovery files cannot rebuild them: 5 more recovery slices are "
       "needed.",
       QStringLiteral("\u201cR.00002\u201d: missing\n\u201cR.00003\u201d: missing\n"
                      "\u201cR.00004\u201d: damaged (1 of 4 slices)\n\u201cR.00005\u201d: missing\n"
                      "3 volumes are missing and 1 damaged; the recovery files cannot rebuild them: 5 more recovery "
                      "slices are needed.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Done before the snapshot, so that the comparison below covers what the check did and not the
    // harm itself.
    c.harm();
    const QMap<QString, QByteArray> before = Snapshot(dir.Path("."));
    const Outcome out = Check(first);
    EXPECT_EQ(Find<QLabel>(w, "lblCheck")->text(), c.line);
    // A whole set is answered in the tab's line alone, without a box to dismiss.
    if (c.message.isEmpty()) EXPECT_TRUE(out.messages.isEmpty());
    else ExpectOneMessage(out, "Info", c.message);
    // A full bar means that the check ran to its end, not that the set is whole: it is expected
    // for the damaged sets too.
    EXPECT_EQ(Find<QProgressBar>(w, "ProgressBar2")->value(), 100);
    EXPECT_EQ(Snapshot(dir.Path(".")), before);
    ExpectIdle();
  }
  // A new source is a new question: the answer goes.
  Type(Find<QLineEdit>(w, "edSource2"), dir.Path("other.00001"));
  EXPECT_EQ(Find<QLabel>(w, "lblCheck")->text(), "");
}

TEST_F(CheckAndRepair, RepairMendsTheSetOnDiskThenCheckSaysWhole)
{
  const QByteArray data = Pattern(5000, 4);
  const QString first = SplitWithRecovery("R", data, 2);
  // Kept before the harm is done, to prove later that the rebuilt volumes match the originals byte
  // for byte and do not merely pass the program's own check.
  const QByteArray second = ReadAll(dir.Path("R.00002")), fourth = ReadAll(dir.Path("R.00004"));
  QFile::remove(dir.Path("R.00002"));
  Damage(dir.Path("R.00004"), 10);
  Type(Find<QLineEdit>(w, "edSource2"), first);
  const Outcome repaired = Click(Find<QPushButton>(w, "bRepair"));
  ExpectOneMessage(repaired, "Info",
                   QStringLiteral("\u201cR.00002\u201d: rebuilt: it was missing\n"
                                  "\u201cR.00004\u201d: rebuilt: it was damaged (1 of 4 slices)\nThe set is whole."));
  EXPECT_EQ(Find<QLabel>(w, "lblCheck")->text(), "The set is whole.");
  EXPECT_EQ(repaired.shown.back(), 100);
  // The bar reaches 100 once, at the very end. A repair that filled it after its checking part and
  // then started over for the rebuilding would count 2.
  EXPECT_EQ(repaired.shown.count(100), 1);
  EXPECT_EQ(ReadAll(dir.Path("R.00002")), second);
  EXPECT_EQ(ReadAll(dir.Path("R.00004")), fourth);
  ExpectIdle();

  // The source box still holds the first volume, so the check looks at the set just repaired.
  const Outcome checked = Click(Find<QPushButton>(w, "bCheck"));
  EXPECT_TRUE(checked.messages.isEmpty());
  EXPECT_EQ(Find<QLabel>(w, "lblCheck")->text(), "The set is whole.");
  // The set joins whole, and par2 finds it so too.
  EXPECT_TRUE(Run(first, dir.Path("joined")).messages.front().text.startsWith(kJoined));
  EXPECT_EQ(ReadAll(dir.Path("joined")), data);
  // kNoPar2 leaves this part out; any other result must be 0, the exit status of a successful
  // verification.
  if (const int verified = Par2Verify(dir.Path("R.par2")); verified != kNoPar2) {
    EXPECT_EQ(verified, 0);
  }
}

// While a repair runs its button is Cancel and Join and Check are locked; a
// cancel leaves every file of the set as it was.
TEST_F(CheckAndRepair, CancelOfARepairLeavesTheSetAsBefore)
{
  const QString first = SplitWithRecovery("R", Pattern(5000, 5), 1);
  QFile::remove(dir.Path("R.00003"));
  const QMap<QString, QByteArray> before = Snapshot(dir.Path("."));
  Type(Find<QLineEdit>(w, "edSource2"), first);
  // Held as it writes the rebuilt volume under its temporary name.
  const Outcome out = Click(Find<QPushButton>(w, "bRepair"), QStringLiteral(".parvex-"), [this] {
    EXPECT_EQ(Find<QPushButton>(w, "bRepair")->text(), "Cancel");
    EXPECT_FALSE(Find<QPushButton>(w, "bJoin")->isEnabled());
    EXPECT_FALSE(Find<QPushButton>(w, "bCheck")->isEnabled());
    EXPECT_TRUE(Find<QLineEdit>(w, "edSource2")->isReadOnly());
    EXPECT_TRUE(Find<QLineEdit>(w, "edDest2")->isReadOnly());
    // A click on the button that started the repair, which by now is its Cancel. It comes while
    // the worker is held, so the rebuilt volume has not yet taken its final name.
    QTest::mouseClick(Find<QPushButton>(w, "bRepair"), Qt::LeftButton);
  });
  EXPECT_TRUE(out.messages.isEmpty());
  EXPECT_EQ(Find<QProgressBar>(w, "ProgressBar2")->value(), 0);
  EXPECT_EQ(Find<QLabel>(w, "lblCheck")->text(), "");
  // Volume 3 was missing before and must be missing still, and no file with a temporary name may
  // remain.
  EXPECT_EQ(Snapshot(dir.Path(".")), before);
  ExpectIdle();
}

// What cannot be checked is refused as the window refuses input, and
// nothing is written.
TEST_F(CheckAndRepair, ASetThatCannotBeCheckedIsRefused)
{
  const QStringList names = WriteVolumes("P", {100, 200});
  const QMap<QString, QByteArray> before = Snapshot(dir.Path("."));
  // Both buttons go through the same inputs and must give the same answers, so a check added for
  // one of them has to cover the other.
  for (QPushButton* button : {Find<QPushButton>(w, "bCheck"), Find<QPushButton>(w, "bRepair")}) {
    SCOPED_TRACE(button->objectName().toStdString());
    Type(Find<QLineEdit>(w, "edSource2"), dir.Path("absent.00001"));
    ExpectOneMessage(Click(button), "Error", "File is not exist. Please check again the filename");
    Type(Find<QLineEdit>(w, "edSource2"), dir.Path(names[0]));
    const Outcome out = Click(button);
    // Stops the test before messages[0] is read when no box appeared.
    ASSERT_EQ(out.messages.size(), 1);
    EXPECT_TRUE(out.messages[0].error);
    EXPECT_TRUE(out.messages[0].text.endsWith("there is nothing to check it against."))
        << qPrintable(out.messages[0].text);
    ExpectIdle();
  }
  EXPECT_EQ(Snapshot(dir.Path(".")), before);
}

// A first volume typed with the destination empty proposes the destination
// when its editing ends, as a drop does; a destination the user gave stays,
// and a Join without any asks for one.
TEST_F(Join, ATypedFirstVolumeFillsAnEmptyDestination)
{
  const QStringList names = WriteVolumes("T", {100});
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w));
  Find<QLineEdit>(w, "edSource2")->setFocus();
  QTest::keyClicks(Find<QLineEdit>(w, "edSource2"), dir.Path(names[0]));
  // Nothing is proposed while the typing goes on, as the path is still incomplete then.
  EXPECT_EQ(Find<QLineEdit>(w, "edDest2")->text(), "");
  // Tab takes the focus away from the box, which ends the editing and brings about the proposal:
  // the first volume's path without its number, so T.00001 gives T.
  QTest::keyClick(Find<QLineEdit>(w, "edSource2"), Qt::Key_Tab);
  EXPECT_EQ(Find<QLineEdit>(w, "edDest2")->text(), dir.Path("T"));

  Type(Find<QLineEdit>(w, "edDest2"), dir.Path("mine"));
  Find<QLineEdit>(w, "edSource2")->setFocus();
  // Deletes the final 1 and the next line types it again. The path ends up the same, but the box
  // has been edited, so leaving it is once more a chance for a proposal, which must not replace
  // "mine".
  QTest::keyClick(Find<QLineEdit>(w, "edSource2"), Qt::Key_Backspace);
  QTest::keyClick(Find<QLineEdit>(w, "edSource2"), Qt::Key_1);
  QTest::keyClick(Find<QLineEdit>(w, "edSource2"), Qt::Key_Tab);
  EXPECT_EQ(Find<QLineEdit>(w, "edDest2")->text(), dir.Path("mine"));

  const QMap<QString, QByteArray> before = Snapshot(dir.Path("."));
  // An empty destination passed to Run clears the box and types nothing, so the click on Join
  // finds no destination and has to ask for one.
  ExpectOneMessage(Run(dir.Path(names[0]), {}), "Error",
                   "Please give the destination file: the file that the volumes are joined into.");
  EXPECT_EQ(Snapshot(dir.Path(".")), before);
  ExpectIdle();
}

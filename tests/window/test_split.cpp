// The split job, driven through the Split tab as a user drives it: volume
// sizes and names, equal parts, progress, cancel and its clean-up, refusals
// and failures, and a source beyond 4 GiB.
#include "TestSupport.h"

#include "engine/files/Volumes.h"
#include "window/gui/NativePath.h"
#include "window/gui/RadioGroup.h"
#include "window/gui/SpinEdit.h"
#include "platform/Faults.h"
#include "window/MainWindow.h"
#include "window/SplitJob.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStorageInfo>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

const QString kDone = QStringLiteral("Cool! File has been splitted.");

QString VolumeOf(const QString& source, int n)
{
  return gui::FromPath(engine::SplitVolumeName(gui::ToPath(source), n));
}

// Sizes of volumes 1, 2, ... up to the first number without a file.
std::vector<qint64> VolumeSizes(const QString& source)
{
  std::vector<qint64> sizes;
  for (int n = 1; QFileInfo::exists(VolumeOf(source, n)); ++n) sizes.push_back(QFileInfo(VolumeOf(source, n)).size());
  return sizes;
}

QByteArray JoinVolumes(const QString& source)
{
  QByteArray joined;
  for (int n = 1; QFileInfo::exists(VolumeOf(source, n)); ++n) joined += ReadAll(VolumeOf(source, n));
  return joined;
}

// Runs action once on the window's thread when sourceEdit turns read-only (the
// job locks its controls) or editable again (the job restores them), while
// the worker waits for that step.
class AtReadOnlyChange : public QObject {
public:
  AtReadOnlyChange(MainWindow* w, bool readOnly, std::function<void()> action)
    : QObject(w), w_(w), readOnly_(readOnly), action_(std::move(action))
  {
    Find<QLineEdit>(w, "edSource")->installEventFilter(this);
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override
  {
    if (watched == Find<QLineEdit>(w_, "edSource") && event->type() == QEvent::ReadOnlyChange &&
        Find<QLineEdit>(w_, "edSource")->isReadOnly() == readOnly_ && action_) {
      std::exchange(action_, nullptr)();
    }
    return false;
  }

private:
  MainWindow* w_;
  bool readOnly_;
  std::function<void()> action_;
};

// Runs action once on the window's thread when the bar first shows value.
// Progress does not wait for the window: only a step that the worker waits
// for (the reset after a cancel) is caught at a known moment.
void AtProgress(MainWindow* w, int value, std::function<void()> action)
{
  auto pending = std::make_shared<std::function<void()>>(std::move(action));
  QObject::connect(Find<QProgressBar>(w, "ProgressBar1"), &QProgressBar::valueChanged, w, [value, pending](int shown) {
    if (shown == value && *pending) std::exchange(*pending, nullptr)();
  });
}

class Split : public WindowTest {
protected:
  void TypeSource(const QString& path)
  {
    Find<QLineEdit>(w, "edSource")->clear();
    QTest::keyClicks(Find<QLineEdit>(w, "edSource"), path);
    ASSERT_EQ(Find<QLineEdit>(w, "edSource")->text(), path);
  }

  void ChooseVolumeSize(const QString& number, const QString& unit)
  {
    QTest::mouseClick(Find<gui::RadioGroup>(w, "RadioGroup1")->Item(0), Qt::LeftButton);
    ASSERT_EQ(Find<gui::RadioGroup>(w, "RadioGroup1")->ItemIndex(), 0);
    Find<QLineEdit>(w, "edSize")->clear();
    QTest::keyClicks(Find<QLineEdit>(w, "edSize"), number);
    ASSERT_EQ(Find<QLineEdit>(w, "edSize")->text(), number);
    Find<QComboBox>(w, "cbSize")->setCurrentIndex(Find<QComboBox>(w, "cbSize")->findText(unit));
    ASSERT_EQ(Find<QComboBox>(w, "cbSize")->currentText(), unit);
  }

  void ChooseEqualParts(const QString& count)
  {
    QTest::mouseClick(Find<gui::RadioGroup>(w, "RadioGroup1")->Item(1), Qt::LeftButton);
    ASSERT_EQ(Find<gui::RadioGroup>(w, "RadioGroup1")->ItemIndex(), 1);
    Find<gui::SpinEdit>(w, "seSize")->SetText(QString());
    Find<gui::SpinEdit>(w, "seSize")->setFocus();
    QTest::keyClicks(Find<gui::SpinEdit>(w, "seSize"), count);
    ASSERT_EQ(Find<gui::SpinEdit>(w, "seSize")->Text(), count);
  }

  void ClickSplit() { QTest::mouseClick(Find<QPushButton>(w, "bSplit"), Qt::LeftButton); }

  // Clicks Split, reads the message the job ends with, and waits for the
  // worker to end.
  ShownMessage SplitAndAccept()
  {
    ClickSplit();
    const ShownMessage shown = AcceptMessage();
    EXPECT_TRUE(WaitForEnd());
    return shown;
  }

  // Waits for the worker to end, and for a job that ends without a message.
  bool WaitForEnd()
  {
    return WaitUntil(
        [this] { return Find<ui::JobTab>(w, "TabSheet1")->Job().Idle() && gui::WorkerThread::Living() == 0; });
  }

  void ExpectIdleControls()
  {
    EXPECT_EQ(Find<QPushButton>(w, "bSplit")->text(), "Split");
    EXPECT_FALSE(Find<QLineEdit>(w, "edSource")->isReadOnly());
    EXPECT_FALSE(Find<QLineEdit>(w, "edDestination")->isReadOnly());
    EXPECT_FALSE(Find<QSpinBox>(w, "seRecovery")->isReadOnly());
    EXPECT_TRUE(Find<ui::JobTab>(w, "TabSheet1")->Job().Idle());
  }
};

struct FixedCase {
  qint64 sourceSize;
  const char* number;
  const char* unit;
  std::vector<qint64> volumes;
};

TEST_F(Split, VolumesOfTheChosenSizeJoinBackToTheSource)
{
  const FixedCase cases[] = {
      {10240, "1", "KB", std::vector<qint64>(10, 1024)},
      {10241, "1", "KB", [] { std::vector<qint64> v(10, 1024); v.push_back(1); return v; }()},
      {2048, "2", "KB", {2048}},
      {3 * 1048576 + 5, "1", "MB", {1048576, 1048576, 1048576, 5}},
  };
  QDir(dir.Path("elsewhere")).mkpath(".");
  for (const FixedCase& c : cases) {
    SCOPED_TRACE(c.sourceSize);
    const QByteArray data = Pattern(c.sourceSize, int(c.sourceSize));
    const QString name = QStringLiteral("src%1.bin").arg(c.sourceSize);
    const QString source = dir.Write(name, data);
    TypeSource(source);
    // The volumes go into the destination folder, named after the source.
    Find<QLineEdit>(w, "edDestination")->clear();
    QTest::keyClicks(Find<QLineEdit>(w, "edDestination"), dir.Path("elsewhere"));
    ChooseVolumeSize(c.number, c.unit);

    const ShownMessage shown = SplitAndAccept();
    EXPECT_EQ(shown.caption, "Info");
    EXPECT_EQ(shown.text, kDone);
    EXPECT_FALSE(shown.error);
    const QString stem = dir.Path("elsewhere/" + name);
    EXPECT_EQ(VolumeSizes(stem), c.volumes);
    EXPECT_FALSE(QFileInfo::exists(VolumeOf(stem, int(c.volumes.size()) + 1)));
    EXPECT_EQ(JoinVolumes(stem), data);
    EXPECT_TRUE(VolumeSizes(source).empty());
    EXPECT_EQ(ReadAll(source), data);
    EXPECT_EQ(Find<QProgressBar>(w, "ProgressBar1")->value(), 100);
    ExpectIdleControls();
  }
}

struct EqualCase {
  qint64 sourceSize;
  const char* parts;
  std::vector<qint64> volumes;
};

TEST_F(Split, EqualPartsRoundHalfToEvenPlusOne)
{
  std::vector<qint64> fiveHundred(500, 2);
  fiveHundred.back() = 1;
  const EqualCase cases[] = {
      {100, "2", {51, 49}},   {100, "3", {34, 34, 32}}, {10, "4", {3, 3, 3, 1}},
      {14, "4", {5, 5, 4}},   {12, "4", {4, 4, 4}},     {3, "2", {3}},
      {999, "999", fiveHundred},
  };
  for (const EqualCase& c : cases) {
    SCOPED_TRACE(QStringLiteral("%1 bytes into %2 parts").arg(c.sourceSize).arg(c.parts).toStdString());
    const QByteArray data = Pattern(c.sourceSize, int(c.sourceSize));
    const QString source = dir.Write(QStringLiteral("eq%1-%2").arg(c.sourceSize).arg(c.parts), data);
    TypeSource(source);
    ChooseEqualParts(c.parts);

    EXPECT_EQ(SplitAndAccept().text, kDone);
    EXPECT_EQ(VolumeSizes(source), c.volumes);
    EXPECT_EQ(JoinVolumes(source), data);
    ExpectIdleControls();
  }
}

TEST_F(Split, EmptySourceIsTooBigForAVolumeButSplitsIntoNoParts)
{
  const QString source = dir.Write("empty", {});
  TypeSource(source);
  ChooseEqualParts("3");
  Find<QProgressBar>(w, "ProgressBar1")->setValue(42);
  EXPECT_EQ(SplitAndAccept().text, kDone);
  EXPECT_FALSE(QFileInfo::exists(VolumeOf(source, 1)));
  EXPECT_EQ(Find<QProgressBar>(w, "ProgressBar1")->value(), 0);

  ChooseVolumeSize("1", "KB");
  Find<QProgressBar>(w, "ProgressBar1")->setValue(42);
  const ShownMessage shown = SplitAndAccept();
  EXPECT_EQ(shown.text, "The split volume size is too big.");
  EXPECT_EQ(shown.caption, "Error");
  EXPECT_TRUE(shown.error);
  EXPECT_FALSE(QFileInfo::exists(VolumeOf(source, 1)));
  EXPECT_EQ(Find<QProgressBar>(w, "ProgressBar1")->value(), 42);
  ExpectIdleControls();
}

TEST_F(Split, ProgressRoundsHalfToEvenAfterEachVolume)
{
  // 8 volumes: 12.5 %, 37.5 %, 62.5 % and 87.5 % are exact halves.
  const QString source = dir.Write("eighths", Pattern(8 * 1024));
  TypeSource(source);
  ChooseVolumeSize("1", "KB");
  QList<int> shown;
  QObject::connect(Find<QProgressBar>(w, "ProgressBar1"), &QProgressBar::valueChanged, w,
                   [&shown](int v) { shown.append(v); });
  EXPECT_EQ(SplitAndAccept().text, kDone);
  ExpectRisingTo(shown, {12, 25, 38, 50, 62, 75, 88, 100});
}

TEST_F(Split, ReplacesTheOlderSetAndTheRunAboveIt)
{
  const QByteArray data = Pattern(10240);
  const QString source = dir.Write("a.00001", data);  // named like a volume itself
  dir.Write("a.00001.00001", Pattern(3000, 1));          // longer than a volume
  dir.Write("a.00001.00011", Pattern(10, 2));            // the run of an older split goes on
  dir.Write("a.00001.00012", Pattern(10, 3));
  const QByteArray beyond = Pattern(77, 4);
  dir.Write("a.00001.00014", beyond);  // past a gap: no part of that run
  TypeSource(source);
  ChooseVolumeSize("1", "KB");

  EXPECT_EQ(SplitAndAccept().text, kDone);
  EXPECT_EQ(VolumeSizes(source), std::vector<qint64>(10, 1024));
  EXPECT_EQ(JoinVolumes(source), data);
  EXPECT_FALSE(QFileInfo::exists(dir.Path("a.00001.00011")));
  EXPECT_FALSE(QFileInfo::exists(dir.Path("a.00001.00012")));
  EXPECT_EQ(ReadAll(dir.Path("a.00001.00014")), beyond);
  EXPECT_EQ(ReadAll(source), data);
}

// An older volume that cannot be removed once the new set stands leaves the
// split a success; its message names the file left and why.
TEST_F(Split, AnOlderVolumeLeftBehindIsNamedAfterTheSuccess)
{
  const QByteArray data = Pattern(2048);
  const QString source = dir.Write("film.mkv", data);
  dir.Write("film.mkv.00003", Pattern(10, 1));  // an older split's run above the new set
  plat::faults::Arm({.op = plat::faults::Op::Remove,
                     .pathPart = QFile::encodeName(dir.Path("film.mkv.00003.parvex-")).toStdString()});
  TypeSource(source);
  ChooseVolumeSize("1", "KB");

  const ShownMessage shown = SplitAndAccept();
  plat::faults::Clear();
  const QStringList left = QDir(dir.Path(".")).entryList({QStringLiteral("film.mkv.00003.parvex-*.tmp")}, QDir::Files);
  ASSERT_EQ(left.size(), 1);
  EXPECT_EQ(shown.caption, "Info");
  EXPECT_EQ(shown.text,
            kDone + QStringLiteral(" Cannot remove \u201c%1\u201d, the older \u201cfilm.mkv.00003\u201d that "
                                   "the new set replaced: Input/output error. It is no longer needed.")
                        .arg(dir.Path(left.front())));
  EXPECT_EQ(JoinVolumes(source), data);
  ExpectIdleControls();
}

// A stick's FAT holds files of at most 4 GiB - 1 byte: volumes of 4 GB are
// refused before anything is written.
TEST_F(Split, VolumesOf4GBAreRefusedOnFat)
{
  const QString source = SparseFile(dir.Path("big"), (qint64(4) << 30) + 5);
  const QString stick = dir.Path("stick");
  ASSERT_TRUE(QDir().mkdir(stick));
  plat::faults::Arm({.op = plat::faults::Op::FileSystemKind, .pathPart = QFile::encodeName(stick).toStdString()});
  TypeSource(source);
  Find<QLineEdit>(w, "edDestination")->setText(stick);
  ChooseVolumeSize("4", "GB");

  const ShownMessage shown = SplitAndAccept();
  plat::faults::Clear();
  EXPECT_TRUE(shown.error);
  EXPECT_EQ(shown.text, QStringLiteral("Volumes of 4 GiB do not fit on \u201c%1\u201d: its file system (FAT) holds files "
                                       "of at most 4 GiB \u2212 1 byte. Use a size of at most 3 GB.")
                            .arg(stick));
  EXPECT_TRUE(QDir(stick).isEmpty());
  EXPECT_TRUE(VolumeSizes(source).empty());
  ExpectIdleControls();
}

TEST_F(Split, AMissingDestinationFolderIsRefused)
{
  const QString source = dir.Write("film.mkv", Pattern(3000));
  TypeSource(source);
  Find<QLineEdit>(w, "edDestination")->setText(dir.Path("missing"));
  ChooseVolumeSize("1", "KB");
  const ShownMessage shown = SplitAndAccept();
  EXPECT_TRUE(shown.error);
  EXPECT_EQ(shown.text, QStringLiteral("The destination folder \u201c%1\u201d does not exist or is not a folder.")
                            .arg(dir.Path("missing")));
  EXPECT_FALSE(QFileInfo::exists(dir.Path("missing")));
  EXPECT_TRUE(VolumeSizes(source).empty());
  ExpectIdleControls();
}

struct CancelCase {
  const char* what;
  qint64 sourceSize;
  int cancelAtVolume;  // as the job creates it; 0: when the controls are locked
};

TEST_F(Split, CancelLeavesTheFolderAsItWas)
{
  const CancelCase cases[] = {
      {"before volume 1", 10240, 0},
      {"before volume 4", 10240, 4},
      {"before the last volume", 2500, 3},
  };
  for (const CancelCase& c : cases) {
    SCOPED_TRACE(c.what);
    const QByteArray data = Pattern(c.sourceSize);
    const QString source = dir.Write(QString::fromLatin1(c.what), data);
    // An older set of the same name stays as it was.
    const QByteArray stale = Pattern(99, 7);
    for (int n : {1, 4, 5}) dir.Write(QFileInfo(VolumeOf(source, n)).fileName(), stale);
    const QStringList before = QDir(dir.Path(".")).entryList(QDir::Files);
    TypeSource(source);
    ChooseVolumeSize("1", "KB");
    const auto cancel = [this] {
      ASSERT_EQ(Find<QPushButton>(w, "bSplit")->text(), "Cancel");
      ClickSplit();
    };
    std::unique_ptr<AtReadOnlyChange> atLock;
    if (c.cancelAtVolume == 0) {
      atLock = std::make_unique<AtReadOnlyChange>(w, true, cancel);
      ClickSplit();
    } else {
      HoldAtOpen(VolumeOf(source, c.cancelAtVolume));
      ClickSplit();
      ASSERT_TRUE(WaitForHold());
      cancel();
      plat::faults::Release();
    }
    ASSERT_TRUE(WaitForEnd());
    EXPECT_FALSE(MessageShown());
    EXPECT_EQ(QDir(dir.Path(".")).entryList(QDir::Files), before);
    for (int n : {1, 4, 5}) EXPECT_EQ(ReadAll(VolumeOf(source, n)), stale) << n;
    EXPECT_EQ(ReadAll(source), data);
    EXPECT_EQ(Find<QProgressBar>(w, "ProgressBar1")->value(), 0);
    ExpectIdleControls();
    Find<QProgressBar>(w, "ProgressBar1")->disconnect(w);  // a hook that missed must not fire in the next case
  }
}

TEST_F(Split, ClickWhileAWorkerEndsStartsNothing)
{
  const QByteArray data = Pattern(10240);
  const QString source = dir.Write("src", data);
  TypeSource(source);
  ChooseVolumeSize("1", "KB");

  // Cancelled before volume 3; the second click comes while the worker
  // resets the bar after removing its volumes, with the flag already clear.
  bool startedAnother = true;
  HoldAtOpen(VolumeOf(source, 3));
  ClickSplit();
  ASSERT_TRUE(WaitForHold());
  ClickSplit();
  Find<QProgressBar>(w, "ProgressBar1")->setValue(42);
  AtProgress(w, 0, [&] {
    EXPECT_EQ(Find<QPushButton>(w, "bSplit")->text(), "Cancel");
    ClickSplit();
    startedAnother = Find<ui::JobTab>(w, "TabSheet1")->Job().Current() == gui::JobState::State::Running;
  });
  plat::faults::Release();
  ASSERT_TRUE(WaitForEnd());
  EXPECT_FALSE(startedAnother);
  EXPECT_FALSE(MessageShown());
  EXPECT_TRUE(VolumeSizes(source).empty());

  // Finished: the click comes after the controls are restored, before the
  // worker is gone and has cleared the flag.
  bool flagWasSet = false;
  AtReadOnlyChange atRestore(w, false, [&] {
    flagWasSet = !Find<ui::JobTab>(w, "TabSheet1")->Job().Idle();
    ClickSplit();
  });
  EXPECT_EQ(SplitAndAccept().text, kDone);
  EXPECT_TRUE(flagWasSet);
  EXPECT_FALSE(MessageShown());
  EXPECT_EQ(JoinVolumes(source), data);
  ExpectIdleControls();
}

struct RefusalCase {
  const char* what;
  int preference;
  const char* typed;  // size number (with "KB") or part count
  qint64 sourceSize;
  const char* message;
};

TEST_F(Split, InputThatCannotBeHonouredIsRefusedBeforeAnyFileIsWritten)
{
  const char* badSize = "The volume size must be a whole number greater than 0.";
  const char* badParts = "The number of parts must be a whole number greater than 0.";
  const RefusalCase cases[] = {
      {"no size number", 0, "", 5000, badSize},
      {"size number 0", 0, "0", 5000, badSize},
      {"size number 000", 0, "000", 5000, badSize},
      {"a source below the volume size", 0, "5", 5119, "The split volume size is too big."},
      {"0 parts", 1, "0", 5000, badParts},
      {"-1 parts", 1, "-1", 5000, badParts},
      {"a part count that is no whole number", 1, "1.", 5000, badParts},
      {"65536 volumes", 0, "1", 65535 * 1024LL + 1,
       "This split would need more than 65535 volumes. Choose a larger volume size or fewer parts."},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.what);
    const QString source = SparseFile(dir.Path(QString::fromLatin1(c.what)), c.sourceSize);
    TypeSource(source);
    if (c.preference == 0)
      ChooseVolumeSize(QString::fromLatin1(c.typed), "KB");
    else
      ChooseEqualParts(QString::fromLatin1(c.typed));
    Find<QProgressBar>(w, "ProgressBar1")->setValue(42);

    const ShownMessage shown = SplitAndAccept();
    EXPECT_EQ(shown.caption, "Error");
    EXPECT_TRUE(shown.error);
    EXPECT_EQ(shown.text, c.message);
    EXPECT_FALSE(QFileInfo::exists(VolumeOf(source, 1)));
    EXPECT_EQ(QFileInfo(source).size(), c.sourceSize);
    EXPECT_EQ(Find<QProgressBar>(w, "ProgressBar1")->value(), 42);
    ExpectIdleControls();
  }
}

TEST_F(Split, SourceGoneBeforeItsSizeIsTakenIsRefused)
{
  for (int preference : {0, 1}) {
    SCOPED_TRACE(preference);
    const QString source = dir.Write("vanishing", Pattern(5000));
    TypeSource(source);
    if (preference == 0)
      ChooseVolumeSize("1", "KB");
    else
      ChooseEqualParts("2");
    // Removed while the worker locks the controls, before it reads the size.
    AtReadOnlyChange atLock(w, true, [&] { QFile::remove(source); });

    const ShownMessage shown = SplitAndAccept();
    EXPECT_TRUE(shown.error);
    EXPECT_EQ(shown.text, QStringLiteral("Cannot read the size of \u201c%1\u201d: it no longer exists as a file "
                                         "or cannot be examined.")
                              .arg(source));
    EXPECT_FALSE(QFileInfo::exists(VolumeOf(source, 1)));
    ExpectIdleControls();
  }
}

struct BrokenVolumeCase {
  const char* what;
  int volume;  // the volume that fails
  std::function<bool(const QString& source, const QString& volume)> make;
  const char* message;  // %1: the volume's name
};

TEST_F(Split, VolumeThatCannotBeWrittenIsReportedAndTheSourceKept)
{
  const BrokenVolumeCase cases[] = {
      {"a link to a device", 1, [](const QString&, const QString& v) { return QFile::link("/dev/full", v); },
       "Cannot create \u201c%1\u201d: it is not a regular file."},
      {"a folder", 2, [](const QString&, const QString& v) { return QDir().mkdir(v); },
       "Cannot create \u201c%1\u201d: it is not a regular file."},
      {"a full disk", 2,
       [](const QString&, const QString& v) {
         plat::faults::Arm({.op = plat::faults::Op::Write,
                            .pathPart = QFile::encodeName(v).toStdString(),
                            .afterBytes = 100,
                            .code = std::make_error_code(std::errc::no_space_on_device)});
         return true;
       },
       "Cannot write \u201c%1\u201d: No space left on device."},
      {"a symbolic link to the source", 1, [](const QString& s, const QString& v) { return QFile::link(s, v); },
       "Cannot create \u201c%1\u201d: the name leads to the file being split."},
      {"a hard link to the source", 2,
       [](const QString& s, const QString& v) {
         return ::link(QFile::encodeName(s).constData(), QFile::encodeName(v).constData()) == 0;
       },
       "Cannot create \u201c%1\u201d: the name leads to the file being split."},
  };
  for (const BrokenVolumeCase& c : cases) {
    SCOPED_TRACE(c.what);
    const QByteArray data = Pattern(3000);
    const QString source = dir.Write(QString::fromLatin1(c.what), data);
    const QString broken = VolumeOf(source, c.volume);
    ASSERT_TRUE(c.make(source, broken));
    TypeSource(source);
    ChooseVolumeSize("1", "KB");

    const ShownMessage shown = SplitAndAccept();
    EXPECT_EQ(shown.caption, "Error");
    EXPECT_TRUE(shown.error);
    EXPECT_EQ(shown.text, QString::fromUtf8(c.message).arg(broken));
    EXPECT_EQ(ReadAll(source), data);
    // Nothing of the split is left.
    for (int n = 1; n < c.volume; ++n) EXPECT_FALSE(QFileInfo::exists(VolumeOf(source, n)));
    EXPECT_TRUE(QDir(dir.Path(".")).entryList({QStringLiteral("*.tmp")}, QDir::Files).isEmpty());
    ExpectIdleControls();
    plat::faults::Clear();
  }
}

TEST_F(Split, VolumeNamesThatAreLinksAreReplacedNotWrittenThrough)
{
  const QByteArray data = Pattern(3000);
  const QString source = dir.Write("src", data);
  const QString notes = dir.Write("notes.txt", "notes");
  ASSERT_TRUE(QFile::link(notes, VolumeOf(source, 2)));
  ASSERT_TRUE(QFile::link(VolumeOf(source, 1), VolumeOf(source, 3)));  // leads to an earlier volume
  TypeSource(source);
  ChooseVolumeSize("1", "KB");

  EXPECT_EQ(SplitAndAccept().text, kDone);
  EXPECT_EQ(JoinVolumes(source), data);
  EXPECT_FALSE(QFileInfo(VolumeOf(source, 2)).isSymLink());
  EXPECT_FALSE(QFileInfo(VolumeOf(source, 3)).isSymLink());
  EXPECT_EQ(ReadAll(notes), "notes");
}

TEST_F(Split, SourceBeyondFourGiB)
{
  constexpr qint64 GiB = qint64(1) << 30;
  constexpr qint64 size = 4 * GiB + 5;
  // The volumes take real room: tmpfs when it has it, else the temp folder.
  QString base = QStringLiteral("/dev/shm");
  if (QStorageInfo(base).bytesAvailable() < size + 256 * 1048576) base = QDir::tempPath();
  QTemporaryDir big(base + QStringLiteral("/parvex-split-XXXXXX"));
  ASSERT_TRUE(big.isValid());
  const QString source = SparseFile(big.filePath("big"), size);
  const qint64 markers[] = {0, GiB - 1, GiB, 2 * GiB + 12345, 4 * GiB - 1, 4 * GiB, 4 * GiB + 4};
  {
    QFile f(source);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    for (qint64 at : markers) {
      ASSERT_TRUE(f.seek(at));
      ASSERT_TRUE(f.putChar(char(0x80 | (at % 127))));
    }
  }
  TypeSource(source);
  ChooseVolumeSize("1", "GB");

  EXPECT_EQ(SplitAndAccept().text, kDone);
  EXPECT_EQ(VolumeSizes(source), std::vector<qint64>({GiB, GiB, GiB, GiB, 5}));
  for (qint64 at : markers) {
    QFile v(VolumeOf(source, int(at / GiB) + 1));
    ASSERT_TRUE(v.open(QIODevice::ReadOnly));
    ASSERT_TRUE(v.seek(at % GiB));
    char c = 0;
    ASSERT_TRUE(v.getChar(&c));
    EXPECT_EQ(c, char(0x80 | (at % 127))) << at;
  }
  EXPECT_EQ(QFileInfo(source).size(), size);
  EXPECT_EQ(Find<QProgressBar>(w, "ProgressBar1")->value(), 100);
}

}  // namespace

// Enter in a box of the Split tab, or on its button, starts the split as a
// click would; while the split runs, Enter neither cancels it nor starts
// another.
TEST_F(Split, EnterStartsTheSplitAndNeverCancelsIt)
{
  const QString source = dir.Write("entered", Pattern(3000));
  TypeSource(source);
  ChooseVolumeSize("1", "KB");
  const std::pair<QWidget*, Qt::Key> presses[] = {
      {Find<QLineEdit>(w, "edSource"), Qt::Key_Return},   {Find<QLineEdit>(w, "edDestination"), Qt::Key_Enter},
      {Find<QLineEdit>(w, "edSize"), Qt::Key_Return},     {Find<QComboBox>(w, "cbSize"), Qt::Key_Return},
      {Find<gui::SpinEdit>(w, "seSize"), Qt::Key_Return}, {Find<QPushButton>(w, "bSplit"), Qt::Key_Return},
      {Find<QSpinBox>(w, "seRecovery"), Qt::Key_Enter},
  };
  for (const auto& [box, key] : presses) {
    SCOPED_TRACE(box->objectName().toStdString());
    QFile::remove(VolumeOf(source, 1));
    // Where the keyboard sends the key: the message box before took the
    // window's activation.
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    box->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), box);
    QTest::keyClick(box, key);
    EXPECT_EQ(AcceptMessage().text, kDone);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(VolumeSizes(source), (std::vector<qint64>{1024, 1024, 952}));
  }
  EXPECT_EQ(Find<QComboBox>(w, "cbSize")->currentText(), "KB");
  EXPECT_EQ(Find<gui::SpinEdit>(w, "seSize")->Text(), "2");

  // A split held at the open of its source.
  HeldFile held(dir.Path("held"));
  dir.Write("held", Pattern(3000));
  TypeSource(held.Path());
  Find<QLineEdit>(w, "edSource")->setFocus();
  QTest::keyClick(Find<QLineEdit>(w, "edSource"), Qt::Key_Return);
  ASSERT_TRUE(WaitUntil([] { return plat::faults::Held() == 1; }));
  for (const auto& [box, key] : presses) QTest::keyClick(box, key);
  EXPECT_EQ(Find<ui::JobTab>(w, "TabSheet1")->Job().Current(), gui::JobState::State::Running);
  EXPECT_EQ(Find<QPushButton>(w, "bSplit")->text(), "Cancel");
  EXPECT_TRUE(Find<QSpinBox>(w, "seRecovery")->isReadOnly());
  held.Release();
  EXPECT_EQ(AcceptMessage().text, kDone);
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(VolumeSizes(held.Path()), (std::vector<qint64>{1024, 1024, 952}));
}

// The recovery box: at its start value the split writes the volumes and the
// checksum file only; above it, the recovery files that parvex-cli split
// --recovery writes too, which par2 verifies, and the message says so. The
// bar rises through both stages and reaches 100 once, at the end.
TEST_F(Split, RecoveryFilesAsTheCommandLineWritesThem)
{
  EXPECT_EQ(Find<QSpinBox>(w, "seRecovery")->value(), 0);
  EXPECT_EQ(Find<QSpinBox>(w, "seRecovery")->text(), "none");
  const QByteArray data = Pattern(10000, 9);
  QDir(dir.Path("cli")).mkpath(".");
  for (const int recovery : {0, 2}) {
    SCOPED_TRACE(recovery);
    const QString name = QStringLiteral("r%1.bin").arg(recovery);
    const QString source = dir.Write(name, data);
    TypeSource(source);
    ChooseVolumeSize("2", "KB");
    Find<QSpinBox>(w, "seRecovery")->setFocus();
    Find<QSpinBox>(w, "seRecovery")->selectAll();
    QTest::keyClicks(Find<QSpinBox>(w, "seRecovery"), QString::number(recovery));
    ASSERT_EQ(Find<QSpinBox>(w, "seRecovery")->value(), recovery);
    QList<int> shown;
    QObject listener;
    QObject::connect(Find<QProgressBar>(w, "ProgressBar1"), &QProgressBar::valueChanged, &listener,
                     [&](int v) { shown.append(v); });

    const ShownMessage message = SplitAndAccept();
    EXPECT_EQ(message.text, recovery == 0 ? kDone
                                          : kDone + " The set has its checksum file and recovery files that rebuild "
                                                    "any 2 lost volumes.");
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.back(), 100);
    EXPECT_EQ(shown.count(100), 1);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));

    // The same split by the engine that parvex-cli runs, in a folder of its own.
    const QString cliSource = dir.Write("cli/" + name, data);
    engine::SplitSettings settings{2048};
    settings.recovery = recovery;
    ASSERT_EQ(engine::RunSplit(engine::PlanSplit(gui::ToPath(cliSource), {}, settings), {}, {}), engine::Outcome::Done);
    const QStringList ours = QDir(dir.Path(".")).entryList({name + "*"}, QDir::Files);
    EXPECT_EQ(ours, QDir(dir.Path("cli")).entryList({name + "*"}, QDir::Files));
    for (const QString& file : ours)
      EXPECT_EQ(ReadAll(dir.Path(file)), ReadAll(dir.Path("cli/" + file))) << qPrintable(file);
    EXPECT_TRUE(ours.contains(name + ".volumes.md5"));
    EXPECT_EQ(ours.contains(name + ".par2"), recovery > 0);
    if (const int verified = recovery > 0 ? Par2Verify(dir.Path(name + ".par2")) : kNoPar2; verified != kNoPar2) {
      EXPECT_EQ(verified, 0);
    }
    ExpectIdleControls();
  }
}

/*
 * Gives the window tests Qt versions of the support file helpers, waits that keep the event loop
 * turning, and a substitute for the user at message boxes and file dialogs. A polling timer reads
 * each message box, presses OK and queues its text; AcceptMessage takes the entries out in order,
 * and what remains at TearDown fails the test. Holding a file at its open goes through
 * plat::faults, whose state outlives a single call, so HeldFile's destructor and TearDown both
 * clear it.
 */
#include "TestSupport.h"

#include "window/MainWindow.h"
#include "window/gui/WorkerThread.h"
#include "window/gui/NativePath.h"
#include "platform/Faults.h"

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QTimer>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <deque>
#include <memory>


ScratchDir::ScratchDir() = default;

QString ScratchDir::Path(const QString& name) const
{
  return gui::FromPath(dir_.Path(gui::ToPath(name).string()));
}

QString ScratchDir::Write(const QString& name, const QByteArray& bytes) const
{
  return gui::FromPath(dir_.Write(gui::ToPath(name).string(), bytes.toStdString()));
}

QByteArray ReadAll(const QString& path)
{
  return QByteArray::fromStdString(support::ReadAll(gui::ToPath(path)));
}

QByteArray Pattern(qint64 n, int seed)
{
  return QByteArray::fromStdString(support::Pattern(n, seed));
}

QString SparseFile(const QString& path, qint64 size, char marker)
{
  support::SparseFile(gui::ToPath(path), size, marker);
  return path;
}

// The condition is tested before the clock, so one that already holds succeeds even with a limit
// of 0. Events are handled between tests because workers need this thread for their steps; a plain
// sleep would leave them stuck.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > limit.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QTest::qWait(1);
  }
  return true;
}

namespace {

std::deque<ShownMessage> shownMessages;

// Reads and closes message boxes as they open; timers also fire inside the
// modal loop that a box runs.
void WatchMessages()
{
  static QTimer* watcher = nullptr;
  if (watcher) return;
  watcher = new QTimer(QCoreApplication::instance());
  QObject::connect(watcher, &QTimer::timeout, [] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    ShownMessage shown;
    shown.caption = box->windowTitle();
    shown.text = box->text();
    shown.error = box->icon() == QMessageBox::Critical;
    EXPECT_EQ(box->buttons().size(), 1) << qPrintable(shown.text);
    EXPECT_EQ(box->windowModality(), Qt::ApplicationModal) << qPrintable(shown.text);
    // Queued before the click, since closing the box lets the code that opened it go on.
    shownMessages.push_back(shown);
    if (QAbstractButton* ok = box->button(QMessageBox::Ok))
      ok->click();
    else
      ADD_FAILURE() << "a message box without OK: " << qPrintable(shown.text);
  });
  watcher->start(5);
}

}  // namespace

bool MessageShown()
{
  WatchMessages();
  QCoreApplication::processEvents();
  return !shownMessages.empty();
}

// On a timeout the test is marked as failed but goes on, with an empty message in hand.
ShownMessage AcceptMessage(std::chrono::milliseconds limit)
{
  WatchMessages();
  if (!WaitUntil([] { return !shownMessages.empty(); }, limit)) {
    ADD_FAILURE() << "no message box appeared";
    return {};
  }
  const ShownMessage shown = shownMessages.front();
  shownMessages.pop_front();
  return shown;
}

// Call this before opening the dialog, because a modal dialog does not return until it is
// answered. An empty path cancels it. The timer deletes itself after answering or, at 5 ms a tick,
// after roughly 10 seconds without a dialog.
void AnswerNextFileDialog(const QString& path)
{
  auto* poll = new QTimer;
  auto waited = std::make_shared<int>(0);
  QObject::connect(poll, &QTimer::timeout, [poll, path, waited] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) {
      if (++*waited > 2000) {
        ADD_FAILURE() << "no file dialog appeared";
        poll->deleteLater();
      }
      return;
    }
    poll->deleteLater();
    if (path.isEmpty()) {
      dialog->reject();
      return;
    }
    dialog->selectFile(path);
    // accept is protected in QFileDialog, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(dialog, "accept");
  });
  poll->start(5);
}

void HoldAtOpen(const QString& path)
{
  plat::faults::Arm({.op = plat::faults::Op::Open, .pathPart = gui::ToPath(path).string(), .hold = true});
}

bool WaitForHold()
{
  if (!WaitUntil([] { return plat::faults::Held() == 1; })) return false;
  // Handles what was posted to this thread before the worker stopped, so the window is up to date
  // when the test looks at it.
  QCoreApplication::processEvents();
  return true;
}

int Par2Verify(const QString& par2File)
{
  const QString par2 = QStandardPaths::findExecutable(QStringLiteral("par2"));
  if (par2.isEmpty()) return kNoPar2;
  QProcess run;
  run.setProcessChannelMode(QProcess::MergedChannels);
  run.start(par2, {QStringLiteral("verify"), QStringLiteral("-q"), par2File});
  if (!run.waitForFinished(60000)) ADD_FAILURE() << "par2 verify did not end";
  return run.exitCode();
}

// Values may be skipped but not repeated or lowered, and the last must be reached: for 0, 50, 100
// the list 0, 100 passes, while 0, 50 fails.
void ExpectRisingTo(const QList<int>& shown, const QList<int>& expected)
{
  if (expected.isEmpty()) {
    EXPECT_TRUE(shown.isEmpty());
    return;
  }
  ASSERT_FALSE(shown.isEmpty());
  EXPECT_EQ(shown.back(), expected.back());
  for (qsizetype i = 0; i < shown.size(); ++i) {
    EXPECT_TRUE(expected.contains(shown[i])) << shown[i];
    if (i > 0) {
      EXPECT_LT(shown[i - 1], shown[i]);
    }
  }
}

HeldFile::HeldFile(const QString& path) : path_(path)
{
  // The file is created before the fault is armed, so the hold is meant for later opens.
  QFile(path).open(QIODevice::WriteOnly);
  plat::faults::Arm({.op = plat::faults::Op::Open, .pathPart = gui::ToPath(path).string(), .hold = true});
}

HeldFile::~HeldFile()
{
  if (!released_) ADD_FAILURE() << "a held file was never released";
  plat::faults::Clear();
}

void HeldFile::Release()
{
  released_ = true;
  plat::faults::Release();
}

void WindowTest::SetUp()
{
  WatchMessages();
  // The queue and its timer outlive each test, so leftovers are dropped before the window opens.
  shownMessages.clear();
  w = new MainWindow;
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
}

void WindowTest::TearDown()
{
  // Faults go first so that none can hamper jobs that are still ending. The window is deleted
  // after the wait, as a running job may still have steps for it.
  plat::faults::Clear();
  const bool ended = WaitUntil([] { return gui::WorkerThread::Living() == 0; });
  EXPECT_TRUE(ended) << "a job was still running at the end of the test";
  for (const ShownMessage& m : shownMessages) ADD_FAILURE() << "unexpected message: " << qPrintable(m.text);
  shownMessages.clear();
  delete w;
  w = nullptr;
}

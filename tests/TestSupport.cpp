/*
 * Drives the real window from the test's own thread: waiting means running Qt events in short
 * turns until a condition holds, so the window and its boxes keep working meanwhile. Reading a
 * message box and tearing down the fixture both rest on that wait.
 */
#include "TestSupport.h"

#include "platform/Application.h"
#include "uHash.h"
#include "uMain.h"
#include "uThread.h"
#include "uThreadJoin.h"

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QTest>

ScratchDir::ScratchDir()
{
  EXPECT_TRUE(dir_.isValid());
}

QString ScratchDir::Path(const QString& name) const
{
  return dir_.filePath(name);
}

QString ScratchDir::Write(const QString& name, const QByteArray& bytes) const
{
  const QString path = Path(name);
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
  EXPECT_EQ(f.write(bytes), bytes.size());
  return path;
}

QByteArray ReadAll(const QString& path)
{
  QFile f(path);
  // A file that cannot be opened reads the same as an empty one.
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

QByteArray Pattern(qint64 n, int seed)
{
  QByteArray b(n, Qt::Uninitialized);
  // A xorshift generator, of which each byte keeps the low eight bits: the same seed gives the
  // same bytes on every run.
  uint32_t x = 2463534242u + uint32_t(seed) * 7919u;
  for (qint64 i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b[i] = char(x);
  }
  return b;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    // The condition is tested before the time, so one that already holds succeeds even with a
    // limit of 0.
    if (timer.elapsed() > limit.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QTest::qWait(1);
  }
  return true;
}

namespace {

QMessageBox* CurrentMessageBox()
{
  return qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
}

}  // namespace

bool MessageShown()
{
  return CurrentMessageBox() != nullptr;
}

ShownMessage AcceptMessage(std::chrono::milliseconds limit)
{
  ShownMessage shown;
  if (!WaitUntil([] { return CurrentMessageBox() != nullptr; }, limit)) {
    // This marks the test as failed without stopping it; the caller goes on with an empty message.
    ADD_FAILURE() << "no message box appeared";
    return shown;
  }
  QMessageBox* box = CurrentMessageBox();
  shown.caption = box->windowTitle();
  shown.text = box->text();
  shown.error = box->icon() == QMessageBox::Critical;
  EXPECT_EQ(box->buttons().size(), 1);
  QAbstractButton* ok = box->button(QMessageBox::Ok);
  EXPECT_NE(ok, nullptr);
  if (ok) QTest::mouseClick(ok, Qt::LeftButton);
  // Otherwise the next call could read this box again. The pointer is only compared, since the box
  // may be gone by now.
  WaitUntil([box] { return CurrentMessageBox() != box; });
  return shown;
}

void WindowTest::SetUp()
{
  formMain = w = new TformMain;
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
}

void WindowTest::TearDown()
{
  const bool ended = WaitUntil([] {
    return !plat::WorkerThread::IsAlive<TSplit>() && !plat::WorkerThread::IsAlive<TJoin>() &&
           !plat::WorkerThread::IsAlive<THash>();
  });
  EXPECT_TRUE(ended) << "a job was still running at the end of the test";
  EXPECT_FALSE(MessageShown()) << "a message box was left open";
  delete w;
  formMain = w = nullptr;
}

int main(int argc, char** argv)
{
  // Set before the application object exists, because Qt picks its platform plugin there; a value
  // already in the environment wins.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  plat::Application app(argc, argv);
  return RUN_ALL_TESTS();
}

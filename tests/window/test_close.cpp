// The real program: started with a file, it shows it chosen; closing its
// window ends it promptly, whatever runs: a split or join removes its partial
// output first, a hash is cancelled. Each case runs the program in a child
// process of its own.
#include "TestSupport.h"

#include "window/Program.h"
#include "window/MainWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::function<void()> startHook;
int closingPipe = -1;
// The signal by which the parent stops the program; 0: the window is closed.
int stopSignal = 0;

// The program's window, which the program holds.
MainWindow* Window()
{
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* window = qobject_cast<MainWindow*>(widget)) return window;
  return nullptr;
}

void ScheduleStartHook()
{
  QTimer::singleShot(0, [] { startHook(); });
}

// Closes the window once ready() holds, telling the parent the moment; or
// lets the parent stop the program by its signal then.
void CloseWhen(std::function<bool()> ready)
{
  auto* poll = new QTimer(Window());
  QObject::connect(poll, &QTimer::timeout, [poll, ready] {
    if (!ready()) return;
    poll->stop();
    (void)!write(closingPipe, "c", 1);
    if (stopSignal == 0) Window()->close();
  });
  poll->start(5);
}

struct Outcome {
  bool ended = false;
  int exitCode = -1;
  double secondsAfterClose = -1;
};

// Runs the program, with a file argument when one is given; onStart runs on
// its window thread once its loop runs. With a signal, the close is that
// signal sent to the program.
Outcome RunProgram(std::function<void()> onStart, int signal = 0, const QString& file = {},
                   std::chrono::seconds limit = std::chrono::seconds(60))
{
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    closingPipe = fds[1];
    stopSignal = signal;
    startHook = std::move(onStart);
    qAddPreRoutine(ScheduleStartHook);
    char name[] = "parvex";
    QByteArray fileArg = file.toLocal8Bit();
    char* argv[] = {name, fileArg.data(), nullptr};
    int argc = file.isEmpty() ? 1 : 2;
    const int rc = RunWindow(argc, argv);
    _exit(rc);
  }
  close(fds[1]);
  Outcome outcome;
  QElapsedTimer sinceStart;
  sinceStart.start();
  pollfd pfd{fds[0], POLLIN, 0};
  char c;
  const bool closed = ::poll(&pfd, 1, int(std::chrono::milliseconds(limit).count())) == 1 && read(fds[0], &c, 1) == 1;
  close(fds[0]);
  if (closed && signal != 0) kill(pid, signal);
  QElapsedTimer sinceClose;
  sinceClose.start();
  int status = 0;
  while (closed && sinceStart.elapsed() < std::chrono::milliseconds(limit).count()) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      outcome.ended = true;
      outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      outcome.secondsAfterClose = sinceClose.elapsed() / 1000.0;
      return outcome;
    }
    usleep(2000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return outcome;
}

// A sparse file of the given size with a marker at its last byte.
QString MarkedSparseFile(const ScratchDir& dir, const QString& name, qint64 size)
{
  return SparseFile(dir.Path(name), size, 'Z');
}

bool EndsWithMarker(const QString& path, qint64 size)
{
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly) || f.size() != size || !f.seek(size - 1)) return false;
  return f.read(1) == "Z";
}

constexpr qint64 kGiB = qint64(1) << 30;

// The bytes that a job has written so far under a temporary name in folder.
qint64 WrittenIn(const QString& folder)
{
  qint64 bytes = 0;
  for (const QFileInfo& f : QDir(folder).entryInfoList({QStringLiteral("*.parvex-*.tmp")}, QDir::Files))
    bytes += f.size();
  return bytes;
}

}  // namespace

TEST(Closing, AnIdleWindowEndsTheProgram)
{
  const Outcome o = RunProgram([] { CloseWhen([] { return true; }); });
  ASSERT_TRUE(o.ended);
  EXPECT_EQ(o.exitCode, 0);
}

// "parvex FILE" as the desktop runs it, here with a name relative to the
// working folder; the window's choosing itself is tested in test_choose.
TEST(Starting, WithAFirstVolumeShowsItOnTheJoinTab)
{
  ScratchDir dir;
  const QString volume = dir.Write("disk.img.00001", "x");
  const QString before = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(dir.Path({})));
  const Outcome o = RunProgram(
      [volume] {
        const bool chosen = Find<QTabWidget>(Window(), "PageControl1")->currentIndex() == 1 &&
                            Find<QLineEdit>(Window(), "edSource2")->text() == volume &&
                            Find<QLineEdit>(Window(), "edDest2")->text() == volume.chopped(6);
        (void)!write(closingPipe, "c", 1);
        QCoreApplication::exit(chosen ? 0 : 3);
      },
      0, "disk.img.00001");
  QDir::setCurrent(before);
  ASSERT_TRUE(o.ended);
  EXPECT_EQ(o.exitCode, 0) << "the window did not show the volume chosen on the Join tab";
}

// A stop signal (a logout, a closed terminal, Ctrl-C) is a close too.
class ClosingBy : public ::testing::TestWithParam<int> {};

TEST_P(ClosingBy, DuringASplitRemovesThePartialVolumes)
{
  ScratchDir dir;
  const qint64 size = 4 * kGiB + 1;
  const QString source = MarkedSparseFile(dir, "big.img", size);
  const Outcome o = RunProgram(
      [source] {
    Find<QLineEdit>(Window(), "edSource")->setText(source);
    Find<QLineEdit>(Window(), "edSize")->setText("4");
    Find<QComboBox>(Window(), "cbSize")->setEditText("GB");
    Find<QPushButton>(Window(), "bSplit")->click();
    // Close in the middle of the first, 4 GiB volume.
    CloseWhen([source] {
      return Find<QPushButton>(Window(), "bSplit")->text() == "Cancel" &&
             WrittenIn(QFileInfo(source).path()) > (64 << 20);
    });
      },
      GetParam());
  ASSERT_TRUE(o.ended) << "the program did not end";
  EXPECT_EQ(o.exitCode, 0);
  std::printf("split: ended %.2f s after the %s\n", o.secondsAfterClose, GetParam() ? strsignal(GetParam()) : "close");
  EXPECT_FALSE(QFile::exists(source + ".00001"));
  EXPECT_FALSE(QFile::exists(source + ".00002"));
  EXPECT_EQ(WrittenIn(dir.Path(".")), 0);
  EXPECT_TRUE(EndsWithMarker(source, size));
}

INSTANTIATE_TEST_SUITE_P(Closing, ClosingBy, ::testing::Values(0, SIGTERM, SIGHUP, SIGINT), [](const auto& info) {
  return info.param ? std::string(sigabbrev_np(info.param)) : "Window";
});

TEST(Closing, DuringAJoinRemovesThePartialDestination)
{
  ScratchDir dir;
  const qint64 size = 3 * kGiB;
  const QString first = MarkedSparseFile(dir, "set.00001", size);
  MarkedSparseFile(dir, "set.00002", size);
  const QString dest = dir.Path("joined");
  const Outcome o = RunProgram([first, dest] {
    Find<QTabWidget>(Window(), "PageControl1")->setCurrentIndex(1);
    Find<QLineEdit>(Window(), "edSource2")->setText(first);
    Find<QLineEdit>(Window(), "edDest2")->setText(dest);
    Find<QPushButton>(Window(), "bJoin")->click();
    CloseWhen([dest] {
      return Find<QPushButton>(Window(), "bJoin")->text() == "Cancel" && WrittenIn(QFileInfo(dest).path()) > (64 << 20);
    });
  });
  ASSERT_TRUE(o.ended) << "the program did not end";
  EXPECT_EQ(o.exitCode, 0);
  std::printf("join: ended %.2f s after the close\n", o.secondsAfterClose);
  EXPECT_FALSE(QFile::exists(dest));
  EXPECT_EQ(WrittenIn(dir.Path(".")), 0);
  EXPECT_TRUE(EndsWithMarker(first, size));
  EXPECT_TRUE(EndsWithMarker(dir.Path("set.00002"), size));
}

TEST(Closing, DuringAHashCancelsIt)
{
  ScratchDir dir;
  const QString file = MarkedSparseFile(dir, "huge.bin", 64 * kGiB);  // takes minutes to digest
  const Outcome o = RunProgram([file] {
    Find<QTabWidget>(Window(), "PageControl1")->setCurrentIndex(2);
    Find<ui::HashTab>(Window(), "TabSheet3")->StartHash(file, 1);
    CloseWhen([] { return Find<QLineEdit>(Window(), "lblHash")->text() == "Calculating hash.."; });
  });
  ASSERT_TRUE(o.ended) << "the program did not end";
  EXPECT_EQ(o.exitCode, 0);
  std::printf("hash: ended %.2f s after the close\n", o.secondsAfterClose);
}

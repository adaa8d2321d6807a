// The split job against GNU split: the real job, started from the Split tab
// of an offscreen window with 100 MB volumes, and `split -b 100M` of the same
// 2 GiB source in the same folder. Each round runs both, in alternating
// order, and the figures are medians, so that a slow phase of the machine
// hits both alike. Two places: tmpfs and the disk.
//
// The source stays in the page cache throughout (it is never dropped). Before
// each timed run the outputs of the previous one are removed, `sync` writes
// back what is dirty, and 3 GiB of memory are touched: this VM hands memory
// that sat idle for about two seconds back to its host, and the next writes
// then run several times slower. A run's clock starts at the click (or the
// start of split) and stops when "Cool! File has been splitted." shows (or
// split has exited); what is still dirty in the page cache then is written
// back, untimed, before the next run.
//
// Then the job's peak memory: a child process that runs only the job splits a
// 1 GiB and a 4 GiB sparse source on tmpfs, and its maximum resident set
// (getrusage) is compared.
//
//   QT_QPA_PLATFORM=offscreen bench_split [tmpfs folder, default /dev/shm]
//       [disk folder, default /tmp] [runs, default 7]
//   bench_split --job SOURCE      (one split of SOURCE; used for the memory)
#include "platform/Application.h"
#include "platform/WorkerThread.h"
#include "uMain.h"
#include "uThread.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr qint64 kSourceBytes = qint64(2) << 30;
constexpr size_t kTouchBytes = size_t(3) << 30;
const QString kDone = QStringLiteral("Cool! File has been splitted.");

[[noreturn]] void Fail(const std::string& what)
{
  std::fprintf(stderr, "bench_split: %s\n", what.c_str());
  std::exit(1);
}

// A source of real data (not sparse), written back to its file system.
void MakeSource(const QString& path, qint64 bytes)
{
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) Fail("cannot write " + path.toStdString());
  std::vector<uint64_t> block(size_t(1) << 20);  // 8 MiB
  uint64_t x = 0x2545F4914F6CDD1Du;
  for (qint64 left = bytes; left > 0;) {
    for (uint64_t& word : block) {
      x ^= x >> 12;
      x ^= x << 25;
      x ^= x >> 27;
      word = x * 0x2545F4914F6CDD1Du;
    }
    const qint64 n = std::min<qint64>(left, qint64(block.size() * sizeof(uint64_t)));
    if (f.write(reinterpret_cast<const char*>(block.data()), n) != n) Fail("cannot write " + path.toStdString());
    left -= n;
  }
  f.close();
  sync();
}

// Removes every file of folder but the source.
void RemoveOutputs(const QString& folder, const QString& source)
{
  QDir dir(folder);
  for (const QString& name : dir.entryList(QDir::Files))
    if (dir.filePath(name) != source) dir.remove(name);
}

// The state every timed run starts from (see the head of the file). The
// memory is touched in a child, so that this process keeps nothing of it.
void Settle(const QString& folder, const QString& source)
{
  RemoveOutputs(folder, source);
  sync();
  const pid_t pid = fork();
  if (pid == 0) {
    void* p = mmap(nullptr, kTouchBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p != MAP_FAILED) std::memset(p, 1, kTouchBytes);
    _exit(0);
  }
  if (pid < 0 || waitpid(pid, nullptr, 0) != pid) Fail("cannot touch memory");
}

// Bytes in folder other than the source: what a run wrote.
qint64 OutputBytes(const QString& folder, const QString& source)
{
  qint64 total = 0;
  QDir dir(folder);
  for (const QFileInfo& f : dir.entryInfoList(QDir::Files))
    if (f.filePath() != source) total += f.size();
  return total;
}

// The real job: the source typed into the Split tab, "100" "MB", the button
// clicked, and the clock stopped when the completion message shows.
class SplitRunner : public QObject {
public:
  SplitRunner()
  {
    formMain = new TformMain;
    formMain->show();
    qApp->installEventFilter(this);
  }

  double Time(const QString& source)
  {
    formMain->edSource->setText(source);
    formMain->edSize->setText(QStringLiteral("100"));
    formMain->cbSize->setCurrentIndex(formMain->cbSize->findText(QStringLiteral("MB")));
    shown_.clear();
    start_ = Clock::now();
    formMain->bSplit->click();
    // Sleeps between events: a loop that polled would take a core from the
    // job. The timer only wakes it to see the worker gone.
    QTimer tick;
    tick.start(10);
    while (shown_.isEmpty() || plat::WorkerThread::IsAlive<TSplit>())
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (shown_ != kDone) Fail("the split said: " + shown_.toStdString());
    return std::chrono::duration<double>(end_ - start_).count();
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override
  {
    auto* box = qobject_cast<QMessageBox*>(watched);
    if (box && event->type() == QEvent::Show) {
      end_ = Clock::now();
      shown_ = box->text();
      QTimer::singleShot(0, box, [box] { box->done(QMessageBox::Ok); });
    }
    return false;
  }

private:
  Clock::time_point start_, end_;
  QString shown_;
};

// Runs a program to its end; returns its exit status and, in usage, what it
// used.
int RunProgram(std::vector<std::string> args, rusage& usage)
{
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) Fail("cannot start " + args[0]);
  int status = 0;
  if (wait4(pid, &status, 0, &usage) != pid) Fail("cannot wait for " + args[0]);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

double TimeGnuSplit(const QString& folder, const QString& source)
{
  rusage usage{};
  const Clock::time_point start = Clock::now();
  const int status = RunProgram({"split", "-b", "100M", QFile::encodeName(source).toStdString(),
                                 QFile::encodeName(folder + QStringLiteral("/gnu.")).toStdString()},
                                usage);
  const Clock::time_point end = Clock::now();
  if (status != 0) Fail("split failed");
  return std::chrono::duration<double>(end - start).count();
}

double Median(std::vector<double> v)
{
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void CompareAt(SplitRunner& job, const QString& place, const char* label, int runs)
{
  QTemporaryDir dir(place + QStringLiteral("/bench-split-XXXXXX"));
  if (!dir.isValid()) Fail("cannot make a folder in " + place.toStdString());
  const QString source = dir.filePath(QStringLiteral("source"));
  MakeSource(source, kSourceBytes);
  std::vector<double> jobSeconds, gnuSeconds;
  for (int r = 0; r < runs; ++r) {
    for (int k = 0; k < 2; ++k) {
      Settle(dir.path(), source);
      if ((r + k) % 2 == 0) {
        jobSeconds.push_back(job.Time(source));
      } else {
        gnuSeconds.push_back(TimeGnuSplit(dir.path(), source));
      }
      if (OutputBytes(dir.path(), source) != kSourceBytes) Fail("a run wrote the wrong amount");
    }
  }
  RemoveOutputs(dir.path(), source);
  const double jobMedian = Median(jobSeconds), gnuMedian = Median(gnuSeconds);
  for (const auto& [name, seconds] : {std::pair{"job", jobSeconds}, std::pair{"split", gnuSeconds}}) {
    std::printf("%-6s %-5s runs:", label, name);
    for (double s : seconds) std::printf(" %.3f", s);
    std::printf("\n");
  }
  std::printf("%-6s %-28s job %7.3f s (%6.0f MiB/s)   split %7.3f s (%6.0f MiB/s)   ratio %.2f\n", label,
              qPrintable(dir.path()), jobMedian, 2048 / jobMedian, gnuMedian, 2048 / gnuMedian, gnuMedian / jobMedian);
  std::fflush(stdout);
}

// Peak resident memory of a child that runs only the job on a sparse source.
long JobPeakKiB(const QString& folder, qint64 bytes)
{
  const QString source = folder + QStringLiteral("/sparse");
  {
    QFile f(source);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || !f.resize(bytes)) Fail("cannot make the source");
  }
  rusage usage{};
  const int status = RunProgram({QCoreApplication::applicationFilePath().toStdString(), "--job",
                                 QFile::encodeName(source).toStdString()},
                                usage);
  if (status != 0) Fail("the job's child failed");
  if (OutputBytes(folder, source) != bytes) Fail("the job's child wrote the wrong amount");
  RemoveOutputs(folder, source);
  QFile::remove(source);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv)
{
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  plat::Application app(argc, argv);
  const QStringList args = app.arguments();
  SplitRunner job;
  if (args.size() == 3 && args[1] == QStringLiteral("--job")) {
    job.Time(args[2]);
    return 0;
  }
  const QString tmpfs = args.size() > 1 ? args[1] : QStringLiteral("/dev/shm");
  const QString disk = args.size() > 2 ? args[2] : QStringLiteral("/tmp");
  const int runs = args.size() > 3 ? args[3].toInt() : 7;
  if (runs < 5) Fail("at least five runs");

  // Other work on the machine shows in the figures: the job waits for the
  // window's thread once per volume, and a busy machine delays those wake-ups.
  double load[1] = {};
  getloadavg(load, 1);
  std::printf("2 GiB source, 100 MiB volumes; medians of %d alternating runs; ratio = split's time / job's time; "
              "load %.2f\n",
              runs, load[0]);
  CompareAt(job, tmpfs, "tmpfs", runs);
  CompareAt(job, disk, "disk", runs);

  QTemporaryDir dir(tmpfs + QStringLiteral("/bench-split-XXXXXX"));
  if (!dir.isValid()) Fail("cannot make a folder in " + tmpfs.toStdString());
  const long small = JobPeakKiB(dir.path(), qint64(1) << 30);
  const long large = JobPeakKiB(dir.path(), qint64(4) << 30);
  std::printf("peak memory of the job: 1 GiB source %ld KiB, 4 GiB source %ld KiB, difference %ld KiB\n", small,
              large, large - small);
  getloadavg(load, 1);
  std::printf("load at the end %.2f\n", load[0]);
  return 0;
}

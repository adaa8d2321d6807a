// The join job against `cat`: the real job, started from the Join tab of an
// offscreen window, and `cat` of the same volumes into one new file. Each
// round runs both, in alternating order, and the figures are medians, so that
// a slow phase of the machine hits both alike. Three places: volumes and
// result on tmpfs, both on disk, and volumes on tmpfs with the result on disk
// (where copy_file_range refuses and the job still copies in the kernel).
// The job's peak memory is taken for two totals, to show that it does not
// grow with the size of the files.
//
//   QT_QPA_PLATFORM=offscreen bench_join [tmpfs folder, default /dev/shm]
//       [disk folder, default /var/tmp] [runs, default 7]
#include "platform/Application.h"
#include "platform/WorkerThread.h"
#include "uMain.h"
#include "uThreadJoin.h"

#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kVolumes = 20;
constexpr qint64 kVolumeBytes = 100'000'000;
constexpr qint64 kSmallVolumeBytes = 10'000'000;
constexpr size_t kTouchBytes = size_t(3) << 30;

[[noreturn]] void Fail(const std::string& what)
{
  std::fprintf(stderr, "bench_join: %s\n", what.c_str());
  std::exit(1);
}

// Writes count volumes of the given size, each with data of its own, and
// returns their names.
QStringList MakeVolumes(const QString& folder, int count, qint64 bytes)
{
  QStringList names;
  std::vector<uint64_t> block(size_t(1) << 17);  // 1 MiB
  uint64_t x = 0x9E3779B97F4A7C15u;
  for (int n = 1; n <= count; ++n) {
    names.append(QStringLiteral("%1/set.%2").arg(folder).arg(n, 5, 10, QLatin1Char('0')));
    QFile f(names.back());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) Fail("cannot write " + names.back().toStdString());
    for (qint64 left = bytes; left > 0;) {
      for (uint64_t& word : block) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        word = x;
      }
      const qint64 n = std::min<qint64>(left, qint64(block.size() * sizeof(uint64_t)));
      if (f.write(reinterpret_cast<const char*>(block.data()), n) != n) Fail("cannot write " + f.fileName().toStdString());
      left -= n;
    }
  }
  return names;
}

// This VM hands memory that sat idle for about two seconds back to its host,
// and the next writes then run several times slower. Written back data of
// earlier runs, and that memory, are dealt with before each timed run; the
// memory is touched in a child, so that this process's peak stays the job's.
void Prepare()
{
  sync();
  const pid_t pid = fork();
  if (pid == 0) {
    void* p = mmap(nullptr, kTouchBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p != MAP_FAILED) std::memset(p, 1, kTouchBytes);
    _exit(0);
  }
  if (pid < 0 || waitpid(pid, nullptr, 0) != pid) Fail("cannot touch memory");
}

long StatusKiB(const char* field)
{
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(field)) return line.mid(int(std::strlen(field))).trimmed().split(' ').front().toLong();
  return -1;
}

// Starts a fresh peak of this process's resident memory.
void ResetPeak()
{
  QFile refs(QStringLiteral("/proc/self/clear_refs"));
  if (!refs.open(QIODevice::WriteOnly) || refs.write("5") != 1) Fail("cannot reset the peak memory");
}

struct Run {
  double seconds = 0;
  long peakKiB = 0;  // this process's peak resident memory during the job
};

// The real job: the paths typed into the Join tab, the button clicked, and
// the clock stopped when "Cool! File has been joined." shows.
class JoinRunner : public QObject {
public:
  Run Time(const QString& first, const QString& dest)
  {
    formMain->edSource2->setText(first);
    formMain->edDest2->setText(dest);
    shown_.clear();
    ResetPeak();
    // The loop sleeps until an event comes (processEvents with a time limit
    // would spin, and take a core from the job); the timer wakes it to see
    // the worker's end, which posts no event.
    QTimer wake;
    wake.start(5);
    start_ = Clock::now();
    formMain->bJoin->click();
    while (shown_.isEmpty() || plat::WorkerThread::IsAlive<TJoin>())
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (shown_ != QStringLiteral("Cool! File has been joined.")) Fail("the join said: " + shown_.toStdString());
    return {std::chrono::duration<double>(end_ - start_).count(), StatusKiB("VmHWM:")};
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

double TimeCat(const QStringList& volumes, const QString& dest)
{
  std::vector<std::string> args{"cat"};
  for (const QString& v : volumes) args.push_back(QFile::encodeName(v).toStdString());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, QFile::encodeName(dest).constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0666);
  const Clock::time_point start = Clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, "cat", &actions, nullptr, argv.data(), environ) != 0) Fail("cannot start cat");
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail("cat failed");
  const Clock::time_point end = Clock::now();
  posix_spawn_file_actions_destroy(&actions);
  return std::chrono::duration<double>(end - start).count();
}

double Median(std::vector<double> v)
{
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

bool SameBytes(const QString& a, const QString& b)
{
  QFile fa(a), fb(b);
  if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size()) return false;
  constexpr qint64 kChunk = 16 << 20;
  std::unique_ptr<char[]> ba(new char[kChunk]), bb(new char[kChunk]);
  for (qint64 n; (n = fa.read(ba.get(), kChunk)) > 0;)
    if (fb.read(bb.get(), n) != n || std::memcmp(ba.get(), bb.get(), size_t(n)) != 0) return false;
  return true;
}

struct Figures {
  std::vector<double> joinSeconds, catSeconds;
  long joinPeakKiB;
};

Figures Compare(JoinRunner& join, const QStringList& volumes, const QString& destFolder, int runs)
{
  const QString joined = destFolder + "/joined";
  const QString catted = destFolder + "/catted";
  std::vector<double> joinTimes, catTimes;
  long joinPeak = 0;
  for (int r = 0; r < runs; ++r) {
    for (int turn = 0; turn < 2; ++turn) {
      const bool joinNow = (turn == 0) == (r % 2 == 0);
      const QString dest = joinNow ? joined : catted;
      QFile::remove(dest);
      Prepare();
      if (joinNow) {
        const Run run = join.Time(volumes.front(), dest);
        joinTimes.push_back(run.seconds);
        joinPeak = std::max(joinPeak, run.peakKiB);
      } else {
        catTimes.push_back(TimeCat(volumes, dest));
      }
    }
  }
  if (!SameBytes(joined, catted)) Fail("the join and cat wrote different files");
  QFile::remove(joined);
  QFile::remove(catted);
  return {joinTimes, catTimes, joinPeak};
}

// One line of medians, then every run's seconds, so that the spread shows.
void Report(const char* place, qint64 total, const Figures& f)
{
  const double mb = double(total) / 1e6;
  const double job = Median(f.joinSeconds), cat = Median(f.catSeconds);
  std::printf("%-34s %9.0f %9.0f %7.3f %12ld\n", place, mb / job, mb / cat, cat / job, f.joinPeakKiB);
  for (const auto& [who, times] : {std::pair{"job", &f.joinSeconds}, std::pair{"cat", &f.catSeconds}}) {
    std::printf("    %s s:", who);
    for (double t : *times) std::printf(" %.3f", t);
    std::printf("\n");
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
  const QString tmpfs = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/dev/shm");
  const QString disk = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("/var/tmp");
  const int runs = argc > 3 ? std::atoi(argv[3]) : 7;
  if (runs < 1) Fail("runs must be at least 1");

  plat::Application app(argc, argv);
  formMain = new TformMain;
  formMain->show();
  JoinRunner join;
  app.installEventFilter(&join);

  QTemporaryDir onTmpfs(tmpfs + "/parvex-bench-XXXXXX"), onDisk(disk + "/parvex-bench-XXXXXX");
  if (!onTmpfs.isValid() || !onDisk.isValid()) Fail("cannot make the scratch folders");
  const QStringList tmpfsVolumes = MakeVolumes(onTmpfs.path(), kVolumes, kVolumeBytes);
  const QStringList diskVolumes = MakeVolumes(onDisk.path(), kVolumes, kVolumeBytes);
  const qint64 total = kVolumes * kVolumeBytes;

  double load[3] = {};
  getloadavg(load, 3);
  std::printf("%d volumes of %lld bytes, medians of %d alternating runs; load %.2f\n", kVolumes,
              static_cast<long long>(kVolumeBytes), runs, load[0]);
  std::printf("%-34s %9s %9s %7s %12s\n", "volumes -> result", "job MB/s", "cat MB/s", "job/cat",
              "job peak KiB");
  Report("tmpfs -> tmpfs", total, Compare(join, tmpfsVolumes, onTmpfs.path(), runs));
  Report("disk -> disk", total, Compare(join, diskVolumes, onDisk.path(), runs));
  Report("tmpfs -> disk", total, Compare(join, tmpfsVolumes, onDisk.path(), runs));

  // The same place with a tenth of the total: the peak must not move.
  const QStringList small = MakeVolumes(onTmpfs.path(), kVolumes, kSmallVolumeBytes);
  Report("tmpfs -> disk, a tenth of the size", kVolumes * kSmallVolumeBytes,
         Compare(join, small, onDisk.path(), runs));

  delete formMain;
  formMain = nullptr;
  return 0;
}

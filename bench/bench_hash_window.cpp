// How long the window's thread is blocked at most while the MD5 Hash tab
// digests a large file: a 1 ms timer records the longest gap between ticks.
//   QT_QPA_PLATFORM=offscreen build/bench/bench_hash_window [file-size-MiB]
#include "platform/Application.h"
#include "uMain.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
  plat::Application app(argc, argv);
  const qint64 mib = argc > 1 ? std::atoll(argv[1]) : 1024;
  QTemporaryDir dir(QStringLiteral("/dev/shm/parvex-bench-XXXXXX"));
  const QString path = dir.filePath(QStringLiteral("data"));
  {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return 1;
    QByteArray block(1 << 20, 'p');
    for (qint64 i = 0; i < mib; ++i) {
      block[0] = char(i);
      f.write(block);
    }
  }
  formMain = new TformMain;
  formMain->show();

  QElapsedTimer clock, sinceTick;
  qint64 longestGap = 0;
  QTimer ticker;
  ticker.setTimerType(Qt::PreciseTimer);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    longestGap = std::max(longestGap, sinceTick.nsecsElapsed());
    sinceTick.restart();
    if (!HashRunning) app.quit();
  });
  clock.start();
  sinceTick.start();
  ticker.start(1);
  StartHash(path, 1);
  app.exec();
  std::printf("hashed %lld MiB in %.2f s; digest %s\n", mib, clock.elapsed() / 1000.0,
              qPrintable(formMain->lblHash->text()));
  std::printf("longest time the window's thread was busy between 1 ms ticks: %.2f ms\n", longestGap / 1e6);
  delete formMain;
  return 0;
}

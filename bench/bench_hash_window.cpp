// How long the window's thread is blocked at most while the MD5 Hash tab
// digests a large file: a 1 ms timer records the longest gap between ticks.
//
//   QT_QPA_PLATFORM=offscreen bench_hash_window [MiB, default 1024]
//       [folder of the file, default /dev/shm]
#include "BenchSupport.h"

#include "window/gui/Application.h"
#include "window/gui/NativePath.h"
#include "window/MainWindow.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <filesystem>

using namespace bench;

int main(int argc, char** argv)
{
  return Main("bench_hash_window", [&] {
    if (argc > 3) Fail("usage: bench_hash_window [MiB] [folder]");
    const int mib = argc > 1 ? CountArgument(argv[1], "MiB", 1) : 1024;
    const std::filesystem::path place = argc > 2 ? argv[2] : "/dev/shm";
    PrintMachine();
    const ScratchFolder scratch(place);
    const std::filesystem::path path = scratch.Path() / "data.bin";
    WriteDataFile(path, mib * kMiB, 1);

    gui::Application app(argc, argv);
    MainWindow window;
    window.show();
    QElapsedTimer clock, sinceTick;
    qint64 longestGap = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      longestGap = std::max(longestGap, sinceTick.nsecsElapsed());
      sinceTick.restart();
      if (window.hashJob.Idle()) app.quit();
    });
    clock.start();
    sinceTick.start();
    ticker.start(1);
    window.StartHash(gui::FromPath(path), 1);
    app.exec();
    std::printf("hashed %d MiB in %.2f s; digest %s\n", mib, clock.elapsed() / 1000.0,
                qPrintable(window.digest1Box->text()));
    std::printf("longest time the window's thread was busy between 1 ms ticks: %.2f ms\n", longestGap / 1e6);
    PrintLoad();
    return 0;
  });
}

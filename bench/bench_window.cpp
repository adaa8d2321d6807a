// The window's split and join as the user runs them: text typed into the
// real boxes, a click on the real button, the clock stopped when the job's
// message box opens. Two sets: 65,535 volumes of 1 KiB (progress once per
// volume, so the cost of each report shows) and a 2 GiB file in 100 MB
// volumes. Each round splits a set, then joins it into a file beside it.
//
// Before each timed run the outputs of the earlier runs are removed and
// memory is touched (see bench::Settle). After each join its file is
// compared with the source, untimed.
//
//   QT_QPA_PLATFORM=offscreen bench_window [folder, default /dev/shm]
//       [rounds, default 3] [GiB of the large file, default 2]
#include "BenchSupport.h"

#include "engine/files/Volumes.h"
#include "window/gui/Application.h"
#include "window/gui/NativePath.h"
#include "window/MainWindow.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace bench;

namespace {

// Clicks OK on the message box that the job shows and returns its text and
// the seconds from the click to its opening.
struct Shown {
  QString text;
  double seconds = 0;
};

Shown ClickAndWaitForMessage(QApplication& app, QPushButton* button)
{
  Shown shown;
  QElapsedTimer clock;
  QTimer poll;
  poll.setTimerType(Qt::PreciseTimer);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    shown.seconds = clock.nsecsElapsed() / 1e9;
    shown.text = box->text();
    poll.stop();
    box->button(QMessageBox::Ok)->click();
    QTimer::singleShot(0, &app, [&app] { app.quit(); });
  });
  poll.start(1);
  clock.start();
  button->click();
  // A refusal shows its box inside the click.
  if (shown.text.isEmpty()) app.exec();
  return shown;
}

void Expect(const Shown& shown, const char* start)
{
  if (!shown.text.startsWith(QString::fromLatin1(start))) Fail("the window said: " + shown.text.toStdString());
}

// The window's split of source into volumes of volumeText KB or MB beside it.
double Split(QApplication& app, MainWindow& window, const fs::path& source, const QString& size, const QString& unit)
{
  window.sourceEdit->setText(gui::FromPath(source));
  window.destinationEdit->setText(gui::FromPath(source.parent_path()));
  window.volumeSizeEdit->setText(size);
  window.volumeUnitBox->setEditText(unit);
  const Shown shown = ClickAndWaitForMessage(app, window.splitButton);
  Expect(shown, "Cool! File has been splitted.");
  // The job ends a moment after its message; the next one waits for that.
  while (!window.splitJob.Idle()) app.processEvents();
  return shown.seconds;
}

double Join(QApplication& app, MainWindow& window, const fs::path& first, const fs::path& joined)
{
  window.firstVolumeEdit->setText(gui::FromPath(first));
  window.joinedEdit->setText(gui::FromPath(joined));
  const Shown shown = ClickAndWaitForMessage(app, window.joinButton);
  Expect(shown, "Cool! File has been joined.");
  while (!window.joinJob.Idle()) app.processEvents();
  return shown.seconds;
}

// Splits and joins source rounds times, and prints the medians and every run.
void Measure(QApplication& app, MainWindow& window, const fs::path& source, int64_t bytes, const QString& size,
             const QString& unit, int rounds, const std::string& label)
{
  const fs::path folder = source.parent_path();
  const fs::path joined = folder / "joined";
  std::vector<double> splits, joins;
  for (int round = 0; round < rounds; ++round) {
    for (const fs::path& file : FilesIn(folder))
      if (file != source) fs::remove(file);
    Settle();
    splits.push_back(Split(app, window, source, size, unit));
    Settle();
    joins.push_back(Join(app, window, engine::SplitVolumeName(source, 1), joined));
    if (!SameBytes(source, {joined})) Fail("the joined file differs from the source");
  }
  for (const auto& [job, seconds] : {std::pair{"split", splits}, std::pair{"join", joins}}) {
    std::printf("window %s of %s: median %.3f s (%.0f MiB/s); runs", job, label.c_str(), Median(seconds),
                double(bytes) / double(kMiB) / Median(seconds));
    for (double s : seconds) std::printf(" %.3f", s);
    std::printf("\n");
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
  return Main("bench_window", [&] {
    if (argc > 4) Fail("usage: bench_window [folder] [rounds] [GiB]");
    const fs::path place = argc > 1 ? argv[1] : "/dev/shm";
    const int rounds = argc > 2 ? CountArgument(argv[2], "rounds", 1) : 3;
    const int gib = argc > 3 ? CountArgument(argv[3], "GiB", 1) : 2;
    PrintMachine();
    int qtArgc = 1;
    gui::Application app(qtArgc, argv);
    MainWindow window;
    window.show();
    {
      const ScratchFolder scratch(place);
      const fs::path source = scratch.Path() / "small.bin";
      const int64_t bytes = engine::kMaxVolumes * 1024;
      WriteDataFile(source, bytes, 1);
      Measure(app, window, source, bytes, QStringLiteral("1"), QStringLiteral("KB"), rounds,
              "65,535 volumes of 1 KiB");
    }
    {
      const ScratchFolder scratch(place);
      const fs::path source = scratch.Path() / "large.bin";
      const int64_t bytes = gib * kGiB;
      WriteDataFile(source, bytes, 2);
      Measure(app, window, source, bytes, QStringLiteral("100"), QStringLiteral("MB"), rounds,
              std::to_string(gib) + " GiB in 100 MB volumes");
    }
    PrintLoad();
    return 0;
  });
}

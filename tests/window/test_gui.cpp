// The window's own services: workers that hand steps to the window's
// thread, and the error box for failures that no handler caught.
#include "TestSupport.h"

#include "window/JobWorker.h"
#include "window/gui/Application.h"
#include "window/gui/WorkerThread.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <thread>
#include <stdexcept>

namespace {

class StepWorker : public gui::WorkerThread {
public:
  StepWorker(std::atomic<bool>& ranOnWindowThread, std::atomic<bool>& destroyed)
    : ran_(ranOnWindowThread), destroyed_(destroyed)
  {
  }
  ~StepWorker() override { destroyed_ = true; }

protected:
  void Execute() override
  {
    Synchronize([this] { ran_ = QThread::currentThread() == QCoreApplication::instance()->thread(); });
  }

private:
  std::atomic<bool>& ran_;
  std::atomic<bool>& destroyed_;
};

}  // namespace

TEST(WorkerThread, StepsRunOnTheWindowThreadAndTheWorkerFreesItself)
{
  std::atomic<bool> ran{false}, destroyed{false};
  (new StepWorker(ran, destroyed))->Start();
  EXPECT_EQ(gui::WorkerThread::Living(), 1);
  ASSERT_TRUE(WaitUntil([] { return gui::WorkerThread::Living() == 0; }));
  EXPECT_TRUE(ran);
  EXPECT_TRUE(destroyed);
}

namespace {

class Throwing : public QObject {
public:
  bool event(QEvent* e) override
  {
    if (e->type() == QEvent::User) throw std::runtime_error("something broke");
    return QObject::event(e);
  }
};

}  // namespace

// A job that reports 1 to 1000 of 1000 in one burst once it may go on, and
// a view that records what reaches it.
class BurstView : public JobView {
public:
  void Locked() override { steps.append(QStringLiteral("locked")); }
  void Progressed(int percent) override { steps.append(QString::number(percent)); }
  void Finished(engine::Outcome, const QString& note) override { steps.append(note); }
  void Failed(const QString& text) override { steps.append(text); }
  void Ended() override { steps.append(QStringLiteral("ended")); }
  QStringList steps;
};

class BurstJob : public JobWorker {
public:
  BurstJob(JobView& view, std::atomic<bool>& go, std::atomic<bool>& reported, bool fail)
    : JobWorker(view, {}), go_(go), reported_(reported), fail_(fail)
  {
  }

private:
  Result Run() override
  {
    while (!go_) std::this_thread::yield();
    for (int done = 1; done <= 1000; ++done) Progress(done, 1000);
    reported_ = true;
    if (fail_) throw std::runtime_error("it broke");
    return {engine::Outcome::Done, QStringLiteral("done")};
  }

  std::atomic<bool>& go_;
  std::atomic<bool>& reported_;
  const bool fail_;
};

TEST(JobWorker, ProgressDoesNotWaitAndTheViewSeesTheLatestValueOnce)
{
  for (const bool fail : {false, true}) {
    SCOPED_TRACE(fail ? "failed" : "finished");
    BurstView view;
    std::atomic<bool> go{false}, reported{false};
    (new BurstJob(view, go, reported, fail))->Start();
    ASSERT_TRUE(WaitUntil([&] { return !view.steps.isEmpty(); }));
    // The window's thread runs no events until the worker has reported all:
    // a report that waited for the window would never get there.
    go = true;
    while (!reported) std::this_thread::yield();
    ASSERT_TRUE(WaitUntil([] { return gui::WorkerThread::Living() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(view.steps, QStringList({"locked", "100", fail ? "it broke" : "done", "ended"}));
  }
}

TEST(JobWorker, PercentRoundsExactHalvesToEven)
{
  const struct {
    int64_t done, total;
    int percent;
  } cases[] = {{0, 0, 0}, {0, 8, 0}, {1, 8, 12}, {3, 8, 38}, {5, 8, 62}, {7, 8, 88}, {2, 3, 67}, {8, 8, 100}};
  for (const auto& c : cases) EXPECT_EQ(Percent(c.done, c.total), c.percent) << c.done << " of " << c.total;
}

TEST(Application, UncaughtFailuresShowAnErrorBoxCaptionedWithTheTitle)
{
  auto* app = static_cast<gui::Application*>(QCoreApplication::instance());
  app->SetTitle("Quorlin");
  Throwing target;
  ASSERT_FALSE(MessageShown());  // also starts reading message boxes
  QEvent e(QEvent::User);
  QCoreApplication::sendEvent(&target, &e);
  const ShownMessage m = AcceptMessage();
  EXPECT_EQ(m.caption, "Quorlin");
  EXPECT_EQ(m.text, "something broke");
  EXPECT_TRUE(m.error);
}

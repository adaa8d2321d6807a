// The window's own services: workers that hand steps to the window's
// thread, and the error box for failures that no handler caught.
#include "TestSupport.h"

#include "window/gui/Application.h"
#include "window/gui/WorkerThread.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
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

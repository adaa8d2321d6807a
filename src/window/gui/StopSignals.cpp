#include "window/gui/StopSignals.h"

#include "platform/Signals.h"

#include <QSocketNotifier>
#include <QWidget>

#ifndef _WIN32
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>
#endif

namespace gui {

#ifdef _WIN32

void CloseOnStopSignals(QWidget*) {}

#else

namespace {

// A handler may only do what is safe in a signal: it writes a byte that the
// window's thread reads.
int wakeFds[2] = {-1, -1};

extern "C" void OnStopSignal(int)
{
  const int saved = errno;
  (void)!write(wakeFds[1], "s", 1);
  errno = saved;
}

}  // namespace

void CloseOnStopSignals(QWidget* window)
{
  if (wakeFds[0] < 0 && pipe2(wakeFds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(wakeFds[0], QSocketNotifier::Read, window);
  QObject::connect(notifier, &QSocketNotifier::activated, window, [window] {
    char bytes[16];
    while (read(wakeFds[0], bytes, sizeof bytes) > 0) {
    }
    window->close();
  });
  plat::OnStopSignals(OnStopSignal);
}

#endif

}  // namespace gui

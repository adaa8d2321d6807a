/*
 * Routes the stop signals to one handler and reads standard input in short waits, so that a cancel
 * request is noticed even while no input arrives.
 */
#include "platform/Signals.h"

#include <cerrno>
#include <csignal>
#include <initializer_list>

#include <poll.h>
#include <unistd.h>

#include "platform/Errors.h"

namespace plat {

void OnStopSignals(void (*handler)(int))
{
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action {};
    sigaction(sig, nullptr, &action);
    // A signal the parent had set to be ignored, as nohup does with SIGHUP, stays ignored.
    if (action.sa_handler == SIG_IGN) continue;
    action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(sig, &action, nullptr);
  }
}

size_t ReadStandardInput(char* buffer, size_t n, const CancelCheck& cancelled)
{
  constexpr int kWaitMilliseconds = 100;
  size_t got = 0;
  while (got < n) {
    // A signal ends the wait whatever SA_RESTART says; the check then sees it.
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&input, 1, kWaitMilliseconds);
    if (ready < 0 && errno != EINTR) throw FileError("read", "standard input", LastError());
    if (cancelled && cancelled()) throw CopyStopped();
    // Timed out or interrupted: poll again rather than block in read.
    if (ready <= 0) continue;
    const ssize_t r = ::read(STDIN_FILENO, buffer + got, n - got);
    if (r < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      throw FileError("read", "standard input", LastError());
    }
    // End of input: the caller gets fewer than n bytes, or 0.
    if (r == 0) break;
    got += size_t(r);
  }
  return got;
}

}  // namespace plat

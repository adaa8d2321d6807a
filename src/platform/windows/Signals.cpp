#include "platform/Signals.h"

#include <csignal>
#include <initializer_list>

namespace plat {

// The C runtime turns Ctrl-C and Ctrl-Break into signals.
void OnStopSignals(void (*handler)(int))
{
  for (const int sig : {SIGINT, SIGBREAK, SIGTERM})
    if (signal(sig, handler) == SIG_IGN) signal(sig, SIG_IGN);
}

}  // namespace plat

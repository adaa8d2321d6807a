/*
 * Installs one handler for the stop signals, and fills a buffer from standard input with a cancel
 * check after each read.
 */
#include "platform/Signals.h"

#include <csignal>
#include <cstdio>
#include <initializer_list>

#include "platform/Errors.h"

namespace plat {

// The C runtime turns Ctrl-C and Ctrl-Break into signals.
void OnStopSignals(void (*handler)(int))
{
  // The previous handler comes back from signal, so one that was ignored is set back to ignored.
  for (const int sig : {SIGINT, SIGBREAK, SIGTERM})
    if (signal(sig, handler) == SIG_IGN) signal(sig, SIG_IGN);
}

size_t ReadStandardInput(char* buffer, size_t n, const CancelCheck& cancelled)
{
  size_t got = 0;
  for (size_t r; got < n && (r = std::fread(buffer + got, 1, n - got, stdin)) > 0;) {
    got += r;
    if (cancelled && cancelled()) throw CopyStopped();
  }
  // A read error throws only when no bytes came before it.
  if (got == 0 && std::ferror(stdin)) throw FileError("read", "standard input", LastError());
  return got;
}

}  // namespace plat

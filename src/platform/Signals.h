#pragma once
// The signals by which a user or the system asks a program to stop: Ctrl-C,
// SIGTERM (a logout, a kill) and a hang-up of the terminal; on Windows
// Ctrl-C and Ctrl-Break.

#include <cstddef>

#include "platform/FileStream.h"

namespace plat {

// Sends those signals to handler, which may only do what is safe in a
// signal handler. A signal that whoever started the program ignores (nohup,
// a background job) stays ignored.
void OnStopSignals(void (*handler)(int));

// Reads standard input until n bytes are there or it ends: the count, 0 at
// its end. While it waits for input, cancelled is asked every tenth of a
// second and true throws CopyStopped, so that a stop request is heeded at
// once, as GNU split heeds it (on Windows, between reads only). Throws
// FileError for a read that fails.
size_t ReadStandardInput(char* buffer, size_t n, const CancelCheck& cancelled);

}  // namespace plat

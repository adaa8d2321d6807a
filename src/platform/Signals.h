#pragma once
// The signals by which a user or the system asks a program to stop: Ctrl-C,
// SIGTERM (a logout, a kill) and a hang-up of the terminal; on Windows
// Ctrl-C and Ctrl-Break.

namespace plat {

// Sends those signals to handler, which may only do what is safe in a
// signal handler. A signal that whoever started the program ignores (nohup,
// a background job) stays ignored.
void OnStopSignals(void (*handler)(int));

}  // namespace plat

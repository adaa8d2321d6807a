#pragma once
// Windows-like share modes where the system has none: inside this process by
// a table of open streams, between processes by open file description locks
// that other instances honour.
#include "platform/FileStream.h"

namespace plat::os {

// Takes the share of an open of the file id through fd in the mode of access;
// false when another holder's mode forbids it.
bool TakeShare(int fd, FileId id, FileAccess access);
// Ends the share that TakeShare took; the lock between processes goes with
// the descriptor's close.
void EndShare(FileId id, FileAccess access);
// True when a stream of this process holds the file.
bool HeldByThisProcess(FileId id);

}  // namespace plat::os

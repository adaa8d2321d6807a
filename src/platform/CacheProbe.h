#pragma once
// Whether a file is in the system's cache or still on the disk.
#include <cstdint>

#include "platform/FileStream.h"

namespace plat {

// True when a read at offset of the stream's file would wait for the disk:
// the system's cache lacks it. False when it is there, and wherever the
// system cannot tell.
bool ReadWouldWait(const FileStream& stream, int64_t offset);

}  // namespace plat

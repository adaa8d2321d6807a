#pragma once
// Read-ahead advice for a file that is about to be read.
#include <cstdint>

#include "platform/FileStream.h"

namespace plat {

// Asks the system to start reading length bytes of the stream's file at
// offset into its cache, and returns without waiting for them: reads there
// then find them. Only advice: where the system has none, reads go as
// before, and nothing fails.
void ReadAhead(const FileStream& stream, int64_t offset, int64_t length);

}  // namespace plat

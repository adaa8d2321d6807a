#include "platform/CacheProbe.h"

namespace plat {

// Windows has no read that fails instead of waiting for the disk.
bool ReadWouldWait(const FileStream&, int64_t)
{
  return false;
}

}  // namespace plat

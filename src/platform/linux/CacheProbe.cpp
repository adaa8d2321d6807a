#include "platform/CacheProbe.h"

#include <cerrno>
#include <sys/uio.h>

namespace plat {

bool ReadWouldWait(const FileStream& stream, int64_t offset)
{
  // A read that the cache cannot serve fails at once instead of waiting.
  char byte;
  iovec into{&byte, 1};
  return preadv2(int(stream.handle_), &into, 1, off_t(offset), RWF_NOWAIT) < 0 && errno == EAGAIN;
}

}  // namespace plat

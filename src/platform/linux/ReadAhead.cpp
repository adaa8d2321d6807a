#include "platform/ReadAhead.h"

#include <fcntl.h>

namespace plat {

void ReadAhead(const FileStream& stream, int64_t offset, int64_t length)
{
  // Only advice: a file system that ignores it reads as before.
  (void)posix_fadvise(int(stream.handle_), off_t(offset), off_t(length), POSIX_FADV_WILLNEED);
}

}  // namespace plat

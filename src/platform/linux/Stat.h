#pragma once
// A stat's answer as the platform's FileState.
#include <sys/stat.h>

#include "platform/FileSystem.h"

namespace plat::os {

inline int64_t Nanoseconds(const struct timespec& t)
{
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

inline FileState StateFrom(const struct stat& st)
{
  return {FileId{uint64_t(st.st_dev), uint64_t(st.st_ino)}, st.st_size, Nanoseconds(st.st_mtim),
          Nanoseconds(st.st_ctim)};
}

}  // namespace plat::os

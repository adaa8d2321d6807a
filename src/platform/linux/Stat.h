#pragma once
// A stat's answer as the platform's FileState.
#include <sys/stat.h>

#include "platform/FileSystem.h"

namespace plat::os {

inline int64_t Nanoseconds(const struct timespec& t)
{
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Whether the file system of a device is a pseudo one (procfs, sysfs), whose
// files' sizes say nothing of their content; path is a file on it. Asked of
// the system once per file system.
bool PseudoFileSystem(uint64_t dev, const char* path);

inline FileKind KindFrom(const struct stat& st, const char* path)
{
  if (S_ISDIR(st.st_mode)) return FileKind::Folder;
  if (!S_ISREG(st.st_mode) || PseudoFileSystem(uint64_t(st.st_dev), path)) return FileKind::Other;
  return FileKind::Regular;
}

inline FileState StateFrom(const struct stat& st, const char* path)
{
  return {KindFrom(st, path), FileId{uint64_t(st.st_dev), uint64_t(st.st_ino)}, st.st_size, Nanoseconds(st.st_mtim),
          Nanoseconds(st.st_ctim)};
}

}  // namespace plat::os

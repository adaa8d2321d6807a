#include "platform/FileSystem.h"

#include "platform/FileStream.h"
#include "platform/Paths.h"

#include <climits>
#include <memory>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

bool StatPath(const QString& path, struct stat& st)
{
  if (HasNul(path)) return false;
  return ::stat(NativePath(path).constData(), &st) == 0;
}

bool IsNumber(const char* s)
{
  if (!*s) return false;
  for (; *s; ++s)
    if (*s < '0' || *s > '9') return false;
  return true;
}

// What fuser does: look for a descriptor of any process that leads to the
// file. Processes that hide their descriptors from us are passed over.
bool OpenByAnyProcess(dev_t dev, ino_t ino)
{
  std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
  if (!proc) return false;
  while (dirent* p = readdir(proc.get())) {
    if (!IsNumber(p->d_name)) continue;
    const std::string fdDir = std::string("/proc/") + p->d_name + "/fd";
    std::unique_ptr<DIR, int (*)(DIR*)> fds(opendir(fdDir.c_str()), closedir);
    if (!fds) continue;
    while (dirent* f = readdir(fds.get())) {
      if (!IsNumber(f->d_name)) continue;
      struct stat st {};
      if (::stat((fdDir + '/' + f->d_name).c_str(), &st) == 0 && st.st_dev == dev && st.st_ino == ino)
        return true;
    }
  }
  return false;
}

}  // namespace

bool FileExists(const QString& path)
{
  struct stat st {};
  return StatPath(path, st) && !S_ISDIR(st.st_mode);
}

std::optional<FileId> IdentityOf(const QString& path)
{
  struct stat st {};
  if (!StatPath(path, st)) return std::nullopt;
  return FileId{uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

int64_t FileSize(const QString& path)
{
  struct stat st {};
  if (!StatPath(path, st) || S_ISDIR(st.st_mode)) return -1;
  return st.st_size;
}

bool DeleteFile(const QString& path)
{
  return !HasNul(path) && ::unlink(NativePath(path).constData()) == 0;
}

bool FileInUse(const QString& path)
{
  struct stat st {};
  if (!StatPath(path, st) || S_ISDIR(st.st_mode)) return false;
  return HeldByThisProcess(st.st_dev, st.st_ino) || OpenByAnyProcess(st.st_dev, st.st_ino);
}

bool IsInvalidComponent(const QString& name)
{
  return HasNul(name) || NativePath(name).size() > NAME_MAX;
}

}  // namespace plat

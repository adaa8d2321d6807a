#include "platform/linux/ShareModes.h"

#include <cerrno>
#include <map>
#include <mutex>

#include <fcntl.h>

namespace plat::os {

namespace {

struct Holders {
  int denyWriteReaders = 0;
  int denyNoneReaders = 0;
  int writers = 0;
  bool Any() const { return denyWriteReaders + denyNoneReaders + writers > 0; }
};

std::mutex shareMutex;
std::map<FileId, Holders> shareTable;

int& CountFor(Holders& h, FileAccess access)
{
  switch (access) {
  case FileAccess::ReadDenyWrite: return h.denyWriteReaders;
  case FileAccess::ReadDenyNone: return h.denyNoneReaders;
  case FileAccess::CreateNew:
  case FileAccess::UpdateExclusive: break;
  }
  return h.writers;
}

bool SharesWith(const Holders& h, FileAccess access)
{
  if (access == FileAccess::CreateNew || access == FileAccess::UpdateExclusive) return !h.Any();
  return h.writers == 0;  // every reader shares with readers
}

// Takes the lock that stands for the share mode between processes. Files on
// file systems without such locks go unguarded there, as the system allows.
bool LockAcrossProcesses(int fd, FileAccess access)
{
  struct flock lk {};
  lk.l_whence = SEEK_SET;  // start 0, length 0: the whole file
  if (access == FileAccess::ReadDenyNone) {
    lk.l_type = F_RDLCK;  // only asks whether someone holds it exclusively
    if (fcntl(fd, F_OFD_GETLK, &lk) != 0) return true;
    return lk.l_type == F_UNLCK;
  }
  lk.l_type = access == FileAccess::ReadDenyWrite ? F_RDLCK : F_WRLCK;
  if (fcntl(fd, F_OFD_SETLK, &lk) == 0) return true;
  return errno != EAGAIN && errno != EACCES;
}

}  // namespace

bool TakeShare(int fd, FileId id, FileAccess access)
{
  std::lock_guard lock(shareMutex);
  Holders& h = shareTable[id];
  if (!SharesWith(h, access) || !LockAcrossProcesses(fd, access)) {
    if (!h.Any()) shareTable.erase(id);
    return false;
  }
  ++CountFor(h, access);
  return true;
}

void EndShare(FileId id, FileAccess access)
{
  std::lock_guard lock(shareMutex);
  auto it = shareTable.find(id);
  if (it == shareTable.end()) return;
  --CountFor(it->second, access);
  if (!it->second.Any()) shareTable.erase(it);
}

bool HeldByThisProcess(FileId id)
{
  std::lock_guard lock(shareMutex);
  return shareTable.count(id) > 0;
}

}  // namespace plat::os

/*
 * Answers questions about paths and changes names through direct Linux system calls. Most queries
 * use stat, which follows links, so they speak of the file a link leads to. NameIsFree and
 * LinkTarget use lstat because the name itself matters there. Paths holding a NUL are turned away
 * before the queries reach the system, and an empty folder path stands for the current folder.
 * Failures come back as an empty optional, a plain false, an error code or a thrown FileError,
 * depending on the function. The one state kept between calls is the table of devices in
 * PseudoFileSystem, guarded by its own mutex.
 */
#include "platform/FileSystem.h"

#include "platform/Errors.h"
#include "platform/Faults.h"
#include "platform/detail/OsFile.h"
#include "platform/linux/ShareModes.h"
#include "platform/linux/Stat.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <string>

#include <dirent.h>
#include <linux/magic.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace plat {

namespace {

bool StatPath(const std::filesystem::path& path, struct stat& st)
{
  return !HasNul(path) && ::stat(path.c_str(), &st) == 0;
}

using Dir = std::unique_ptr<DIR, int (*)(DIR*)>;

Dir OpenDir(const char* path)
{
  return Dir(opendir(path), closedir);
}

bool IsNumber(const char* s)
{
  // Without this test an empty string would pass the loop and count as a number.
  if (!*s) return false;
  for (; *s; ++s)
    if (*s < '0' || *s > '9') return false;
  return true;
}

// What fuser does: look for a descriptor of any process that leads to the
// file. Processes that hide their descriptors from us are passed over.
bool OpenByAnyProcess(FileId id)
{
  const Dir proc = OpenDir("/proc");
  // Without /proc nothing can be searched, and the file counts as not open.
  if (!proc) return false;
  while (dirent* p = readdir(proc.get())) {
    if (!IsNumber(p->d_name)) continue;
    const std::string fdDir = std::string("/proc/") + p->d_name + "/fd";
    const Dir fds = OpenDir(fdDir.c_str());
    // The process may have ended since its entry was read, or its fd folder may be closed to us.
    if (!fds) continue;
    while (dirent* f = readdir(fds.get())) {
      if (!IsNumber(f->d_name)) continue;
      struct stat st {};
      // stat follows the fd link to the open file itself, so device and inode match even when the
      // process opened it by another name.
      if (::stat((fdDir + '/' + f->d_name).c_str(), &st) == 0 && FileId{uint64_t(st.st_dev), uint64_t(st.st_ino)} == id)
        return true;
    }
  }
  return false;
}

// The path of a folder for the system calls: the empty path is the current
// folder.
const char* FolderArg(const std::filesystem::path& folder)
{
  return folder.empty() ? "." : folder.c_str();
}

}  // namespace

// Missing is the answer to every failed stat, a denied folder as much as an absent name; only why
// tells them apart. A dangling link is Missing too.
FileKind KindOf(const std::filesystem::path& path, std::error_code& why)
{
  why.clear();
  if (HasNul(path)) {
    why = std::make_error_code(std::errc::invalid_argument);
    return FileKind::Missing;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    why = LastError();
    return FileKind::Missing;
  }
  return os::KindFrom(st, path.c_str());
}

FileKind KindOf(const std::filesystem::path& path)
{
  std::error_code why;
  return KindOf(path, why);
}

std::optional<FileId> IdentityOf(const std::filesystem::path& path)
{
  const std::optional<FileState> state = StateOf(path);
  if (!state) return std::nullopt;
  return state->id;
}

std::optional<FileState> StateOf(const std::filesystem::path& path)
{
  struct stat st {};
  if (!StatPath(path, st)) return std::nullopt;
  return os::StateFrom(st, path.c_str());
}

// A dangling link occupies its name, hence lstat. Only ENOENT and ENOTDIR (a parent that is no
// folder) prove the name free; after any other error, such as EACCES, it counts as taken.
bool NameIsFree(const std::filesystem::path& path)
{
  struct stat st {};
  if (HasNul(path) || ::lstat(path.c_str(), &st) == 0) return false;
  return errno == ENOENT || errno == ENOTDIR;
}

std::optional<std::filesystem::path> LinkTarget(const std::filesystem::path& path)
{
  struct stat st {};
  if (HasNul(path) || ::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return std::nullopt;
  // The size that lstat gives may be 0 (procfs) or stale: grown until the
  // text fits with room to spare.
  std::string target(std::max<size_t>(size_t(st.st_size) + 1, 256), '\0');
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return std::nullopt;
    // readlink cuts a long target without an error, so a full buffer may hold only part of it.
    // With st_size 0 the buffer starts at 256 bytes; a 300-byte target fills it, the buffer
    // doubles to 512, and 300 < 512 ends the loop.
    if (size_t(n) < target.size()) {
      target.resize(size_t(n));
      return std::filesystem::path(target);
    }
    target.resize(target.size() * 2);
  }
}

int64_t FileSize(const std::filesystem::path& path)
{
  if (HasNul(path)) throw FileError("read the size of", path, std::make_error_code(std::errc::invalid_argument));
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw FileError("read the size of", path, LastError());
  if (S_ISDIR(st.st_mode)) throw FileError("read the size of", path, std::make_error_code(std::errc::is_a_directory));
  return st.st_size;
}

bool FileInUse(const std::filesystem::path& path)
{
  struct stat st {};
  if (!StatPath(path, st) || S_ISDIR(st.st_mode)) return false;
  const FileId id{uint64_t(st.st_dev), uint64_t(st.st_ino)};
  // This process's own table is asked first, which spares the walk through /proc when it already
  // holds the file.
  return os::HeldByThisProcess(id) || OpenByAnyProcess(id);
}

std::vector<PathString> ListFolder(const std::filesystem::path& folder)
{
  const std::filesystem::path name = FolderArg(folder);
  // The test is on folder, since name was built from a C string and has already lost whatever
  // followed a NUL.
  if (HasNul(folder)) throw FileError("list", folder, std::make_error_code(std::errc::invalid_argument));
  if (const auto fault = faults::Find(faults::Op::List, name)) throw FileError("list", name, fault->code);
  const Dir dir = OpenDir(name.c_str());
  if (!dir) throw FileError("list", name, LastError());
  std::vector<PathString> names;
  for (;;) {
    // readdir tells its end from a failure by errno alone.
    errno = 0;
    const dirent* e = readdir(dir.get());
    if (!e) {
      if (errno != 0) throw FileError("list", name, LastError());
      return names;
    }
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  }
}

// A split or join asks of thousands of files in one folder: the file
// system's kind is asked once for each device and kept.
bool os::PseudoFileSystem(uint64_t dev, const char* path)
{
  static std::mutex mutex;
  static std::vector<std::pair<uint64_t, bool>> known;
  const std::lock_guard lock(mutex);
  for (const auto& [d, pseudo] : known)
    if (d == dev) return pseudo;
  struct statfs fs {};
  // A failure is not entered in the table, so the next call for this device asks again.
  if (::statfs(path, &fs) != 0) return false;
  const bool pseudo = fs.f_type == PROC_SUPER_MAGIC || fs.f_type == SYSFS_MAGIC;
  known.emplace_back(dev, pseudo);
  return pseudo;
}

std::error_code os::RemoveName(const std::filesystem::path& path)
{
  return ::unlink(path.c_str()) == 0 ? std::error_code() : LastError();
}

std::error_code os::RenameFile(const std::filesystem::path& from, const std::filesystem::path& to, bool replacing)
{
  if (replacing) return ::rename(from.c_str(), to.c_str()) == 0 ? std::error_code() : LastError();
  // RENAME_NOREPLACE makes the look and the rename one step in the kernel. An existing target
  // gives EEXIST, which returns below without trying the fallback.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  // A file system without the flag: a look, then the rename.
  if (errno != EINVAL && errno != ENOSYS) return LastError();
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) return std::make_error_code(std::errc::file_exists);
  return ::rename(from.c_str(), to.c_str()) == 0 ? std::error_code() : LastError();
}

bool os::OnFatFileSystem(const std::filesystem::path& folder)
{
  struct statfs fs {};
  // A folder that statfs cannot examine counts as not FAT.
  return ::statfs(FolderArg(folder), &fs) == 0 && fs.f_type == MSDOS_SUPER_MAGIC;
}

std::error_code SyncFolder(const std::filesystem::path& folder)
{
  if (HasNul(folder)) return std::make_error_code(std::errc::invalid_argument);
  if (const auto fault = faults::Find(faults::Op::Sync, folder)) return fault->code;
  int fd;
  do fd = ::open(FolderArg(folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return LastError();
  // The error is taken before close, which could overwrite errno.
  const std::error_code err = ::fsync(fd) == 0 ? std::error_code() : LastError();
  ::close(fd);
  return err;
}

}  // namespace plat

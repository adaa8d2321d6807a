// The stream's system calls on Linux.
#include "platform/FileStream.h"

#include "platform/detail/OsFile.h"
#include "platform/linux/CopyMethods.h"
#include "platform/linux/Faulted.h"
#include "platform/linux/ShareModes.h"
#include "platform/linux/Stat.h"
#include "platform/linux/WriteBehind.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace os {

namespace {

int Fd(intptr_t handle)
{
  return int(handle);
}

int OpenRetrying(const char* path, int flags, mode_t mode = 0)
{
  int fd;
  do fd = ::open(path, flags | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

OpenedFile OpenFile(const std::filesystem::path& path, FileAccess access, const std::string& action)
{
  // O_EXCL fails for every name that exists, a dangling link included, so a
  // new file is never written through a name that someone else put there,
  // and what it opens is a regular file that it made. O_NONBLOCK: the open
  // of a FIFO without a writer, or of some devices, would wait; such files
  // are refused once open.
  const bool create = access == FileAccess::CreateNew;
  const int fd = create ? OpenRetrying(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600)
                 : access == FileAccess::UpdateExclusive ? OpenRetrying(path.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW)
                                                         : OpenRetrying(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) {
    // A socket cannot be opened at all (ENXIO); no regular file fails so.
    throw FileError(action, path, errno == ENXIO ? make_error_code(FileErrc::NotRegularFile) : LastError());
  }

  struct stat st {};
  std::error_code err;
  if (Faulted(faults::Op::OpenSetUp, path, [&] { return fstat(fd, &st); }) != 0)
    err = LastError();
  else if (!S_ISREG(st.st_mode))
    err = FileErrc::NotRegularFile;
  else if (!create && fcntl(fd, F_SETFL, 0) != 0)  // O_NONBLOCK off; it is the one status flag set
    err = LastError();
  else if (!TakeShare(fd, {uint64_t(st.st_dev), uint64_t(st.st_ino)}, access))
    err = FileErrc::SharingViolation;
  if (err) {
    ::close(fd);
    if (access == FileAccess::CreateNew) ::unlink(path.c_str());  // the empty file this open made
    throw FileError(action, path, err);
  }
  return {fd, {uint64_t(st.st_dev), uint64_t(st.st_ino)}};
}

std::error_code CloseFile(intptr_t handle, FileId id, FileAccess access)
{
  EndShare(id, access);
  const int rc = ::close(Fd(handle));  // also drops the lock of this description
  const std::error_code err = LastError();
  return rc != 0 && err != std::errc::interrupted ? err : std::error_code();
}

size_t ReadAt(intptr_t handle, const std::filesystem::path& path, void* buf, size_t n, int64_t pos)
{
  for (;;) {
    const ssize_t got = ::pread(Fd(handle), buf, n, pos);
    if (got >= 0) return size_t(got);
    if (errno != EINTR) throw FileError("read", path, LastError());
  }
}

void WriteAt(intptr_t handle, const std::filesystem::path& path, const char* p, size_t n, int64_t pos)
{
  while (n > 0) {
    const ssize_t put = ::pwrite(Fd(handle), p, n, pos);
    if (put < 0) {
      if (errno == EINTR) continue;
      throw FileError("write", path, LastError());
    }
    if (put == 0) throw FileError("write", path, std::make_error_code(std::errc::no_space_on_device));
    p += put;
    n -= size_t(put);
    pos += put;
  }
}

void SyncFile(intptr_t handle, const std::filesystem::path& path)
{
  while (fdatasync(Fd(handle)) != 0)
    if (errno != EINTR) throw FileError("write", path, LastError());
  // What is on the disk leaves the cache, as the copy's window did (see
  // WriteBehind): the next file's writes reuse its pages.
  (void)posix_fadvise(Fd(handle), 0, 0, POSIX_FADV_DONTNEED);
}

// The copy's data goes by the best method of the two file systems.
struct Copier::Impl {
  Impl(const CopyEnd& in, const CopyEnd& out) : methods(in, out, ProcessCopyMethods()) {}
  MethodCopier methods;
};

Copier::Copier(const CopyEnd& in, const CopyEnd& out) : impl_(std::make_unique<Impl>(in, out)) {}

Copier::~Copier() = default;

size_t Copier::Step(int64_t inPos, int64_t outPos, size_t n)
{
  return impl_->methods.Step(inPos, outPos, n);
}

}  // namespace os

int64_t FileStream::Size() const
{
  struct stat st {};
  if (fstat(os::Fd(handle_), &st) != 0) throw FileError("read the size of", path_, LastError());
  return st.st_size;
}

FileState FileStream::State() const
{
  struct stat st {};
  if (fstat(os::Fd(handle_), &st) != 0) throw FileError("read the state of", path_, LastError());
  return os::StateFrom(st, path_.c_str());
}

Permissions DefaultPermissions()
{
  // The umask is read where the kernel tells it, since umask() would have to
  // change it to tell it, under every other thread's feet.
  unsigned mask = 022;
  if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    while (std::fgets(line, sizeof line, status))
      if (std::sscanf(line, "Umask: %o", &mask) == 1) break;
    std::fclose(status);
  }
  return Permissions(0666 & ~mask);
}

Permissions FileStream::GetPermissions() const
{
  struct stat st {};
  if (fstat(os::Fd(handle_), &st) != 0) throw FileError("read the permissions of", path_, LastError());
  return Permissions(st.st_mode & 0777);
}

// Only the permission bits: a copy never becomes set-user-ID, set-group-ID
// or sticky.
void FileStream::SetPermissions(Permissions perms)
{
  if (fchmod(os::Fd(handle_), mode_t(perms & 0777)) != 0)
    throw FileError("set the permissions of", path_, LastError());
}

// The write-behind thread sends the data and drops it from the cache.
struct Outflow::Impl {
  Impl(FileStream& stream, int64_t from, int sharing)
    : behind(os::Fd(stream.handle_), stream.path_, from, sharing, stream.outflowMark_)
  {
  }
  os::WriteBehind behind;
};

Outflow::Outflow(FileStream& stream, int64_t from, int sharing) : impl_(std::make_unique<Impl>(stream, from, sharing))
{
}

Outflow::~Outflow() = default;

void Outflow::Written(int64_t end)
{
  impl_->behind.Written(end);
}

void Outflow::Finish()
{
  impl_->behind.Finish();
}

void FileStream::AdviseSequential()
{
  // Only advice: a file system that ignores it reads as before.
  (void)posix_fadvise(os::Fd(handle_), 0, 0, POSIX_FADV_SEQUENTIAL);
}

}  // namespace plat

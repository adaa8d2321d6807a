#include "platform/FileStream.h"

#include "platform/Paths.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

struct Holders {
  int denyWriteReaders = 0;
  int denyNoneReaders = 0;
  int writers = 0;
  bool Any() const { return denyWriteReaders + denyNoneReaders + writers > 0; }
};

std::mutex shareMutex;
std::map<std::pair<dev_t, ino_t>, Holders> shareTable;

int& CountFor(Holders& h, FileAccess access)
{
  switch (access) {
  case FileAccess::ReadDenyWrite: return h.denyWriteReaders;
  case FileAccess::ReadDenyNone: return h.denyNoneReaders;
  case FileAccess::CreateExclusive: break;
  }
  return h.writers;
}

bool SharesWith(const Holders& h, FileAccess access)
{
  if (access == FileAccess::CreateExclusive) return !h.Any();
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
  lk.l_type = access == FileAccess::CreateExclusive ? F_WRLCK : F_RDLCK;
  if (fcntl(fd, F_OFD_SETLK, &lk) == 0) return true;
  return errno != EAGAIN && errno != EACCES;
}

int OpenRetrying(const char* path, int flags, mode_t mode = 0)
{
  int fd;
  do fd = ::open(path, flags | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

constexpr int64_t kCopyChunk = 8 << 20;
constexpr size_t kBufferSize = 1 << 20;

}  // namespace

QString ReasonFor(int code)
{
  switch (code) {
  case SharingViolation: return QStringLiteral("the file is in use by another program");
  case UnexpectedEnd: return QStringLiteral("the file ended before the expected size");
  default: return QString::fromLocal8Bit(std::strerror(code));
  }
}

FileError::FileError(const QString& action, const QString& path, int code)
  : std::runtime_error(
        QStringLiteral("Cannot %1 \u201c%2\u201d: %3.").arg(action, path, ReasonFor(code)).toStdString()),
    path_(path),
    code_(code)
{
}

QString FileError::Reason() const
{
  return ReasonFor(code_);
}

QString FileError::Message() const
{
  return QString::fromStdString(what());
}

FileStream::FileStream(const QString& path, FileAccess access) : path_(path), access_(access)
{
  const bool writing = access == FileAccess::CreateExclusive;
  const QString action = writing ? QStringLiteral("create") : QStringLiteral("open");
  if (HasNul(path)) throw FileError(action, path, EINVAL);
  const QByteArray native = NativePath(path);

  // A file to write is opened without truncating it: whether it may be
  // emptied is known only once its identity has been checked.
  fd_ = writing ? OpenRetrying(native.constData(), O_WRONLY | O_CREAT, 0666)
                : OpenRetrying(native.constData(), O_RDONLY);
  if (fd_ < 0) throw FileError(action, path, errno);

  struct stat st {};
  if (fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd_);
    throw FileError(action, path, err);
  }
  dev_ = st.st_dev;
  ino_ = st.st_ino;

  {
    std::lock_guard lock(shareMutex);
    Holders& h = shareTable[{dev_, ino_}];
    if (!SharesWith(h, access) || !LockAcrossProcesses(fd_, access)) {
      if (!h.Any()) shareTable.erase({dev_, ino_});
      ::close(fd_);
      throw FileError(action, path, SharingViolation);
    }
    ++CountFor(h, access);
  }

  // Only a file that holds data is truncated: on ext4 a truncation to zero
  // forces write-back at close, which costs dearly for every new volume.
  if (writing && S_ISREG(st.st_mode) && st.st_size > 0 && ftruncate(fd_, 0) != 0) {
    const int err = errno;
    Close();
    throw FileError(action, path, err);
  }
}

FileStream::~FileStream()
{
  if (fd_ >= 0) {
    try {
      Close();
    } catch (const FileError&) {
      // Reported only to callers that close explicitly.
    }
  }
}

void FileStream::Close()
{
  if (fd_ < 0) return;
  {
    std::lock_guard lock(shareMutex);
    auto it = shareTable.find({dev_, ino_});
    if (it != shareTable.end()) {
      --CountFor(it->second, access_);
      if (!it->second.Any()) shareTable.erase(it);
    }
  }
  const int rc = ::close(fd_);  // also drops the lock of this description
  const int err = errno;
  fd_ = -1;
  if (rc != 0 && err != EINTR && access_ == FileAccess::CreateExclusive)
    throw FileError(QStringLiteral("write"), path_, err);
}

int64_t FileStream::Size() const
{
  struct stat st {};
  if (fstat(fd_, &st) != 0) throw FileError(QStringLiteral("read the size of"), path_, errno);
  return st.st_size;
}

size_t FileStream::Read(void* buf, size_t n)
{
  for (;;) {
    const ssize_t got = ::pread(fd_, buf, n, pos_);
    if (got >= 0) {
      pos_ += got;
      return size_t(got);
    }
    if (errno != EINTR) throw FileError(QStringLiteral("read"), path_, errno);
  }
}

void FileStream::Write(const void* buf, size_t n)
{
  auto* p = static_cast<const char*>(buf);
  while (n > 0) {
    const ssize_t put = ::pwrite(fd_, p, n, pos_);
    if (put < 0) {
      if (errno == EINTR) continue;
      throw FileError(QStringLiteral("write"), path_, errno);
    }
    if (put == 0) throw FileError(QStringLiteral("write"), path_, ENOSPC);
    p += put;
    n -= size_t(put);
    pos_ += put;
  }
}

void FileStream::CopyFrom(FileStream& src, int64_t count, const std::atomic<bool>* stop)
{
  // copy_file_range first: within one file system it copies in the kernel
  // (or shares extents). Where it is refused, sendfile still copies in the
  // kernel across file systems; the last resort is a read/write loop.
  bool useSendfile = false;
  while (count > 0) {
    if (stop && stop->load()) throw CopyStopped();
    const size_t chunk = size_t(std::min(count, kCopyChunk));
    ssize_t done;
    if (!useSendfile) {
      loff_t in = src.pos_, out = pos_;
      done = copy_file_range(src.fd_, &in, fd_, &out, chunk, 0);
      if (done < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                       errno == EBADF || errno == ETXTBSY || errno == EPERM)) {
        useSendfile = true;
        continue;
      }
    } else {
      if (lseek(fd_, pos_, SEEK_SET) < 0) return CopyByReadWrite(src, count, stop);
      off_t in = src.pos_;
      done = sendfile(fd_, src.fd_, &in, chunk);
      if (done < 0 && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP))
        return CopyByReadWrite(src, count, stop);
    }
    if (done < 0) {
      if (errno == EINTR) continue;
      // The failing side is the one the error belongs to; a read error on
      // the source rarely shows here, a write error (full disk) often does.
      throw FileError(QStringLiteral("write"), path_, errno);
    }
    if (done == 0) throw FileError(QStringLiteral("read"), src.path_, UnexpectedEnd);
    src.pos_ += done;
    pos_ += done;
    count -= done;
  }
}

void FileStream::CopyByReadWrite(FileStream& src, int64_t count, const std::atomic<bool>* stop)
{
  std::unique_ptr<char[]> buf(new char[kBufferSize]);
  while (count > 0) {
    if (stop && stop->load()) throw CopyStopped();
    const size_t got = src.Read(buf.get(), size_t(std::min<int64_t>(count, kBufferSize)));
    if (got == 0) throw FileError(QStringLiteral("read"), src.path_, UnexpectedEnd);
    Write(buf.get(), got);
    count -= int64_t(got);
  }
}

bool HeldByThisProcess(dev_t dev, ino_t ino)
{
  std::lock_guard lock(shareMutex);
  return shareTable.count({dev, ino}) > 0;
}

}  // namespace plat

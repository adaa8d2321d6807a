#include "platform/FileStream.h"

#include "platform/Faults.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace plat {

namespace {

using faults::Op;

int Fd(intptr_t handle)
{
  return int(handle);
}

// ---- Share modes ----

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
  case FileAccess::CreateNew: break;
  }
  return h.writers;
}

bool SharesWith(const Holders& h, FileAccess access)
{
  if (access == FileAccess::CreateNew) return !h.Any();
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
  lk.l_type = access == FileAccess::CreateNew ? F_WRLCK : F_RDLCK;
  if (fcntl(fd, F_OFD_SETLK, &lk) == 0) return true;
  return errno != EAGAIN && errno != EACCES;
}

// O_NONBLOCK: the open of a FIFO without a writer, or of some devices, would
// wait; such files are refused once open.
int OpenRetrying(const char* path, int flags, mode_t mode = 0)
{
  int fd;
  do fd = ::open(path, flags | O_CLOEXEC | O_NONBLOCK, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// ---- Transfers ----

size_t ReadAt(int fd, const std::filesystem::path& path, void* buf, size_t n, int64_t pos)
{
  for (;;) {
    const ssize_t got = ::pread(fd, buf, n, pos);
    if (got >= 0) return size_t(got);
    if (errno != EINTR) throw FileError("read", path, LastError());
  }
}

void WriteAt(int fd, const std::filesystem::path& path, const char* p, size_t n, int64_t pos)
{
  while (n > 0) {
    const ssize_t put = ::pwrite(fd, p, n, pos);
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

constexpr int64_t kCopyChunk = 8 << 20;
constexpr int64_t kWriteBehind = 64 << 20;  // 32 to 128 MiB measured alike
constexpr size_t kBufferSize = 1 << 20;
constexpr int kPipeSize = 1 << 20;

// How a pair of file systems copies best, from the fastest to the last resort.
enum class CopyMethod { CopyRange, Splice, ReadWrite };

// copy_file_range pays where the file system clones extents (btrfs, XFS) or
// the server copies without the data crossing the network (NFS, SMB, Ceph);
// an overlay passes it on to the layer below, which may clone. Elsewhere the
// kernel copies by a splice of its own, which measured no faster than ours
// through a 1 MiB pipe (tmpfs, ext4); both beat a read/write loop by a fifth
// on tmpfs and tie with it on ext4, where the disk sets the pace.
bool Offloads(long type)
{
  switch (type) {
  case BTRFS_SUPER_MAGIC:
  case XFS_SUPER_MAGIC:
  case NFS_SUPER_MAGIC:
  case CIFS_SUPER_MAGIC:
  case SMB2_SUPER_MAGIC:
  case CEPH_SUPER_MAGIC:
  case OVERLAYFS_SUPER_MAGIC: return true;
  default: return false;
  }
}

// The method of each pair of file systems (source, destination), chosen at
// the first copy between them and lowered when the system refuses it.
using FsPair = std::pair<uint64_t, uint64_t>;
std::mutex methodMutex;
std::map<FsPair, CopyMethod> methodTable;

CopyMethod MethodFor(const FsPair& pair, int in, int out)
{
  std::lock_guard lock(methodMutex);
  auto it = methodTable.find(pair);
  if (it == methodTable.end()) {
    struct statfs a {}, b {};
    const bool offloads =
        fstatfs(in, &a) == 0 && fstatfs(out, &b) == 0 && a.f_type == b.f_type && Offloads(long(a.f_type));
    it = methodTable.emplace(pair, offloads ? CopyMethod::CopyRange : CopyMethod::Splice).first;
  }
  return it->second;
}

// The errors by which the system says that it cannot copy this way at all.
bool Refused(int err)
{
  return err == EINVAL || err == EXDEV || err == ENOSYS || err == EOPNOTSUPP;
}

class Pipe {
public:
  ~Pipe()
  {
    if (open_) {
      ::close(fds_[0]);
      ::close(fds_[1]);
    }
  }
  // False when no pipe can be had.
  bool Open()
  {
    if (open_) return true;
    if (pipe2(fds_, O_CLOEXEC) != 0) return false;
    open_ = true;
    const int size = fcntl(fds_[1], F_SETPIPE_SZ, kPipeSize);
    size_ = size > 0 ? size_t(size) : size_t(fcntl(fds_[1], F_GETPIPE_SZ));
    return true;
  }
  int ReadEnd() const { return fds_[0]; }
  int WriteEnd() const { return fds_[1]; }
  size_t Size() const { return size_; }

private:
  int fds_[2] = {-1, -1};
  bool open_ = false;
  size_t size_ = 0;
};

// One copy between two descriptors. Step reports which side failed, as the
// file's own read or write would.
class Copier {
public:
  Copier(const FsPair& pair, int in, const std::filesystem::path& inPath, int out,
         const std::filesystem::path& outPath)
    : in_(in), out_(out), inPath_(inPath), outPath_(outPath), pair_(pair), method_(MethodFor(pair, in, out))
  {
  }

  // Copies up to n bytes from inPos to outPos; 0 at the end of the source.
  size_t Step(int64_t inPos, int64_t outPos, size_t n)
  {
    for (;;) {
      ssize_t done = -1;
      switch (method_) {
      case CopyMethod::CopyRange: done = ByCopyRange(inPos, outPos, n); break;
      case CopyMethod::Splice: done = BySplice(inPos, outPos, n); break;
      case CopyMethod::ReadWrite: return ByReadWrite(inPos, outPos, n);
      }
      if (done >= 0) return size_t(done);
      Lower(method_ == CopyMethod::CopyRange ? CopyMethod::Splice : CopyMethod::ReadWrite);
    }
  }

private:
  static constexpr ssize_t kRefused = -1;

  void Lower(CopyMethod to)
  {
    method_ = to;
    std::lock_guard lock(methodMutex);
    CopyMethod& m = methodTable[pair_];
    m = std::max(m, to);
  }

  ssize_t ByCopyRange(int64_t inPos, int64_t outPos, size_t n)
  {
    loff_t a = inPos, b = outPos;
    for (;;) {
      const ssize_t done = copy_file_range(in_, &a, out_, &b, n, 0);
      if (done >= 0) return done;
      if (errno == EINTR) continue;
      if (Refused(errno)) return kRefused;
      // One error for both files: the step is done again by halves, which
      // tell which file failed.
      return ssize_t(ByReadWrite(inPos, outPos, n));
    }
  }

  // The source's half fills the pipe, the destination's half empties it.
  ssize_t BySplice(int64_t inPos, int64_t outPos, size_t n)
  {
    if (!pipe_.Open()) return kRefused;
    loff_t a = inPos;
    ssize_t got;
    do got = splice(in_, &a, pipe_.WriteEnd(), nullptr, std::min(n, pipe_.Size()), SPLICE_F_MOVE);
    while (got < 0 && errno == EINTR);
    if (got < 0) {
      if (Refused(errno)) return kRefused;
      throw FileError("read", inPath_, LastError());
    }
    loff_t b = outPos;
    size_t left = size_t(got);
    while (left > 0) {
      const ssize_t put = splice(pipe_.ReadEnd(), nullptr, out_, &b, left, SPLICE_F_MOVE);
      if (put > 0) {
        left -= size_t(put);
      } else if (put < 0 && errno == EINTR) {
        continue;
      } else if (put < 0 && Refused(errno)) {
        // The destination takes no splice: what the pipe holds goes the
        // long way, and so does the rest of the copy.
        Lower(CopyMethod::ReadWrite);
        DrainPipe(b, left);
        break;
      } else {
        throw FileError("write", outPath_,
                        put == 0 ? std::make_error_code(std::errc::no_space_on_device) : LastError());
      }
    }
    return got;
  }

  void DrainPipe(int64_t outPos, size_t left)
  {
    while (left > 0) {
      const ssize_t got = ::read(pipe_.ReadEnd(), Buffer(), std::min(left, kBufferSize));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) throw FileError("read", inPath_, got < 0 ? LastError() : std::make_error_code(std::errc::io_error));
      WriteAt(out_, outPath_, Buffer(), size_t(got), outPos);
      outPos += got;
      left -= size_t(got);
    }
  }

  size_t ByReadWrite(int64_t inPos, int64_t outPos, size_t n)
  {
    const size_t got = ReadAt(in_, inPath_, Buffer(), std::min(n, kBufferSize), inPos);
    WriteAt(out_, outPath_, Buffer(), got, outPos);
    return got;
  }

  char* Buffer()
  {
    if (!buffer_) buffer_ = std::make_unique<char[]>(kBufferSize);
    return buffer_.get();
  }

  const int in_, out_;
  const std::filesystem::path& inPath_;
  const std::filesystem::path& outPath_;
  const FsPair pair_;
  CopyMethod method_;
  Pipe pipe_;
  std::unique_ptr<char[]> buffer_;
};

// Keeps the disk busy and the page cache small while a copy writes, on a
// thread of its own so that the copy's thread only copies: the write-back
// of each chunk starts as soon as it is written, and what lies kWriteBehind
// behind the copy is waited for and then leaves the cache. The copy waits
// only when the write-back falls further behind than that.
//
// With only the chunk before waited for, the disk sat idle much of the
// time. Dropping what is on the disk holds the copy's dirty and cached
// memory to one window, and its writes reuse those pages instead of taking
// fresh ones, which cost several times as much in a VM that hands idle
// memory back to its host. Done on the copy's thread, the write-back and the
// dropping took a quarter of its time.
//
// The window goes by position: a copy into a stream that an earlier copy
// wrote finishes that one's window. File systems without write-back (tmpfs)
// take all of it as a no-op or refuse it; then it stops.
class WriteBehind {
public:
  // The copy writes from position `from` on.
  WriteBehind(int fd, const std::filesystem::path& path, int64_t from)
    : fd_(fd), path_(path), written_(from), started_(from), waited_(std::max<int64_t>(from - kWriteBehind, 0)),
      thread_(&WriteBehind::Run, this)
  {
  }
  ~WriteBehind()
  {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    work_.notify_one();
    thread_.join();
  }
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // The copy has written up to `end`. Throws the write-back's failure.
  void Written(int64_t end)
  {
    std::unique_lock lock(mutex_);
    written_ = end;
    work_.notify_one();
    progress_.wait(lock, [&] { return failure_ || !active_ || written_ - waited_ <= kWriteBehind + kCopyChunk; });
    if (failure_) throw FileError("write", path_, failure_);
  }

  // Returns once the write-back of all that was written has started, and
  // what lies a window behind is on the disk.
  void Finish()
  {
    std::unique_lock lock(mutex_);
    progress_.wait(lock, [&] { return failure_ || !active_ || !Pending(); });
    if (failure_) throw FileError("write", path_, failure_);
  }

private:
  bool Pending() const { return started_ < written_ || waited_ < written_ - kWriteBehind; }

  void Run()
  {
    std::unique_lock lock(mutex_);
    for (;;) {
      work_.wait(lock, [&] { return stopping_ || Pending(); });
      if (stopping_) return;
      // A chunk's wait at a time, so that new chunks start between them.
      const int64_t start = started_, end = written_;
      const int64_t from = waited_, to = std::min(written_ - kWriteBehind, waited_ + kCopyChunk);
      lock.unlock();
      std::error_code err;
      bool refused = false;
      if (end > start) refused = !Range(start, end - start, SYNC_FILE_RANGE_WRITE, err);
      if (!refused && !err && to > from) {
        refused = !Range(from, to - from,
                         SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER, err);
        if (!refused && !err) (void)posix_fadvise(fd_, from, to - from, POSIX_FADV_DONTNEED);
      }
      lock.lock();
      started_ = end;
      waited_ = std::max(waited_, to);
      failure_ = err;
      active_ = !refused;
      progress_.notify_one();
      if (err || refused) return;
    }
  }

  // False when the file system refuses the call; err is set on a failure.
  bool Range(int64_t start, int64_t length, unsigned flags, std::error_code& err)
  {
    while (sync_file_range(fd_, start, length, flags) != 0) {
      if (errno == EINTR) continue;
      if (errno == EINVAL || errno == ENOSYS || errno == ESPIPE) return false;
      err = LastError();
      break;
    }
    return true;
  }

  const int fd_;
  const std::filesystem::path& path_;
  std::mutex mutex_;
  std::condition_variable work_;      // for the thread: data written or stopping
  std::condition_variable progress_;  // for the copy: the write-back went on
  int64_t written_;                   // the copy has written up to here
  int64_t started_;                   // write-back started up to here
  int64_t waited_;                    // on the disk and dropped up to here
  std::error_code failure_;
  bool active_ = true;
  bool stopping_ = false;
  std::thread thread_;  // last: starts once the rest is ready
};

}  // namespace

// Beside the table of open streams; FileInUse asks it.
bool HeldByThisProcess(FileId id)
{
  std::lock_guard lock(shareMutex);
  return shareTable.count(id) > 0;
}

FileStream::FileStream(const std::filesystem::path& path, FileAccess access) : path_(path), access_(access)
{
  const bool creating = access == FileAccess::CreateNew;
  const std::string action = creating ? "create" : "open";
  if (HasNul(path)) throw FileError(action, path, std::make_error_code(std::errc::invalid_argument));
  if (const auto fault = faults::Find(Op::Open, path)) throw FileError(action, path, fault->code);

  // O_EXCL fails for every name that exists, a dangling link included, so a
  // new file is never written through a name that someone else put there.
  const int fd = creating ? OpenRetrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600)
                          : OpenRetrying(path.c_str(), O_RDONLY);
  if (fd < 0) {
    // A socket cannot be opened at all (ENXIO); no regular file fails so.
    throw FileError(action, path, errno == ENXIO ? make_error_code(FileErrc::NotRegularFile) : LastError());
  }

  struct stat st {};
  std::error_code err;
  int flags = 0;
  if (fstat(fd, &st) != 0)
    err = LastError();
  else if (!S_ISREG(st.st_mode))
    err = FileErrc::NotRegularFile;
  else if ((flags = fcntl(fd, F_GETFL)) < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    err = LastError();
  if (err) {
    ::close(fd);
    throw FileError(action, path, err);
  }
  id_ = {uint64_t(st.st_dev), uint64_t(st.st_ino)};

  {
    std::lock_guard lock(shareMutex);
    Holders& h = shareTable[id_];
    if (!SharesWith(h, access) || !LockAcrossProcesses(fd, access)) {
      if (!h.Any()) shareTable.erase(id_);
      ::close(fd);
      throw FileError(action, path, FileErrc::SharingViolation);
    }
    ++CountFor(h, access);
  }
  handle_ = fd;
}

FileStream::~FileStream()
{
  try {
    Close();
  } catch (const FileError&) {
    // Reported only to callers that close explicitly.
  }
}

void FileStream::Close()
{
  if (handle_ < 0) return;
  {
    std::lock_guard lock(shareMutex);
    auto it = shareTable.find(id_);
    if (it != shareTable.end()) {
      --CountFor(it->second, access_);
      if (!it->second.Any()) shareTable.erase(it);
    }
  }
  const int rc = ::close(Fd(handle_));  // also drops the lock of this description
  const std::error_code err = LastError();
  handle_ = -1;
  if (rc != 0 && err != std::errc::interrupted && access_ == FileAccess::CreateNew)
    throw FileError("write", path_, err);
}

int64_t FileStream::Size() const
{
  struct stat st {};
  if (fstat(Fd(handle_), &st) != 0) throw FileError("read the size of", path_, LastError());
  return st.st_size;
}

Permissions FileStream::GetPermissions() const
{
  struct stat st {};
  if (fstat(Fd(handle_), &st) != 0) throw FileError("read the permissions of", path_, LastError());
  return Permissions(st.st_mode & 07777);
}

void FileStream::SetPermissions(Permissions perms)
{
  if (fchmod(Fd(handle_), mode_t(perms & 07777)) != 0) throw FileError("set the permissions of", path_, LastError());
}

void FileStream::AdviseSequential()
{
  // Only advice: a file system that ignores it reads as before.
  (void)posix_fadvise(Fd(handle_), 0, 0, POSIX_FADV_SEQUENTIAL);
}

size_t FileStream::Read(void* buf, size_t n)
{
  n = faults::Limit(Op::Read, path_, readBytes_, n);
  const size_t got = ReadAt(Fd(handle_), path_, buf, n, pos_);
  pos_ += int64_t(got);
  readBytes_ += int64_t(got);
  return got;
}

void FileStream::Write(const void* buf, size_t n)
{
  auto* p = static_cast<const char*>(buf);
  while (n > 0) {
    const size_t allowed = faults::Limit(Op::Write, path_, writtenBytes_, n);
    WriteAt(Fd(handle_), path_, p, allowed, pos_);
    p += allowed;
    n -= allowed;
    pos_ += int64_t(allowed);
    writtenBytes_ += int64_t(allowed);
  }
}

void FileStream::CopyFrom(FileStream& src, int64_t count, const CancelCheck& cancelled)
{
  Copier copier({src.id_.dev, id_.dev}, Fd(src.handle_), src.path_, Fd(handle_), path_);
  WriteBehind behind(Fd(handle_), path_, pos_);
  while (count > 0) {
    if (cancelled && cancelled()) throw CopyStopped();
    size_t chunk = size_t(std::min(count, kCopyChunk));
    chunk = faults::Limit(Op::Read, src.path_, src.readBytes_, chunk);
    chunk = faults::Limit(Op::Write, path_, writtenBytes_, chunk);
    for (size_t left = chunk; left > 0;) {
      const size_t done = copier.Step(src.pos_, pos_, left);
      if (done == 0) throw FileError("read", src.path_, FileErrc::UnexpectedEnd);
      src.pos_ += int64_t(done);
      src.readBytes_ += int64_t(done);
      pos_ += int64_t(done);
      writtenBytes_ += int64_t(done);
      left -= done;
    }
    behind.Written(pos_);
    count -= int64_t(chunk);
  }
  behind.Finish();
}

void FileStream::Sync()
{
  if (const auto fault = faults::Find(Op::Sync, path_)) throw FileError("write", path_, fault->code);
  while (fdatasync(Fd(handle_)) != 0)
    if (errno != EINTR) throw FileError("write", path_, LastError());
  // What is on the disk leaves the cache, as the copy's window did (see
  // WriteBehind): the next file's writes reuse its pages.
  (void)posix_fadvise(Fd(handle_), 0, 0, POSIX_FADV_DONTNEED);
}

}  // namespace plat

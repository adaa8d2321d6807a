#include "platform/linux/CopyMethods.h"

#include "platform/Errors.h"
#include "platform/linux/Faulted.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace plat::os {

namespace {

using faults::Op;

constexpr int kPipeSize = 1 << 20;
// What a method answers when the system refuses it.
constexpr ssize_t kRefused = -1;

int Fd(const CopyEnd& end)
{
  return int(end.handle);
}

// copy_file_range pays between files of one kind of file system: it clones
// extents (btrfs, XFS), lets the server copy (NFS, SMB, Ceph), and elsewhere
// splices in the kernel in large steps with no pipe to fill and empty.
// Measured on Linux 6.18 (2 GiB, 8 MiB a call against splice through a
// 1 MiB pipe): alike on tmpfs (1.4 s each), twice as fast on ext4 with the
// data put on the disk (medians 3.9 s against 8.2 s). Between kinds the
// system refuses it (EXDEV), so there the copy starts with splice.
bool OffloadsBetween(int in, int out)
{
  struct statfs a {}, b {};
  return fstatfs(in, &a) == 0 && fstatfs(out, &b) == 0 && a.f_type == b.f_type;
}

// The errors by which the system says that it cannot copy this way at all.
bool Refused(int err)
{
  return err == EINVAL || err == EXDEV || err == ENOSYS || err == EOPNOTSUPP;
}

}  // namespace

CopyMethod CopyMethods::For(const CopyEnd& in, const CopyEnd& out)
{
  std::lock_guard lock(mutex_);
  auto it = table_.find({in.id.dev, out.id.dev});
  if (it == table_.end()) {
    const CopyMethod first = offloads_(Fd(in), Fd(out)) ? CopyMethod::CopyRange : CopyMethod::Splice;
    it = table_.emplace(FsPair{in.id.dev, out.id.dev}, first).first;
  }
  return it->second;
}

void CopyMethods::Lower(const CopyEnd& in, const CopyEnd& out, CopyMethod to)
{
  std::lock_guard lock(mutex_);
  CopyMethod& m = table_[{in.id.dev, out.id.dev}];
  m = std::max(m, to);
}

CopyMethods& ProcessCopyMethods()
{
  static CopyMethods methods(OffloadsBetween);
  return methods;
}

Pipe::~Pipe()
{
  Close();
}

void Pipe::Close()
{
  if (open_) {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  open_ = false;
}

bool Pipe::Open()
{
  if (open_) return true;
  if (pipe2(fds_, O_CLOEXEC) != 0) return false;
  open_ = true;
  const int size = fcntl(fds_[1], F_SETPIPE_SZ, kPipeSize);
  size_ = size > 0 ? size_t(size) : size_t(fcntl(fds_[1], F_GETPIPE_SZ));
  return true;
}

namespace {

Pipe& ThreadPipe()
{
  thread_local Pipe pipe;
  return pipe;
}

}  // namespace

MethodCopier::MethodCopier(const CopyEnd& in, const CopyEnd& out, CopyMethods& methods)
  : in_(in), out_(out), methods_(methods), method_(methods.For(in, out)), pipe_(ThreadPipe())
{
}

size_t MethodCopier::Step(int64_t inPos, int64_t outPos, size_t n)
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

void MethodCopier::Lower(CopyMethod to)
{
  method_ = to;
  methods_.Lower(in_, out_, to);
}

ssize_t MethodCopier::ByCopyRange(int64_t inPos, int64_t outPos, size_t n)
{
  loff_t a = inPos, b = outPos;
  for (;;) {
    const ssize_t done = Faulted(Op::CopyRange, in_.path, [&] {
      return Faulted(Op::CopyRange, out_.path, [&] { return copy_file_range(Fd(in_), &a, Fd(out_), &b, n, 0); });
    });
    if (done >= 0) return done;
    if (errno == EINTR) continue;
    if (Refused(errno)) return kRefused;
    // One error for both files: the step is done again by halves, which tell
    // which file failed.
    return ssize_t(ByReadWrite(inPos, outPos, n));
  }
}

// The source's half fills the pipe, the destination's half empties it.
ssize_t MethodCopier::BySplice(int64_t inPos, int64_t outPos, size_t n)
{
  if (!pipe_.Open()) return kRefused;
  loff_t a = inPos;
  ssize_t got;
  do got = Faulted(Op::Splice, in_.path, [&] {
    return splice(Fd(in_), &a, pipe_.WriteEnd(), nullptr, std::min(n, pipe_.Size()), SPLICE_F_MOVE);
  });
  while (got < 0 && errno == EINTR);
  if (got < 0) {
    if (Refused(errno)) return kRefused;
    throw FileError("read", in_.path, LastError());
  }
  loff_t b = outPos;
  size_t left = size_t(got);
  // A failure that leaves data in the pipe closes it.
  struct Emptied {
    Pipe& pipe;
    const size_t& left;
    ~Emptied()
    {
      if (left > 0) pipe.Close();
    }
  } emptied{pipe_, left};
  while (left > 0) {
    const ssize_t put = Faulted(Op::Splice, out_.path, [&] {
      return splice(pipe_.ReadEnd(), nullptr, Fd(out_), &b, left, SPLICE_F_MOVE);
    });
    if (put > 0) {
      left -= size_t(put);
    } else if (put < 0 && errno == EINTR) {
      continue;
    } else if (put < 0 && Refused(errno)) {
      // The destination takes no splice: what the pipe holds goes the long
      // way, and so does the rest of the copy.
      Lower(CopyMethod::ReadWrite);
      DrainPipe(b, left);
      break;
    } else {
      throw FileError("write", out_.path, put == 0 ? std::make_error_code(std::errc::no_space_on_device) : LastError());
    }
  }
  return got;
}

void MethodCopier::DrainPipe(int64_t outPos, size_t left)
{
  while (left > 0) {
    const ssize_t got = ::read(pipe_.ReadEnd(), Buffer(), std::min(left, kBufferSize));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) throw FileError("read", in_.path, got < 0 ? LastError() : std::make_error_code(std::errc::io_error));
    WriteAt(out_.handle, out_.path, Buffer(), size_t(got), outPos);
    outPos += got;
    left -= size_t(got);
  }
}

size_t MethodCopier::ByReadWrite(int64_t inPos, int64_t outPos, size_t n)
{
  const size_t got = ReadAt(in_.handle, in_.path, Buffer(), std::min(n, kBufferSize), inPos);
  WriteAt(out_.handle, out_.path, Buffer(), got, outPos);
  return got;
}

char* MethodCopier::Buffer()
{
  if (!buffer_) buffer_ = std::make_unique<char[]>(kBufferSize);
  return buffer_.get();
}

}  // namespace plat::os

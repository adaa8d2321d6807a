/*
 * Moves a file's bytes at a position that the stream keeps itself: reads, writes and copy steps
 * hand pos_ to the os layer and advance it by what went through. The fault seam comes first and
 * may shorten or fail the operation, going by byte counters that a Seek leaves alone. CopyFrom
 * advances both streams and reports its progress to an Outflow.
 */
#include "platform/FileStream.h"

#include "platform/Faults.h"
#include "platform/Paths.h"
#include "platform/detail/OsFile.h"

#include <algorithm>

namespace plat {

using faults::Op;

FileStream::FileStream(const std::filesystem::path& path, FileAccess access) : path_(path), access_(access)
{
  const std::string action = access == FileAccess::CreateNew ? "create" : "open";
  if (HasNul(path)) throw FileError(action, path, std::make_error_code(std::errc::invalid_argument));
  if (const auto fault = faults::Find(Op::Open, path)) throw FileError(action, path, fault->code);
  const os::OpenedFile file = os::OpenFile(path, access, action);
  // Nothing after OpenFile may throw: the destructor does not run for a constructor that failed,
  // so the handle would stay open.
  handle_ = file.handle;
  id_ = file.id;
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
  if (handle_ == os::kNoHandle) return;
  const std::error_code err = os::CloseFile(handle_, id_, access_);
  // Cleared before the throw, so that a later Close, such as the destructor's, returns at once
  // instead of closing the handle twice.
  handle_ = os::kNoHandle;
  if (err && access_ != FileAccess::ReadDenyWrite && access_ != FileAccess::ReadDenyNone)
    throw FileError("write", path_, err);
}

size_t FileStream::Read(void* buf, size_t n)
{
  n = faults::Limit(Op::Read, path_, readBytes_, n);
  const size_t got = os::ReadAt(handle_, path_, buf, n, pos_);
  pos_ += int64_t(got);
  readBytes_ += int64_t(got);
  return got;
}

void FileStream::ReadFully(void* buf, size_t n)
{
  auto* p = static_cast<char*>(buf);
  for (size_t got = 0; got < n;) {
    const size_t k = Read(p + got, n - got);
    // Without this the loop would spin for ever at the end of the file, where Read keeps answering
    // 0.
    if (k == 0) throw FileError("read", path_, FileErrc::UnexpectedEnd);
    got += k;
  }
}

void FileStream::Write(const void* buf, size_t n)
{
  auto* p = static_cast<const char*>(buf);
  while (n > 0) {
    // With a fault after 10 bytes, a write of 25 puts 10 in the file and the next round throws,
    // pos_ standing behind those 10.
    const size_t allowed = faults::Limit(Op::Write, path_, writtenBytes_, n);
    os::WriteAt(handle_, path_, p, allowed, pos_);
    p += allowed;
    n -= allowed;
    pos_ += int64_t(allowed);
    writtenBytes_ += int64_t(allowed);
  }
}

void FileStream::CopyFrom(FileStream& src, int64_t count, const CancelCheck& cancelled)
{
  os::Copier copier({src.handle_, src.path_, src.id_, src.pos_}, {handle_, path_, id_, pos_});
  Outflow outflow(*this, pos_);
  while (count > 0) {
    if (cancelled && cancelled()) throw CopyStopped();
    size_t chunk = size_t(std::min(count, os::kCopyChunk));
    chunk = faults::Limit(Op::Read, src.path_, src.readBytes_, chunk);
    chunk = faults::Limit(Op::Write, path_, writtenBytes_, chunk);
    for (size_t left = chunk; left > 0;) {
      const size_t done = copier.Step(src.pos_, pos_, left);
      if (done == 0) throw FileError("read", src.path_, FileErrc::UnexpectedEnd);
      // Counted after each step, which may move less than asked, so that a throw leaves both
      // positions just behind the bytes copied.
      src.pos_ += int64_t(done);
      src.readBytes_ += int64_t(done);
      pos_ += int64_t(done);
      writtenBytes_ += int64_t(done);
      left -= done;
    }
    outflow.Written(pos_);
    count -= int64_t(chunk);
  }
  outflow.Finish();
}

void FileStream::Sync()
{
  if (const auto fault = faults::Find(Op::Sync, path_)) throw FileError("write", path_, fault->code);
  os::SyncFile(handle_, path_);
}

}  // namespace plat

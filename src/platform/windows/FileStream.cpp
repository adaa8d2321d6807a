#include "platform/FileStream.h"

#include "platform/Faults.h"
#include "platform/Paths.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace plat {

// In Paths.cpp.
std::optional<std::wstring> DiskPath(const std::filesystem::path& path);

namespace {

using faults::Op;

HANDLE H(intptr_t handle)
{
  return reinterpret_cast<HANDLE>(handle);
}

// The share modes are the system's own here: it refuses an open that
// another holder's mode forbids, in this process or any other.
struct OpenMode {
  DWORD access;
  DWORD share;
  DWORD disposition;
  DWORD flags;
};

OpenMode ModeOf(FileAccess access)
{
  switch (access) {
  case FileAccess::ReadDenyWrite: return {GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0};
  case FileAccess::ReadDenyNone:
    return {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING, 0};
  case FileAccess::CreateNew: break;
  }
  // CREATE_NEW fails for every name that exists, a link or a folder
  // included, and the flag keeps the open from ever going through a link.
  // Reading the attributes is for the file's identity and permissions.
  return {GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT};
}

// One ReadFile or WriteFile moves at most this much (the counts are 32-bit).
constexpr size_t kMaxTransfer = size_t(1) << 30;
constexpr int64_t kCopyChunk = 8 << 20;
constexpr size_t kBufferSize = 1 << 20;

// An OVERLAPPED on a handle opened without FILE_FLAG_OVERLAPPED only gives
// the position: the call still returns when it is done.
OVERLAPPED At(int64_t pos)
{
  OVERLAPPED at{};
  at.Offset = DWORD(uint64_t(pos));
  at.OffsetHigh = DWORD(uint64_t(pos) >> 32);
  return at;
}

size_t ReadAt(HANDLE h, const std::filesystem::path& path, void* buf, size_t n, int64_t pos)
{
  OVERLAPPED at = At(pos);
  DWORD got = 0;
  if (ReadFile(h, buf, DWORD(std::min(n, kMaxTransfer)), &got, &at)) return got;
  if (GetLastError() == ERROR_HANDLE_EOF) return 0;
  throw FileError("read", path, LastError());
}

void WriteAt(HANDLE h, const std::filesystem::path& path, const char* p, size_t n, int64_t pos)
{
  while (n > 0) {
    OVERLAPPED at = At(pos);
    DWORD put = 0;
    if (!WriteFile(h, p, DWORD(std::min(n, kMaxTransfer)), &put, &at)) throw FileError("write", path, LastError());
    if (put == 0) throw FileError("write", path, std::error_code(ERROR_DISK_FULL, std::system_category()));
    p += put;
    n -= put;
    pos += put;
  }
}

BY_HANDLE_FILE_INFORMATION InfoOf(HANDLE h, const std::filesystem::path& path, const char* action)
{
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) throw FileError(action, path, LastError());
  return info;
}

}  // namespace

// Nothing here can wait on a pipe or a device: DiskPath refuses the names of
// the device namespaces (a reserved name such as NUL or COM1 in any folder
// included) before any call, and what the open still finds to be no disk
// file is closed unread. FILE_FLAG_OVERLAPPED would not make the open safer,
// only every read and write asynchronous.
FileStream::FileStream(const std::filesystem::path& path, FileAccess access) : path_(path), access_(access)
{
  const bool creating = access == FileAccess::CreateNew;
  const std::string action = creating ? "create" : "open";
  if (HasNul(path)) throw FileError(action, path, std::make_error_code(std::errc::invalid_argument));
  if (const auto fault = faults::Find(Op::Open, path)) throw FileError(action, path, fault->code);
  // NTFS calls a name of more than 255 UTF-16 units invalid; it is too long,
  // and a caller may well try a shorter one.
  if (NameOf(path).size() > 255)
    throw FileError(action, path, std::error_code(ERROR_FILENAME_EXCED_RANGE, std::system_category()));
  const std::optional<std::wstring> name = DiskPath(path);
  if (!name) throw FileError(action, path, FileErrc::NotRegularFile);

  const OpenMode mode = ModeOf(access);
  const HANDLE h = CreateFileW(name->c_str(), mode.access, mode.share, nullptr, mode.disposition, mode.flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    std::error_code err = LastError();
    // A folder opens only as a folder; as a file the system denies access.
    if (!creating && err == std::error_code(ERROR_ACCESS_DENIED, std::system_category())) {
      const DWORD attrs = GetFileAttributesW(name->c_str());
      if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) err = FileErrc::NotRegularFile;
    }
    throw FileError(action, path, err);
  }

  BY_HANDLE_FILE_INFORMATION info{};
  std::error_code err;
  if (GetFileType(h) != FILE_TYPE_DISK)
    err = FileErrc::NotRegularFile;
  else if (!GetFileInformationByHandle(h, &info))
    err = LastError();
  if (err) {
    CloseHandle(h);
    if (creating) DeleteFileW(name->c_str());  // the empty file this open made
    throw FileError(action, path, err);
  }
  id_ = {info.dwVolumeSerialNumber, (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  handle_ = reinterpret_cast<intptr_t>(h);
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
  if (H(handle_) == INVALID_HANDLE_VALUE) return;
  const bool closed = CloseHandle(H(handle_));
  const std::error_code err = LastError();
  handle_ = reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE);
  if (!closed && access_ == FileAccess::CreateNew) throw FileError("write", path_, err);
}

int64_t FileStream::Size() const
{
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(H(handle_), &size)) throw FileError("read the size of", path_, LastError());
  return size.QuadPart;
}

// The read-only attribute is all of a file's permissions that a copy takes.
Permissions FileStream::GetPermissions() const
{
  return InfoOf(H(handle_), path_, "read the permissions of").dwFileAttributes & FILE_ATTRIBUTE_READONLY;
}

void FileStream::SetPermissions(Permissions perms)
{
  const DWORD attrs = InfoOf(H(handle_), path_, "set the permissions of").dwFileAttributes;
  // Times left at 0 stay as they are; a time set here would stop the system
  // from updating it as the stream writes.
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = (attrs & ~DWORD(FILE_ATTRIBUTE_READONLY)) | (perms & FILE_ATTRIBUTE_READONLY);
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  if (!SetFileInformationByHandle(H(handle_), FileBasicInfo, &basic, sizeof basic))
    throw FileError("set the permissions of", path_, LastError());
}

void FileStream::AdviseSequential()
{
  // The hint exists only at open: the file is opened again with it, in the
  // same mode, which the first handle's share mode always admits. Only
  // advice: where that fails the stream reads as before.
  const OpenMode mode = ModeOf(access_);
  const HANDLE again = ReOpenFile(H(handle_), mode.access, mode.share, FILE_FLAG_SEQUENTIAL_SCAN);
  if (again == INVALID_HANDLE_VALUE) return;
  CloseHandle(H(handle_));
  handle_ = reinterpret_cast<intptr_t>(again);
}

size_t FileStream::Read(void* buf, size_t n)
{
  n = faults::Limit(Op::Read, path_, readBytes_, n);
  const size_t got = ReadAt(H(handle_), path_, buf, n, pos_);
  pos_ += int64_t(got);
  readBytes_ += int64_t(got);
  return got;
}

void FileStream::Write(const void* buf, size_t n)
{
  auto* p = static_cast<const char*>(buf);
  while (n > 0) {
    const size_t allowed = faults::Limit(Op::Write, path_, writtenBytes_, n);
    WriteAt(H(handle_), path_, p, allowed, pos_);
    p += allowed;
    n -= allowed;
    pos_ += int64_t(allowed);
    writtenBytes_ += int64_t(allowed);
  }
}

// Through the system's cache, whose lazy writer sends the data towards the
// disk as the copy goes; Windows has no call that copies between two open
// handles.
void FileStream::CopyFrom(FileStream& src, int64_t count, const CancelCheck& cancelled)
{
  const auto buffer = std::make_unique_for_overwrite<char[]>(kBufferSize);
  while (count > 0) {
    if (cancelled && cancelled()) throw CopyStopped();
    size_t chunk = size_t(std::min(count, kCopyChunk));
    chunk = faults::Limit(Op::Read, src.path_, src.readBytes_, chunk);
    chunk = faults::Limit(Op::Write, path_, writtenBytes_, chunk);
    for (size_t left = chunk; left > 0;) {
      const size_t got = ReadAt(H(src.handle_), src.path_, buffer.get(), std::min(left, kBufferSize), src.pos_);
      if (got == 0) throw FileError("read", src.path_, FileErrc::UnexpectedEnd);
      WriteAt(H(handle_), path_, buffer.get(), got, pos_);
      src.pos_ += int64_t(got);
      src.readBytes_ += int64_t(got);
      pos_ += int64_t(got);
      writtenBytes_ += int64_t(got);
      left -= got;
    }
    count -= int64_t(chunk);
  }
}

void FileStream::Sync()
{
  if (const auto fault = faults::Find(Op::Sync, path_)) throw FileError("write", path_, fault->code);
  if (!FlushFileBuffers(H(handle_))) throw FileError("write", path_, LastError());
}

}  // namespace plat

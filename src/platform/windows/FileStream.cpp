// The stream's system calls on Windows.
#include "platform/FileStream.h"

#include "platform/Paths.h"
#include "platform/detail/OsFile.h"
#include "platform/windows/DiskPath.h"
#include "platform/windows/State.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace plat {

namespace os {

namespace {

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
  case FileAccess::UpdateExclusive:
    return {GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT};
  case FileAccess::CreateNew: break;
  }
  // CREATE_NEW fails for every name that exists, a link or a folder
  // included, and the flag keeps the open from ever going through a link.
  // Reading it back serves a job that mends what it wrote.
  return {GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT};
}

// One ReadFile or WriteFile moves at most this much (the counts are 32-bit).
constexpr size_t kMaxTransfer = size_t(1) << 30;

// An OVERLAPPED on a handle opened without FILE_FLAG_OVERLAPPED only gives
// the position: the call still returns when it is done.
OVERLAPPED At(int64_t pos)
{
  OVERLAPPED at{};
  at.Offset = DWORD(uint64_t(pos));
  at.OffsetHigh = DWORD(uint64_t(pos) >> 32);
  return at;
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
OpenedFile OpenFile(const std::filesystem::path& path, FileAccess access, const std::string& action)
{
  const bool creating = access == FileAccess::CreateNew;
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
  return {reinterpret_cast<intptr_t>(h),
          {info.dwVolumeSerialNumber, (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow}};
}

// The share ends with the handle: the system keeps it.
std::error_code CloseFile(intptr_t handle, FileId, FileAccess)
{
  return CloseHandle(H(handle)) ? std::error_code() : LastError();
}

size_t ReadAt(intptr_t handle, const std::filesystem::path& path, void* buf, size_t n, int64_t pos)
{
  OVERLAPPED at = At(pos);
  DWORD got = 0;
  if (ReadFile(H(handle), buf, DWORD(std::min(n, kMaxTransfer)), &got, &at)) return got;
  if (GetLastError() == ERROR_HANDLE_EOF) return 0;
  throw FileError("read", path, LastError());
}

void WriteAt(intptr_t handle, const std::filesystem::path& path, const char* p, size_t n, int64_t pos)
{
  while (n > 0) {
    OVERLAPPED at = At(pos);
    DWORD put = 0;
    if (!WriteFile(H(handle), p, DWORD(std::min(n, kMaxTransfer)), &put, &at))
      throw FileError("write", path, LastError());
    if (put == 0) throw FileError("write", path, std::error_code(ERROR_DISK_FULL, std::system_category()));
    p += put;
    n -= put;
    pos += put;
  }
}

void SyncFile(intptr_t handle, const std::filesystem::path& path)
{
  if (!FlushFileBuffers(H(handle))) throw FileError("write", path, LastError());
}

// Through the system's cache, whose lazy writer sends the data towards the
// disk as the copy goes; Windows has no call that copies between two open
// handles.
struct Copier::Impl {
  Impl(const CopyEnd& in, const CopyEnd& out) : in(in), out(out) {}
  const CopyEnd in, out;
  const std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(kBufferSize);
};

Copier::Copier(const CopyEnd& in, const CopyEnd& out) : impl_(std::make_unique<Impl>(in, out)) {}

Copier::~Copier() = default;

size_t Copier::Step(int64_t inPos, int64_t outPos, size_t n)
{
  char* buffer = impl_->buffer.get();
  const size_t got = ReadAt(impl_->in.handle, impl_->in.path, buffer, std::min(n, kBufferSize), inPos);
  WriteAt(impl_->out.handle, impl_->out.path, buffer, got, outPos);
  return got;
}

}  // namespace os

int64_t FileStream::Size() const
{
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(os::H(handle_), &size)) throw FileError("read the size of", path_, LastError());
  return size.QuadPart;
}

// A new file is not read-only.
Permissions DefaultPermissions()
{
  return 0;
}

FileState FileStream::State() const
{
  return os::StateFrom(os::InfoOf(os::H(handle_), path_, "read the state of"));
}

// The read-only attribute is all of a file's permissions that a copy takes.
Permissions FileStream::GetPermissions() const
{
  return os::InfoOf(os::H(handle_), path_, "read the permissions of").dwFileAttributes & FILE_ATTRIBUTE_READONLY;
}

void FileStream::SetPermissions(Permissions perms)
{
  const DWORD attrs = os::InfoOf(os::H(handle_), path_, "set the permissions of").dwFileAttributes;
  // Times left at 0 stay as they are; a time set here would stop the system
  // from updating it as the stream writes.
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = (attrs & ~DWORD(FILE_ATTRIBUTE_READONLY)) | (perms & FILE_ATTRIBUTE_READONLY);
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  if (!SetFileInformationByHandle(os::H(handle_), FileBasicInfo, &basic, sizeof basic))
    throw FileError("set the permissions of", path_, LastError());
}

// The lazy writer does this.
struct Outflow::Impl {};

Outflow::Outflow(FileStream&, int64_t, int) {}

Outflow::~Outflow() = default;

void Outflow::Written(int64_t) {}

void Outflow::Finish() {}

void FileStream::AdviseSequential()
{
  // The hint exists only at open: the file is opened again with it, in the
  // same mode, which the first handle's share mode always admits. Only
  // advice: where that fails the stream reads as before.
  const os::OpenMode mode = os::ModeOf(access_);
  const HANDLE again = ReOpenFile(os::H(handle_), mode.access, mode.share, FILE_FLAG_SEQUENTIAL_SCAN);
  if (again == INVALID_HANDLE_VALUE) return;
  CloseHandle(os::H(handle_));
  handle_ = reinterpret_cast<intptr_t>(again);
}

}  // namespace plat

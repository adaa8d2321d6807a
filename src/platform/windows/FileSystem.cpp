#include "platform/FileSystem.h"

#include "platform/Errors.h"
#include "platform/Faults.h"
#include "platform/detail/OsFile.h"
#include "platform/windows/DiskPath.h"
#include "platform/windows/State.h"

#include <cwchar>
#include <string>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#undef DeleteFile  // ours, not the macro of the ANSI and wide pair

namespace plat {

namespace {

class Handle {
public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle()
  {
    if (*this) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  explicit operator bool() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return h_; }

private:
  HANDLE h_;
};

// An open for questions only: reading attributes is no access that a share
// mode forbids, and the backup flag lets it open folders too. It goes
// through links.
Handle OpenForQuery(const std::wstring& name)
{
  return Handle(CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

struct Attributes {
  DWORD flags = 0;
  int64_t size = 0;
  bool IsFolder() const { return flags & FILE_ATTRIBUTE_DIRECTORY; }
};

// What path names, through links: from the folder's entry without opening
// the file, unless the entry is a link.
std::optional<Attributes> AttributesOf(const std::filesystem::path& path)
{
  if (HasNul(path)) return std::nullopt;
  const std::optional<std::wstring> name = DiskPath(path);
  if (!name) return std::nullopt;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(name->c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return Attributes{data.dwFileAttributes, int64_t((uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow)};
  const Handle h = OpenForQuery(*name);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!h || !GetFileInformationByHandle(h.Get(), &info)) return std::nullopt;  // a link that leads nowhere
  return Attributes{info.dwFileAttributes, int64_t((uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow)};
}

// Runs op (a call that changes a name in a folder) and, where the read-only
// attribute of the file named `name` refused it, clears the attribute and runs
// op again, putting the attribute back if that fails too. The attribute
// guards the file's data, not its name; a name is removed or replaced as on
// POSIX, where only the folder's permissions count.
template <class Op>
bool ThroughReadOnly(const std::wstring& name, const Op& op)
{
  if (op()) return true;
  if (GetLastError() != ERROR_ACCESS_DENIED) return false;
  const DWORD attrs = GetFileAttributesW(name.c_str());
  const DWORD writable = attrs & ~DWORD(FILE_ATTRIBUTE_READONLY);
  if (attrs == INVALID_FILE_ATTRIBUTES || attrs == writable || (attrs & FILE_ATTRIBUTE_DIRECTORY) ||
      !SetFileAttributesW(name.c_str(), writable ? writable : FILE_ATTRIBUTE_NORMAL)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  if (op()) return true;
  const DWORD err = GetLastError();
  SetFileAttributesW(name.c_str(), attrs);
  SetLastError(err);
  return false;
}

}  // namespace

FileKind KindOf(const std::filesystem::path& path, std::error_code& why)
{
  why.clear();
  // A pipe or device name: something that is neither a file nor a folder.
  if (!HasNul(path) && !DiskPath(path)) return FileKind::Other;
  SetLastError(ERROR_SUCCESS);
  const std::optional<Attributes> attrs = AttributesOf(path);
  if (!attrs) {
    why = GetLastError() != ERROR_SUCCESS ? LastError() : std::make_error_code(std::errc::no_such_file_or_directory);
    return FileKind::Missing;
  }
  return attrs->IsFolder() ? FileKind::Folder : FileKind::Regular;
}

FileKind KindOf(const std::filesystem::path& path)
{
  std::error_code why;
  return KindOf(path, why);
}

// The volume's serial number and the file's index on it. (ReFS has 128-bit
// indexes, of which this is the lower half.)
std::optional<FileState> StateOf(const std::filesystem::path& path)
{
  if (HasNul(path)) return std::nullopt;
  const std::optional<std::wstring> name = DiskPath(path);
  if (!name) return std::nullopt;
  const Handle h = OpenForQuery(*name);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!h || !GetFileInformationByHandle(h.Get(), &info)) return std::nullopt;
  return os::StateFrom(info);
}

std::optional<FileId> IdentityOf(const std::filesystem::path& path)
{
  const std::optional<FileState> state = StateOf(path);
  if (!state) return std::nullopt;
  return state->id;
}

bool NameIsFree(const std::filesystem::path& path)
{
  if (HasNul(path)) return false;
  const std::optional<std::wstring> name = DiskPath(path);
  if (!name) return false;  // a pipe or device
  // The entry itself, a link not followed.
  if (GetFileAttributesW(name->c_str()) != INVALID_FILE_ATTRIBUTES) return false;
  const DWORD code = GetLastError();
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

std::optional<std::filesystem::path> LinkTarget(const std::filesystem::path&)
{
  return std::nullopt;
}

int64_t FileSize(const std::filesystem::path& path)
{
  std::error_code why;
  switch (KindOf(path, why)) {
  case FileKind::Missing: throw FileError("read the size of", path, why);
  case FileKind::Folder: throw FileError("read the size of", path, std::make_error_code(std::errc::is_a_directory));
  case FileKind::Other: throw FileError("read the size of", path, FileErrc::NotRegularFile);
  case FileKind::Regular: break;
  }
  const std::optional<Attributes> attrs = AttributesOf(path);
  if (!attrs) throw FileError("read the size of", path, LastError());  // gone since
  return attrs->size;
}

// A file is in use when an open that shares nothing fails for sharing: some
// handle, of this process or another, reads or writes it.
bool FileInUse(const std::filesystem::path& path)
{
  const std::optional<Attributes> attrs = AttributesOf(path);
  if (!attrs || attrs->IsFolder()) return false;
  const Handle h(CreateFileW(DiskPath(path)->c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  return !h && LastError() == FileErrc::SharingViolation;
}

std::vector<PathString> ListFolder(const std::filesystem::path& folder)
{
  const std::filesystem::path name = folder.empty() ? std::filesystem::path(L".") : folder;
  if (HasNul(folder)) throw FileError("list", folder, std::make_error_code(std::errc::invalid_argument));
  if (const auto fault = faults::Find(faults::Op::List, name)) throw FileError("list", name, fault->code);
  PathString pattern = folder.native();
  if (!pattern.empty() && !IsPathSeparator(pattern.back())) pattern += L'\\';
  pattern += L'*';
  const std::optional<std::wstring> disk = DiskPath(pattern);
  if (!disk) throw FileError("list", name, std::make_error_code(std::errc::not_a_directory));
  std::vector<PathString> names;
  WIN32_FIND_DATAW entry{};
  const HANDLE find = FindFirstFileW(disk->c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    const std::error_code why = LastError();
    // The root of an empty drive has not even "." and "..".
    if (code == ERROR_FILE_NOT_FOUND && IsFolder(name)) return names;
    throw FileError("list", name, why);
  }
  do
    if (std::wcscmp(entry.cFileName, L".") != 0 && std::wcscmp(entry.cFileName, L"..") != 0)
      names.emplace_back(entry.cFileName);
  while (FindNextFileW(find, &entry));
  const DWORD code = GetLastError();
  const std::error_code why = LastError();
  FindClose(find);
  if (code != ERROR_NO_MORE_FILES) throw FileError("list", name, why);
  return names;
}

std::error_code os::RemoveName(const std::filesystem::path& path)
{
  const std::optional<std::wstring> name = DiskPath(path);
  if (!name) return FileErrc::NotRegularFile;
  return ThroughReadOnly(*name, [&] { return DeleteFileW(name->c_str()); }) ? std::error_code() : LastError();
}

std::error_code os::RenameFile(const std::filesystem::path& from, const std::filesystem::path& to, bool replacing)
{
  const std::optional<std::wstring> source = DiskPath(from), target = DiskPath(to);
  if (!source || !target) return FileErrc::NotRegularFile;
  // Write-through: the call returns once the rename is on the disk.
  const DWORD flags = (replacing ? MOVEFILE_REPLACE_EXISTING : 0) | MOVEFILE_WRITE_THROUGH;
  const auto move = [&] { return MoveFileExW(source->c_str(), target->c_str(), flags); };
  return ThroughReadOnly(*target, move) ? std::error_code() : LastError();
}

// The file system's name from the volume that holds the folder: "FAT" or
// "FAT32" (exFAT has no such limit).
bool os::OnFatFileSystem(const std::filesystem::path& folder)
{
  const std::optional<std::wstring> name = DiskPath(folder.empty() ? std::filesystem::path(L".") : folder);
  if (!name) return false;
  std::wstring root(name->size() + 2, L'\0');
  if (!GetVolumePathNameW(name->c_str(), root.data(), DWORD(root.size()))) return false;
  wchar_t fileSystem[MAX_PATH + 1] = {};
  if (!GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, fileSystem, MAX_PATH + 1))
    return false;
  return std::wcscmp(fileSystem, L"FAT") == 0 || std::wcscmp(fileSystem, L"FAT32") == 0;
}

// Nothing to do: NTFS logs every change of a folder's names in its journal,
// and a rename made with MOVEFILE_WRITE_THROUGH is on the disk when the call
// returns. Windows has no call that flushes one folder's entries alone.
std::error_code SyncFolder(const std::filesystem::path&)
{
  return {};
}

}  // namespace plat

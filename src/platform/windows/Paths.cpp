#include "platform/Paths.h"

#include "platform/windows/DiskPath.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace plat {

// '\' and '/' separate folders, and the colon ends a drive ("C:name").
bool IsPathSeparator(PathChar c)
{
  return c == L'\\' || c == L'/' || c == L':';
}

// NTFS and FAT take at most 255 UTF-16 units in a name, and never a control
// character or one of <>"|?* (a NUL is a control character).
bool IsInvalidComponent(const PathString& name)
{
  return name.size() > 255 ||
         std::any_of(name.begin(), name.end(), [](PathChar c) { return c < 32 || std::wstring_view(L"<>\"|?*").find(c) != std::wstring_view::npos; });
}

namespace {

bool StartsWith(std::wstring_view text, std::wstring_view start)
{
  return text.size() >= start.size() &&
         CompareStringOrdinal(text.data(), int(start.size()), start.data(), int(start.size()), TRUE) == CSTR_EQUAL;
}

// What the system makes of path: absolute, '/' turned into '\', "." and ".."
// resolved, and a reserved device name (NUL, CON, COM1, ...) in any folder
// turned into "\\.\NUL". Empty when it cannot say.
std::wstring FullPath(const std::wstring& path)
{
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFullPathNameW(path.c_str(), DWORD(full.size()), full.data(), nullptr);
    if (n == 0) return {};
    if (n < full.size()) {
      full.resize(n);
      return full;
    }
    full.resize(n);  // n counts the terminating NUL here
  }
}

// True for a name in the device namespaces: "\\.\" and "\\?\" followed by
// anything but a drive, a UNC share or a volume GUID. Pipes, consoles, ports
// and raw disks live there.
bool IsDeviceName(std::wstring_view full)
{
  if (!StartsWith(full, LR"(\\.\)") && !StartsWith(full, LR"(\\?\)")) return false;
  const std::wstring_view rest = full.substr(4);
  const bool drive = rest.size() >= 2 && rest[1] == L':' &&
                     ((rest[0] >= L'A' && rest[0] <= L'Z') || (rest[0] >= L'a' && rest[0] <= L'z'));
  return !drive && !StartsWith(rest, LR"(UNC\)") && !StartsWith(rest, L"Volume{");
}

}  // namespace

std::optional<std::wstring> DiskPath(const std::filesystem::path& path)
{
  const std::wstring& given = path.native();
  // A path that already has the prefix is taken as it is.
  if (StartsWith(given, LR"(\\?\)")) {
    if (IsDeviceName(given)) return std::nullopt;
    return given;
  }
  std::wstring full = FullPath(given);
  if (full.empty()) return given;  // the call that takes it reports why
  if (IsDeviceName(full)) return std::nullopt;
  // MAX_PATH - 12 leaves room for an 8.3 name in a folder, the limit of
  // CreateDirectoryW. A drive named through "\\.\" keeps that prefix.
  if (full.size() <= MAX_PATH - 12 || StartsWith(full, LR"(\\.\)")) return full;
  if (StartsWith(full, LR"(\\)")) return LR"(\\?\UNC\)" + full.substr(2);
  return LR"(\\?\)" + full;
}

}  // namespace plat

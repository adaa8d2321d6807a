#include "platform/Errors.h"

#include <string>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace plat {

namespace {

// Lone surrogates, which NTFS names may hold, become U+FFFD.
std::string Utf8(const wchar_t* text, size_t size)
{
  if (size == 0) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, int(size), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, int(size), out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace

// Windows error values in the system category; the standard library maps
// them to the portable conditions (ERROR_FILE_EXISTS compares equal to
// std::errc::file_exists). A sharing or lock violation is our own reason,
// the one the share modes of FileStream stand for.
std::error_code LastError()
{
  const DWORD code = GetLastError();
  if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) return FileErrc::SharingViolation;
  return {int(code), std::system_category()};
}

std::string DisplayPath(const std::filesystem::path& path)
{
  return Utf8(path.c_str(), path.native().size());
}

// The system's text in the user's language, as UTF-8 (the standard
// library's message() gives it in the ANSI code page). Reason trims it.
std::string SystemMessage(int code)
{
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, DWORD(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (n == 0) return "error " + std::to_string(code);
  std::string message = Utf8(text, n);
  LocalFree(text);
  return message;
}

}  // namespace plat

// Opens the file that its argument names for writing, sharing everything, as
// another program that wants to change the file would, and tells by its exit
// status what came of it: 0 opened (and nothing written), 1 refused for
// sharing, 2 any other failure.
#include <windows.h>

int wmain(int argc, wchar_t** argv)
{
  if (argc != 2) return 2;
  const HANDLE h = CreateFileW(argv[1], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return 0;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION ? 1 : 2;
}

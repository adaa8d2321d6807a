#pragma once
// A handle's file information as the platform's FileState.
#include <windows.h>

#include "platform/FileSystem.h"

namespace plat::os {

// Windows keeps no time of a change of attributes apart; the last write
// stands for both.
inline FileState StateFrom(const BY_HANDLE_FILE_INFORMATION& info)
{
  const int64_t written = int64_t((uint64_t(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime);
  const FileKind kind = info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? FileKind::Folder : FileKind::Regular;
  return {kind, FileId{info.dwVolumeSerialNumber, (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow},
          int64_t((uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow), written, written};
}

}  // namespace plat::os

#include "platform/FileSystem.h"

namespace plat {

bool FileExists(const std::filesystem::path& path)
{
  const FileKind kind = KindOf(path);
  return kind != FileKind::Missing && kind != FileKind::Folder;
}

bool IsFolder(const std::filesystem::path& path)
{
  return KindOf(path) == FileKind::Folder;
}

}  // namespace plat

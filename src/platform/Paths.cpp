/*
 * Splits and rebuilds paths as plain text, without asking the file system. The folder, name and
 * extension helpers all rest on LastSeparator.
 */
#include "platform/Paths.h"

namespace plat {

size_t LastSeparator(const PathString& path)
{
  // Tests before it decrements, so the unsigned index stops at 0 and an empty path runs no round.
  for (size_t i = path.size(); i-- > 0;)
    if (IsPathSeparator(path[i])) return i;
  return PathString::npos;
}

std::filesystem::path FolderPart(const std::filesystem::path& path)
{
  const PathString& s = path.native();
  const size_t sep = LastSeparator(s);
  // Keeps the separator: "a/b.txt" gives "a/", and NameOf the rest.
  return sep == PathString::npos ? PathString() : s.substr(0, sep + 1);
}

PathString NameOf(const std::filesystem::path& path)
{
  const PathString& s = path.native();
  const size_t sep = LastSeparator(s);
  return sep == PathString::npos ? s : s.substr(sep + 1);
}

PathString FileExtension(const std::filesystem::path& path)
{
  const PathString name = NameOf(path);
  // Searches the name alone, so the dot in "a.d/b" is no extension.
  const size_t dot = name.rfind(PathChar('.'));
  return dot == PathString::npos ? PathString() : name.substr(dot);
}

std::filesystem::path ChangeExtension(const std::filesystem::path& path, std::string_view ext)
{
  const PathString& s = path.native();
  // "b.tar.gz" with ".txt" becomes "b.tar.txt"; ext brings its own dot.
  return s.substr(0, s.size() - FileExtension(path).size()) + PathString(ext.begin(), ext.end());
}

std::filesystem::path Append(const std::filesystem::path& path, std::string_view text)
{
  return path.native() + PathString(text.begin(), text.end());
}

bool HasNul(const std::filesystem::path& path)
{
  return path.native().find(PathChar(0)) != PathString::npos;
}

}  // namespace plat

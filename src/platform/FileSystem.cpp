/*
 * Answers questions about names and changes them on top of the os layer. A change first refuses a
 * path with a NUL in it, then lets an armed fault answer, and only then asks the system; failures
 * come back as codes. Both public renames share one helper and differ in whether the target may be
 * replaced.
 */
#include "platform/FileSystem.h"

#include "platform/Faults.h"
#include "platform/detail/OsFile.h"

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

std::error_code DeleteFile(const std::filesystem::path& path)
{
  // A C string ends at its first NUL, so a longer name could otherwise stand for the shorter one
  // before it.
  if (HasNul(path)) return std::make_error_code(std::errc::invalid_argument);
  if (const auto fault = faults::Find(faults::Op::Remove, path)) return fault->code;
  return os::RemoveName(path);
}

namespace {

std::error_code Rename(const std::filesystem::path& from, const std::filesystem::path& to, bool replacing)
{
  if (HasNul(from) || HasNul(to)) return std::make_error_code(std::errc::invalid_argument);
  // A fault may name either side of the rename.
  if (const auto fault = faults::Find(faults::Op::Rename, to, from)) return fault->code;
  return os::RenameFile(from, to, replacing);
}

}  // namespace

std::error_code RenameReplacing(const std::filesystem::path& from, const std::filesystem::path& to)
{
  return Rename(from, to, true);
}

std::error_code RenameOntoFreeName(const std::filesystem::path& from, const std::filesystem::path& to)
{
  return Rename(from, to, false);
}

// For "a/b/c" the rounds look at "a/b/c", "a/b" and "a", checking the last component of each.
bool PathIsValid(const std::filesystem::path& path)
{
  PathString s = path.native();
  bool prefix = false;
  for (;;) {
    const size_t sep = LastSeparator(s);
    // Skipped in the first round, since the whole path may well name a file; only what lies above
    // it may not.
    if (prefix && FileExists(s)) return false;
    if (IsInvalidComponent(sep == PathString::npos ? s : s.substr(sep + 1))) return false;
    if (sep == PathString::npos) return true;
    // Cuts the separator too, so "/a" leaves an empty text for the last round.
    s.resize(sep);
    prefix = true;
  }
}

std::optional<FileSizeLimit> FileSizeLimitOf(const std::filesystem::path& folder)
{
  if (HasNul(folder)) return std::nullopt;
  // A file's size is a 32-bit field in FAT's folder entries.
  if (faults::Find(faults::Op::FileSystemKind, folder) || os::OnFatFileSystem(folder))
    return FileSizeLimit{"FAT", (int64_t(1) << 32) - 1};
  return std::nullopt;
}

}  // namespace plat

#pragma once
// File system queries and changes at the level of a task: existence,
// identity, size, deletion, and whether a file is held open anywhere.
#include <QString>

#include <cstdint>
#include <optional>

namespace plat {

struct FileId {
  uint64_t dev = 0;
  uint64_t ino = 0;
  bool operator==(const FileId&) const = default;
};

// True when path names something that exists and is not a folder.
bool FileExists(const QString& path);
// Identity of what path names, through links; none when it does not exist.
std::optional<FileId> IdentityOf(const QString& path);
// Size from the file's attributes without opening it; -1 on failure.
int64_t FileSize(const QString& path);
// Removes the name; false when that failed (a missing name included).
bool DeleteFile(const QString& path);
// True when a stream of this process, or any process, holds the file open.
// A missing file, a folder, or one that cannot be examined is not in use.
bool FileInUse(const QString& path);
// True when the file system can never take name as one component.
bool IsInvalidComponent(const QString& name);

}  // namespace plat

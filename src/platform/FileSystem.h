#pragma once
// File system queries and changes at the level of a task: existence,
// identity, size, listing, deletion, renaming, and whether a file is held
// open.
//
// How the platform reports failures (here, in FileStream.h and Errors.h):
//  - A call that reads or writes (a stream's open, read, write, copy, sync
//    and close), lists a folder or reads a size throws plat::FileError,
//    which names the path and carries the system's reason; it returns no
//    answer in part. A folder that cannot be listed is no empty folder, and
//    a size that cannot be read is no size.
//  - A call that changes a name (DeleteFile, RenameReplacing) or syncs a
//    folder returns its failure as a std::error_code, [[nodiscard]]: the
//    caller decides, since a clean-up goes on past a failure and reports it
//    with the rest.
//  - A question of what a path names (KindOf, FileExists, IsFolder,
//    IdentityOf, StateOf, FileInUse, FileSizeLimitOf, PathIsValid) answers
//    for a path that cannot be examined as for one that names nothing:
//    Missing, false or none. KindOf(path, why) says why. NameIsFree, which
//    guards a name, is the one question asked the other way round: it says
//    true only when the system says that nothing has the name.
//  - A cancel is no failure: a long copy asks its CancelCheck between chunks
//    and, asked to stop, throws plat::CopyStopped, the one exception besides
//    FileError. Nothing above the platform lets it through: a job that is
//    cancelled returns engine::Outcome::Cancelled.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/Paths.h"

namespace plat {

// What makes a file itself, whatever names lead to it.
struct FileId {
  uint64_t dev = 0;
  uint64_t ino = 0;
  bool operator==(const FileId&) const = default;
  bool operator<(const FileId& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};

enum class FileKind { Missing, Regular, Folder, Other };

// A file at one moment: what it is, who it is, its size, and when its content
// (modified) and anything of it (changed: POSIX's ctime; on Windows the last
// write) last changed, in the system's ticks. A file whose state moved while
// it was read was changed as it was read, even if its size stayed.
struct FileState {
  FileKind kind = FileKind::Missing;
  FileId id;
  int64_t size = 0;
  int64_t modified = 0;
  int64_t changed = 0;
  bool operator==(const FileState&) const = default;
};

// What path names, through links. A pseudo file whose size says nothing of
// its content (procfs, sysfs) is no regular file.
FileKind KindOf(const std::filesystem::path& path);
// The same; when path names nothing, why is the system's reason (no such
// file, a name too long, no access).
FileKind KindOf(const std::filesystem::path& path, std::error_code& why);
// True when path names something that exists and is not a folder.
bool FileExists(const std::filesystem::path& path);
bool IsFolder(const std::filesystem::path& path);
// Identity of what path names, through links; none when it does not exist.
std::optional<FileId> IdentityOf(const std::filesystem::path& path);
// The state of what path names, through links, its kind as KindOf tells it;
// none when it does not exist.
std::optional<FileState> StateOf(const std::filesystem::path& path);
// True when nothing has the name itself, not even a link that leads nowhere:
// the system says so. A name that cannot be examined is not known to be free.
bool NameIsFree(const std::filesystem::path& path);
// What the symbolic link that path names holds, as it is written; none when
// path is no link (on Windows: always, as the join's checks there go by the
// identity that the system finds through links), or cannot be read.
std::optional<std::filesystem::path> LinkTarget(const std::filesystem::path& path);
// Size from the file's attributes without opening it. Throws
// FileError("read the size of", path) when path names nothing that can be
// examined, or a folder.
int64_t FileSize(const std::filesystem::path& path);
// True when a stream of this process, or any other process, holds the file
// open. A missing file, a folder, or one that cannot be examined is not in use.
bool FileInUse(const std::filesystem::path& path);

// The names in folder (an empty path is the current folder), in no order.
// Throws FileError("list", folder) when it cannot be listed.
std::vector<PathString> ListFolder(const std::filesystem::path& folder);

// From the end of path towards its start: each prefix must not exist as a
// file while the path goes on below it, and each component must be a name
// that the file system can take.
bool PathIsValid(const std::filesystem::path& path);

// Removes the name; a missing name is a failure too.
[[nodiscard]] std::error_code DeleteFile(const std::filesystem::path& path);
// Gives from's file the name to, replacing what to names (the name itself,
// never the file a link leads to). Both lie in one folder.
[[nodiscard]] std::error_code RenameReplacing(const std::filesystem::path& from, const std::filesystem::path& to);
// The same onto a free name only: where to names something, nothing moves
// and the answer is std::errc::file_exists. Checked and done in one step, so
// a file that takes the name meanwhile is never replaced.
[[nodiscard]] std::error_code RenameOntoFreeName(const std::filesystem::path& from, const std::filesystem::path& to);
// Puts the folder's list of names on the disk, so that a rename survives a
// crash.
[[nodiscard]] std::error_code SyncFolder(const std::filesystem::path& folder);

// What the file system that holds a folder takes at most in one file, where
// its kind sets a limit that a file of today reaches.
struct FileSizeLimit {
  std::string fileSystem;  // the kind's name, as "FAT"
  int64_t largestFile = 0;
};
// The limit of folder's file system: FAT (on most memory sticks and cards)
// holds files of at most 4 GiB - 1 byte. None for other kinds, or when the
// folder cannot be examined.
std::optional<FileSizeLimit> FileSizeLimitOf(const std::filesystem::path& folder);

}  // namespace plat

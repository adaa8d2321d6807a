#pragma once
// What the file stream and the renaming ask of the operating system: one
// implementation in each system's folder. FileStream.cpp and FileSystem.cpp
// build on these, with the fault seam, the accounting and the copy's loop
// written once for every system.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "platform/FileStream.h"

namespace plat::os {

// A copy moves this much between two asks of its cancel check.
constexpr int64_t kCopyChunk = 8 << 20;
// The buffer of a copy that goes through memory.
constexpr size_t kBufferSize = 1 << 20;

// A handle of no open file.
constexpr intptr_t kNoHandle = -1;

struct OpenedFile {
  intptr_t handle;
  FileId id;
};

// Opens path in the share mode of access, or throws FileError(action, path,
// reason) with nothing in the file changed.
OpenedFile OpenFile(const std::filesystem::path& path, FileAccess access, const std::string& action);
// Closes the handle and ends its share; the close's failure, if any.
std::error_code CloseFile(intptr_t handle, FileId id, FileAccess access);

// Reads up to n bytes at pos; 0 at the end. Throws FileError("read", path).
size_t ReadAt(intptr_t handle, const std::filesystem::path& path, void* buf, size_t n, int64_t pos);
// Writes all n bytes at pos. Throws FileError("write", path).
void WriteAt(intptr_t handle, const std::filesystem::path& path, const char* p, size_t n, int64_t pos);
// Returns once the data written so far is on the disk. Throws
// FileError("write", path).
void SyncFile(intptr_t handle, const std::filesystem::path& path);

// Removes the name.
std::error_code RemoveName(const std::filesystem::path& path);
// Gives from's file the name to, replacing what to names.
std::error_code RenameFile(const std::filesystem::path& from, const std::filesystem::path& to, bool replacing);
// True when a FAT file system (FAT12, FAT16 or FAT32, not exFAT) holds the
// folder.
bool OnFatFileSystem(const std::filesystem::path& folder);

// One side of a copy, at the position where the copy starts.
struct CopyEnd {
  intptr_t handle;
  const std::filesystem::path& path;
  FileId id;
  int64_t pos;
};

// One copy between two open files by the fastest means that their file
// systems offer. Failures name the file as its own read or write would.
class Copier {
public:
  Copier(const CopyEnd& in, const CopyEnd& out);
  ~Copier();
  Copier(const Copier&) = delete;
  Copier& operator=(const Copier&) = delete;

  // Copies up to n bytes from inPos to outPos; 0 at the end of the source.
  size_t Step(int64_t inPos, int64_t outPos, size_t n);

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace plat::os

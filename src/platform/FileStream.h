#pragma once
// A file stream with Windows-like share modes, 64-bit sizes and positions,
// and a fast copy between streams.
//
// Only regular files are opened, and no open ever waits: a pipe, device,
// socket or folder is refused with FileErrc::NotRegularFile. Where the
// system has no mandatory share modes they are emulated, inside this process
// by a table of open streams and between processes by locks that other
// instances honour; a refused open throws FileError with
// FileErrc::SharingViolation before anything in the file has changed.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>

#include "platform/Errors.h"
#include "platform/FileSystem.h"

namespace plat {


// Asked between chunks of a long copy; true stops it.
using CancelCheck = std::function<bool()>;

// Thrown by a copy that its cancel check stopped.
class CopyStopped : public std::runtime_error {
public:
  CopyStopped() : std::runtime_error("copy stopped") {}
};

enum class FileAccess {
  ReadDenyWrite,  // read; others may read but not write
  ReadDenyNone,   // read; others may read and write
  // Write a file that this open creates: it fails when the name exists in
  // any form (a file, a link, a folder), so it never writes through a name.
  // No one else may open the file while the stream holds it; the stream
  // may read back what it wrote.
  CreateNew,
  // Read and write a file that exists, never through a link; no one else
  // may open it while the stream holds it. A record that a run holds so
  // that other runs can tell whether it still lives.
  UpdateExclusive,
};

// Permission bits as the platform keeps them (POSIX read, write and execute
// bits; on Windows the read-only attribute). Set-user-ID, set-group-ID and
// sticky never travel: a copy that root makes of another user's program
// must not run as root.
using Permissions = uint32_t;

// The permissions that a new file of this process would get (POSIX: 0666
// less the umask).
Permissions DefaultPermissions();

class FileStream {
public:
  FileStream(const std::filesystem::path& path, FileAccess access);
  ~FileStream();
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  FileId Identity() const { return id_; }
  int64_t Size() const;
  // What the file is now: identity, size and times.
  FileState State() const;
  int64_t Position() const { return pos_; }
  void Seek(int64_t pos) { pos_ = pos; }

  Permissions GetPermissions() const;
  void SetPermissions(Permissions perms);

  // Tells the system that the file will be read front to back, so that it
  // reads ahead generously.
  void AdviseSequential();

  // Reads up to n bytes at the position; 0 at the end of the file.
  size_t Read(void* buf, size_t n);
  // Reads all n bytes at the position; a file that ends first fails with
  // FileErrc::UnexpectedEnd.
  void ReadFully(void* buf, size_t n);
  // Writes all n bytes at the position.
  void Write(const void* buf, size_t n);

  // Copies count bytes from src's position to this stream's position, by the
  // fastest means that the two file systems offer, and advances both. A source
  // that ends early is a failure (FileErrc::UnexpectedEnd). Written data is
  // sent towards the disk as the copy goes, so that Sync finds little left.
  // The cancel check is asked between chunks; true throws CopyStopped.
  void CopyFrom(FileStream& src, int64_t count, const CancelCheck& cancelled = {});
  // Returns once the data written so far is on the disk.
  void Sync();
  // Closes now and reports a failed close of a written file (write-back
  // errors show up here on some file systems). The destructor closes quietly.
  void Close();

private:
  std::filesystem::path path_;
  FileAccess access_;
  intptr_t handle_ = -1;  // the system's descriptor or handle
  int64_t pos_ = 0;
  FileId id_;
  // Bytes read and written through this stream, which the fault seam counts.
  int64_t readBytes_ = 0;
  int64_t writtenBytes_ = 0;

public:
  // Where the outflow of the last copy into the stream left off: written up
  // to `end`, sent towards the disk from `started` on, on the disk and out of
  // the cache up to `waited`. A copy that goes on from `end` takes it over.
  struct OutflowMark {
    int64_t end = -1;
    int64_t started = 0;
    int64_t waited = 0;
  };

private:
  OutflowMark outflowMark_;

  friend class Outflow;
  friend bool ReadWouldWait(const FileStream& stream, int64_t offset);
};

// Sends what Write puts into a stream from a position on, front to back in
// large pieces, towards the disk as the writing goes, as a copy's data is:
// Sync then finds little left, and the cache stays small (in a virtual
// machine fresh pages cost several times what reused ones do). Several may
// run at once, on one stream each over a range of its own or on several:
// `sharing` says how many, which share what the cache may hold. The stream
// must outlive it. Less than a large piece costs nothing: what a small copy
// leaves is sent with the next copy that goes on from its end, or by Sync.
class Outflow {
public:
  Outflow(FileStream& stream, int64_t from, int sharing = 1);
  ~Outflow();
  Outflow(const Outflow&) = delete;
  Outflow& operator=(const Outflow&) = delete;

  // Written up to end. Throws the failure of sending it as a failed write.
  void Written(int64_t end);
  // Returns once what was sent is well on its way.
  void Finish();

private:
  struct Impl;  // each system's
  std::unique_ptr<Impl> impl_;
};

}  // namespace plat

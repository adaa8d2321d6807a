#pragma once
// A file stream over a POSIX descriptor with Windows-like share modes.
//
// Linux has no mandatory share modes, so they are emulated: inside this
// process by a table of open streams keyed by device and inode, and between
// processes by open-file-description locks, which other instances honour.
// A refused open throws FileError with SharingViolation as its code, before
// anything in the file has been changed.
#include <QString>

#include <atomic>
#include <cstdint>
#include <stdexcept>

#include <sys/types.h>

namespace plat {

// Codes of FileError beside the errno values: a refused share, and a file
// that ended before the size it had when the job began.
inline constexpr int SharingViolation = -1;
inline constexpr int UnexpectedEnd = -2;

QString ReasonFor(int code);

class FileError : public std::runtime_error {
public:
  // action says what was tried ("open", "create", "read", "write", ...).
  FileError(const QString& action, const QString& path, int code);
  const QString& Path() const { return path_; }
  int Code() const { return code_; }
  // The system's reason, in its own words.
  QString Reason() const;
  // "Cannot <action> “<path>”: <reason>."
  QString Message() const;

private:
  QString path_;
  int code_;
};

// Thrown by a copy that was stopped through its stop flag.
class CopyStopped : public std::runtime_error {
public:
  CopyStopped() : std::runtime_error("copy stopped") {}
};

enum class FileAccess {
  ReadDenyWrite,    // read; others may read but not write
  ReadDenyNone,     // read; others may read and write
  CreateExclusive,  // write a new or emptied file; no one else may open it
};

class FileStream {
public:
  FileStream(const QString& path, FileAccess access);
  ~FileStream();
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  const QString& Path() const { return path_; }
  int Handle() const { return fd_; }
  int64_t Size() const;
  int64_t Position() const { return pos_; }
  void Seek(int64_t pos) { pos_ = pos; }

  // Reads up to n bytes at the position; 0 at the end of the file.
  size_t Read(void* buf, size_t n);
  // Writes all n bytes at the position.
  void Write(const void* buf, size_t n);
  // Copies count bytes from src's position to this stream's position, in the
  // kernel where it can, and advances both. A source that ends early is an
  // error. When stop becomes true the copy ends between chunks and throws
  // CopyStopped.
  void CopyFrom(FileStream& src, int64_t count, const std::atomic<bool>* stop = nullptr);
  // Closes now and reports a failed close of a written file (write-back
  // errors show up here on some file systems).
  void Close();

private:
  void CopyByReadWrite(FileStream& src, int64_t count, const std::atomic<bool>* stop);

  QString path_;
  FileAccess access_;
  int fd_ = -1;
  int64_t pos_ = 0;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
};

// True when one of this process's streams holds the file.
bool HeldByThisProcess(dev_t dev, ino_t ino);

}  // namespace plat

#pragma once
// The ways that Linux copies between two descriptors, from the fastest to the
// last resort, and which of them each pair of file systems takes.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include <sys/types.h>

#include "platform/detail/OsFile.h"

namespace plat::os {

enum class CopyMethod { CopyRange, Splice, ReadWrite };

// The method of each pair of file systems (source, destination), chosen at
// the first copy between them and lowered for good when the system refuses
// it.
class CopyMethods {
public:
  // Whether copy_file_range pays between the file systems of two
  // descriptors (source, destination).
  using Judge = bool (*)(int in, int out);
  explicit CopyMethods(Judge offloads) : offloads_(offloads) {}

  CopyMethod For(const CopyEnd& in, const CopyEnd& out);
  void Lower(const CopyEnd& in, const CopyEnd& out, CopyMethod to);

private:
  using FsPair = std::pair<uint64_t, uint64_t>;
  const Judge offloads_;
  std::mutex mutex_;
  std::map<FsPair, CopyMethod> table_;
};

// The table of this process, which judges a pair by the file systems' types.
CopyMethods& ProcessCopyMethods();

class Pipe {
public:
  ~Pipe();
  // False when no pipe can be had.
  bool Open();
  // A pipe that a failure left holding data serves no later copy.
  void Close();
  int ReadEnd() const { return fds_[0]; }
  int WriteEnd() const { return fds_[1]; }
  size_t Size() const { return size_; }

private:
  int fds_[2] = {-1, -1};
  bool open_ = false;
  size_t size_ = 0;
};

// One copy between two descriptors by the methods of a table, stepping down
// when the system refuses one. Step reports which side failed, as the file's
// own read or write would.
class MethodCopier {
public:
  MethodCopier(const CopyEnd& in, const CopyEnd& out, CopyMethods& methods);

  // Copies up to n bytes from inPos to outPos; 0 at the end of the source.
  size_t Step(int64_t inPos, int64_t outPos, size_t n);

private:
  void Lower(CopyMethod to);
  ssize_t ByCopyRange(int64_t inPos, int64_t outPos, size_t n);
  ssize_t BySplice(int64_t inPos, int64_t outPos, size_t n);
  void DrainPipe(int64_t outPos, size_t left);
  size_t ByReadWrite(int64_t inPos, int64_t outPos, size_t n);
  char* Buffer();

  const CopyEnd in_, out_;
  CopyMethods& methods_;
  CopyMethod method_;
  // The thread's: a job's copies, one a volume, share one pipe.
  Pipe& pipe_;
  std::unique_ptr<char[]> buffer_;
};

}  // namespace plat::os

#pragma once
// Keeps the disk busy and the page cache small while a copy writes, on a
// thread apart so that the copy's thread only copies: the write-back of each
// chunk starts as soon as it is written, and what lies a window (64 MiB)
// behind the copy is waited for and then leaves the cache. The copy waits
// only when the write-back falls further behind than that.
//
// With only the chunk before waited for, the disk sat idle much of the
// time. Dropping what is on the disk holds the copy's dirty and cached
// memory to one window, and its writes reuse those pages instead of taking
// fresh ones, which cost several times as much in a VM that hands idle
// memory back to its host. Done on the copy's thread, the write-back and the
// dropping took a quarter of its time.
//
// One thread serves every copy of the process, a chunk's wait at a time in
// turn: it starts with the first copy that has work for it and stays, so
// that a split into many volumes starts one thread, not one a volume. A copy
// joins it only once a chunk waits to be started or waited for, and wakes it
// only then: a hand-off costs several switches between threads, more than a
// small volume's whole copy, whose data the Sync that follows sends anyway.
//
// The window goes by position: a copy into a stream that an earlier copy
// wrote finishes that one's window, and takes over what it left unsent
// (the stream's OutflowMark). File systems without write-back (tmpfs) take
// all of it as a no-op or refuse it; then it stops.
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "platform/FileStream.h"

namespace plat::os {

class WriteBehind {
public:
  // A copy into fd that writes from position `from` on, one of `sharing`
  // that run at once, which share the window; mark is the stream's, which
  // the copy takes over when it goes on from there, and leaves for the next.
  WriteBehind(int fd, const std::filesystem::path& path, int64_t from, int sharing, FileStream::OutflowMark& mark);
  // Returns once the thread has let go of fd.
  ~WriteBehind();
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // The copy has written up to `end`. Throws the write-back's failure.
  void Written(int64_t end);
  // Returns once the write-back of all that was written has started, and
  // what lies a window behind is on the disk; for a copy too small to have
  // joined the thread, at once.
  void Finish();

private:
  friend class WriteBehindThread;

  bool Pending() const;
  // A chunk waits to be started or waited for.
  bool Worth() const;
  // False when the file system refuses the call; err is set on a failure.
  bool Range(int64_t start, int64_t length, unsigned flags, std::error_code& err) const;

  // Fixed at the start; the rest is guarded by the thread's mutex once the
  // copy has joined it.
  const int fd_;
  const std::filesystem::path& path_;
  const int64_t from_;
  const int64_t window_;
  FileStream::OutflowMark& mark_;
  const bool goesOn_;  // from where the stream's last copy left off
  bool joined_ = false;
  std::condition_variable progress_;  // for the copy: the write-back went on
  int64_t written_;                   // the copy has written up to here
  int64_t started_;                   // write-back started up to here
  int64_t waited_;                    // on the disk and dropped up to here
  std::error_code failure_;
  bool active_ = true;
  bool busy_ = false;  // the thread works on it without the mutex
};

}  // namespace plat::os

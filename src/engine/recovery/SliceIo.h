#pragma once
// What the recovery code's parts share to read slices and write its files:
// within the module only.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "engine/Job.h"
#include "engine/files/Output.h"
#include "platform/FileStream.h"

namespace engine::par2 {

inline constexpr size_t kReadChunk = size_t(1) << 20;

inline uint64_t SlicesOf(uint64_t length, uint64_t sliceSize)
{
  return (length + sliceSize - 1) / sliceSize;
}

// Bytes read, counted towards a job's progress.
class ReadProgress {
public:
  ReadProgress(const ProgressFn& progress, int64_t total) : progress_(progress) { state_.bytesTotal = total; }
  // For a job that learns its total as it goes.
  void AddToTotal(uint64_t bytes) { state_.bytesTotal += int64_t(bytes); }
  void Add(uint64_t bytes)
  {
    state_.bytesDone += int64_t(bytes);
    if (progress_) progress_(state_);
  }
  // A step's own progress, its bytes to read and read added to these.
  ProgressFn Step();

private:
  const ProgressFn& progress_;
  Progress state_;
};

// Where a slice's bytes lie: length bytes from offset in a file, then zeros
// up to the slice size.
struct SliceSource {
  size_t file = 0;
  uint64_t offset = 0;
  uint64_t length = 0;
};

// Reads pieces of slices, keeping one file open at a time; a file that is
// open already (a join's output) is read where it is.
class SliceReader {
public:
  explicit SliceReader(std::vector<std::filesystem::path> files, std::vector<plat::FileStream*> open = {});
  void Read(const SliceSource& s, uint64_t from, size_t n, uint8_t* buf);
  void Close();

private:
  std::vector<std::filesystem::path> files_;
  std::vector<plat::FileStream*> given_;
  size_t open_ = SIZE_MAX;
  std::unique_ptr<plat::FileStream> stream_;
};

// Writes into an output and completes it, a failure named as the user knows
// the file.
void WriteAt(PendingOutput& output, uint64_t at, const void* data, size_t n);
void Complete(PendingOutput& output);

}  // namespace engine::par2

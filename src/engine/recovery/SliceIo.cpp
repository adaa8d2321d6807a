// Reading slices and writing the recovery files, for every part of the
// module.
#include "engine/recovery/SliceIo.h"

#include <algorithm>
#include <cstring>

namespace engine::par2 {

// A step reports running totals of its own, so the function remembers the last ones and adds just
// the difference: 30 bytes done, then 80, add 30 and 50. It holds this object's address and must
// not outlive it.
ProgressFn ReadProgress::Step()
{
  return [this, done = int64_t(0), total = int64_t(0)](const Progress& p) mutable {
    state_.bytesTotal += p.bytesTotal - total;
    total = p.bytesTotal;
    Add(uint64_t(p.bytesDone - done));
    done = p.bytesDone;
  };
}

SliceReader::SliceReader(std::vector<std::filesystem::path> files, std::vector<plat::FileStream*> open)
    : files_(std::move(files)), given_(std::move(open))
{
  // One entry for each file, so that Read can index given_ by file number; null means the file is
  // opened by name.
  given_.resize(files_.size(), nullptr);
}

void SliceReader::Read(const SliceSource& s, uint64_t from, size_t n, uint8_t* buf)
{
  // A piece may run past the slice's bytes: with a length of 1000, 300 bytes from 900 are 100 read
  // and 200 zeros. From the length onwards no file is touched.
  const size_t have = s.length > from ? size_t(std::min<uint64_t>(n, s.length - from)) : 0;
  if (have > 0) {
    plat::FileStream* stream = given_[s.file];
    if (!stream) {
      if (open_ != s.file) {
        stream_.reset();
        stream_ = std::make_unique<plat::FileStream>(files_[s.file], plat::FileAccess::ReadDenyWrite);
        open_ = s.file;
      }
      stream = stream_.get();
    }
    stream->Seek(int64_t(s.offset + from));
    stream->ReadFully(buf, have);
  }
  std::memset(buf + have, 0, n - have);
}

void SliceReader::Close()
{
  stream_.reset();
  // Forgetting the index makes the next Read open its file again. Streams given by the caller stay
  // open.
  open_ = SIZE_MAX;
}

void WriteAt(PendingOutput& output, uint64_t at, const void* data, size_t n)
{
  try {
    output.Stream().Seek(int64_t(at));
    output.Stream().Write(data, n);
  } catch (const plat::FileError& failure) {
    throw output.NamedForUser(failure);
  }
}

void Complete(PendingOutput& output)
{
  try {
    output.Complete();
  } catch (const plat::FileError& failure) {
    throw output.NamedForUser(failure);
  }
}

}  // namespace engine::par2

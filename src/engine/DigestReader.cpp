#include "engine/DigestReader.h"

#include "platform/ReadAhead.h"

namespace engine {

namespace {

// What the system is asked to read ahead at a time, once the reads come
// within half of it of the end of what was asked: files read side by side
// in small chunks (the lanes) then come off the disk in long runs each,
// whatever read-ahead the system keeps of its own.
constexpr int64_t kReadAhead = int64_t(8) << 20;

}  // namespace

DigestReader::DigestReader(const std::filesystem::path& path) : stream_(path, plat::FileAccess::ReadDenyNone) {}

size_t DigestReader::Read(void* buf, size_t n)
{
  if (size_ < 0) {
    size_ = stream_.Size();
    stream_.AdviseSequential();
  }
  // Not for what this read takes whole.
  if (advised_ < size_ && size_ - total_ > int64_t(n) && total_ + int64_t(n) > advised_ - kReadAhead / 2) {
    plat::ReadAhead(stream_, advised_, kReadAhead);
    advised_ += kReadAhead;
  }
  const size_t got = stream_.Read(buf, n);
  total_ += int64_t(got);
  if (got == 0 && n > 0 && total_ < size_ && stream_.Size() < size_)
    throw plat::FileError("read", Path(), plat::FileErrc::UnexpectedEnd);
  return got;
}

size_t DigestReader::Fill(void* buf, size_t n)
{
  auto* p = static_cast<uint8_t*>(buf);
  size_t filled = 0;
  while (filled < n) {
    const size_t got = Read(p + filled, n - filled);
    if (got == 0) break;
    filled += got;
  }
  return filled;
}

}  // namespace engine

/*
 * Reads a file in sequence, keeping a running total to tell a true end from a file that shrank
 * meanwhile.
 */
#include "engine/digest/DigestReader.h"

namespace engine {

DigestReader::DigestReader(const std::filesystem::path& path) : stream_(path, plat::FileAccess::ReadDenyNone) {}

size_t DigestReader::Read(void* buf, size_t n)
{
  if (size_ < 0) {
    size_ = stream_.Size();
    stream_.AdviseSequential();
  }
  const size_t got = stream_.Read(buf, n);
  total_ += int64_t(got);
  // The n > 0 test keeps a request for no bytes from passing as the end of the file.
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

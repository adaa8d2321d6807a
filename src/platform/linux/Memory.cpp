// Fresh anonymous pages, transparent huge pages asked for.
#include "platform/Memory.h"

#include <new>
#include <sys/mman.h>

namespace plat {

ZeroedMemory::ZeroedMemory(size_t bytes) : size_(bytes)
{
  if (bytes == 0) return;
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  // Only advice: a system without huge pages gives small ones.
  madvise(p, bytes, MADV_HUGEPAGE);
  data_ = static_cast<uint8_t*>(p);
}

ZeroedMemory::~ZeroedMemory()
{
  if (data_) munmap(data_, size_);
}

}  // namespace plat

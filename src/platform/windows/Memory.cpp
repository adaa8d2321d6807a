// Fresh committed pages: the system zeroes them at their first touch.
#include "platform/Memory.h"

#include <new>
#include <windows.h>

namespace plat {

ZeroedMemory::ZeroedMemory(size_t bytes) : size_(bytes)
{
  if (bytes == 0) return;
  void* p = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (!p) throw std::bad_alloc();
  data_ = static_cast<uint8_t*>(p);
}

ZeroedMemory::~ZeroedMemory()
{
  if (data_) VirtualFree(data_, 0, MEM_RELEASE);
}

}  // namespace plat

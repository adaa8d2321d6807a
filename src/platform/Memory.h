#pragma once
// Zeroed memory for large buffers that a job fills over time, as the system
// gives it fresh: no page is touched before its first use, and the system
// may back it with its largest pages, so that filling it takes a page fault
// every few megabytes rather than every few kilobytes.
#include <cstddef>
#include <cstdint>

namespace plat {

class ZeroedMemory {
public:
  // Throws std::bad_alloc when the system has not that much.
  explicit ZeroedMemory(size_t bytes);
  ~ZeroedMemory();
  ZeroedMemory(const ZeroedMemory&) = delete;
  ZeroedMemory& operator=(const ZeroedMemory&) = delete;

  uint8_t* Data() const { return data_; }
  size_t Size() const { return size_; }

private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace plat

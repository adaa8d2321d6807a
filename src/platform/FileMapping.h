#pragma once
// Read-only mapping of an open file into memory, one view at a time.
//
// Linux has no mapping object to create before the views: a FileMapping
// checks up front that the file can be mapped at all, so that a file system
// or device without mmap fails there and not at the first view.
#include <cstddef>
#include <cstdint>

namespace plat {

// A read-only range of a file in memory; unmapped when destroyed.
class MappedView {
public:
  MappedView() = default;
  ~MappedView() { Unmap(); }
  MappedView(MappedView&& other) noexcept;
  MappedView& operator=(MappedView&& other) noexcept;
  MappedView(const MappedView&) = delete;
  MappedView& operator=(const MappedView&) = delete;

  const uint8_t* Data() const { return data_; }
  size_t Size() const { return size_; }
  void Unmap();

  // Hands the view's bytes to read. A file that shrank after the view was
  // mapped faults on the bytes it lost; then read is abandoned where it was
  // and the result is false. Its frames are left by a long jump, so nothing
  // in them may need a destructor, hold a lock or allocate.
  bool ReadGuarded(void (*read)(void* context, const uint8_t* data, size_t size), void* context) const;

private:
  friend class FileMapping;
  MappedView(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

class FileMapping {
public:
  // View offsets are multiples of this, as on Windows; it is a multiple of
  // every page size Linux uses.
  static constexpr int64_t kGranularity = 65536;

  // fd stays the caller's and must stay open while the mapping is used.
  explicit FileMapping(int fd);

  // 0 when the file can be mapped, otherwise the errno value that mmap
  // refuses it with.
  int Error() const { return error_; }

  // Unmaps what view held, then maps length bytes from offset into it.
  // Returns 0, or an errno value with view left empty.
  int MapView(int64_t offset, size_t length, MappedView& view) const;

private:
  int fd_;
  int error_;
};

}  // namespace plat

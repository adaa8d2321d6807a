#pragma once
// A file read front to back to its end for a digest, as md5sum reads it.
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "platform/FileStream.h"

namespace engine {

class DigestReader {
public:
  // Throws plat::FileError when the file cannot be opened (a folder, pipe or
  // device included).
  explicit DigestReader(const std::filesystem::path& path);

  const std::filesystem::path& Path() const { return stream_.Path(); }
  // The size taken at the first read; -1 before it.
  int64_t Size() const { return size_; }

  // Reads up to n bytes; 0 at the end. The first read takes the file's size.
  // Reads go on past it (the file grew, or says 0 as the files of /proc do)
  // and may end before it when the size is only a figure (the attributes of
  // /sys say 4096 whatever they hold); a file that shrank below it ends with
  // plat::FileErrc::UnexpectedEnd. Failures are plat::FileError ("read").
  size_t Read(void* buf, size_t n);
  // Reads until buf holds n bytes or the file ends; returns the bytes read.
  size_t Fill(void* buf, size_t n);

private:
  plat::FileStream stream_;
  int64_t size_ = -1;  // at the first read
  int64_t total_ = 0;
};

}  // namespace engine

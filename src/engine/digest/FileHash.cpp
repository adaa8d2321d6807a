#include "engine/digest/FileHash.h"

#include "engine/digest/DigestReader.h"
#include "platform/Errors.h"

#include <memory>

namespace engine {

namespace {

// What HashFile reads at a time, into one buffer that it reuses.
constexpr size_t kReadSize = size_t(256) << 10;

}  // namespace

bool HashFile(const std::filesystem::path& file, Md5& md5, const ProgressFn& progress, const CancelCheck& cancelled)
{
  DigestReader reader(file);
  std::unique_ptr<uint8_t[]> buf(new uint8_t[kReadSize]);

  // A file that gives not even its first bytes cannot be prepared at all;
  // one that ends before the size it had at the open fails as a later read.
  const auto failed = [&](const plat::FileError& e) {
    return plat::FileError(file, e.Code(), Format(Tr("MapViewOfFile Failed for %1"), {plat::DisplayPath(file)}));
  };
  size_t got;
  try {
    got = reader.Read(buf.get(), kReadSize);
  } catch (const plat::FileError& e) {
    if (e.Code() == plat::FileErrc::UnexpectedEnd) throw failed(e);
    throw plat::FileError(file, e.Code(),
                          Format(Tr("Error %1 Createing FileMap for %2"), {plat::Reason(e.Code()), plat::DisplayPath(file)}));
  }
  const int64_t size = reader.Size();
  int64_t done = 0;
  while (got > 0) {
    md5.Update(buf.get(), got);
    done += int64_t(got);
    if (progress) progress({0, 1, done, size});
    if (CancelRequested(cancelled)) return false;
    try {
      got = reader.Read(buf.get(), kReadSize);
    } catch (const plat::FileError& e) {
      throw failed(e);
    }
  }
  return true;
}

std::optional<Md5Digest> RunHash(const std::filesystem::path& file, const ProgressFn& progress,
                              const CancelCheck& cancelled)
{
  Md5 md5;
  if (!HashFile(file, md5, progress, cancelled)) return std::nullopt;
  return md5.Final();
}

}  // namespace engine

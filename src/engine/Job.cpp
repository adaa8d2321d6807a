#include "engine/Job.h"

#include "platform/FileSystem.h"

namespace engine {

void CheckSource(const std::filesystem::path& source)
{
  std::error_code why;
  switch (plat::KindOf(source, why)) {
  case plat::FileKind::Missing: throw plat::FileError("open", source, why);
  case plat::FileKind::Folder: throw plat::FileError("open", source, std::make_error_code(std::errc::is_a_directory));
  case plat::FileKind::Other: throw plat::FileError("open", source, plat::FileErrc::NotRegularFile);
  case plat::FileKind::Regular: break;
  }
  if (plat::FileInUse(source)) throw plat::FileError("open", source, plat::FileErrc::SharingViolation);
}

}  // namespace engine

/*
 * Builds and reads the numbered extensions that tie the volumes of a set together. VolumeExtension
 * is the single source of the format: the naming functions use it to write names, and VolumeNumber
 * formats its parsed number again to accept only that exact spelling.
 */
#include "engine/Volumes.h"

#include "platform/Paths.h"

#include <algorithm>
#include <cstdio>

namespace engine {

std::string VolumeExtension(int64_t n)
{
  char text[32];
  // Five is a minimum width: 7 gives ".00007" and 123456 gives ".123456".
  std::snprintf(text, sizeof text, ".%05lld", static_cast<long long>(n));
  return text;
}

std::filesystem::path SplitVolumeName(const std::filesystem::path& stem, int64_t n)
{
  return plat::Append(stem, VolumeExtension(n));
}

std::filesystem::path ChecksumFileName(const std::filesystem::path& stem)
{
  return plat::Append(stem, ".volumes.md5");
}

std::filesystem::path JoinVolumeName(const std::filesystem::path& given, int64_t n)
{
  return plat::ChangeExtension(given, VolumeExtension(n));
}

bool HasVolumeExtension(const std::filesystem::path& path)
{
  const plat::PathString ext = plat::FileExtension(path);
  // The length test comes first, so skipping the full stop is valid even for a path without an
  // extension.
  return ext.size() >= 6 && std::all_of(ext.begin() + 1, ext.end(), [](plat::PathChar c) { return c >= '0' && c <= '9'; });
}

std::optional<int64_t> VolumeNumber(const std::filesystem::path& path)
{
  if (!HasVolumeExtension(path)) return std::nullopt;
  const plat::PathString ext = plat::FileExtension(path);
  if (ext.size() > 19) return std::nullopt;  // beyond any 64-bit number
  int64_t n = 0;
  // At most 18 digits get here, so n stays below 10^18 and cannot overflow.
  for (size_t i = 1; i < ext.size(); ++i) n = n * 10 + (ext[i] - '0');
  // Written exactly as volume names are: ".000007" is no volume.
  if (plat::PathString(std::filesystem::path(VolumeExtension(n)).native()) != ext) return std::nullopt;
  return n;
}

bool IsFirstVolume(const std::filesystem::path& path)
{
  // An empty optional never equals 1, so names without a volume number give false.
  return VolumeNumber(path) == 1;
}

std::optional<std::filesystem::path> ProposedJoinDestination(const std::filesystem::path& path)
{
  if (!IsFirstVolume(path)) return std::nullopt;
  const plat::PathString& text = path.native();
  // The extension is known to be exactly ".00001" here, so cutting that length leaves the whole
  // stem.
  return std::filesystem::path(text.substr(0, text.size() - VolumeExtension(1).size()));
}

}  // namespace engine

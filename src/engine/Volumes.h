#pragma once
// The volume-name rule, in one place. A split names volume n of a file by its
// name, a full stop, and n with leading zeros to five digits ("film.mkv.00001");
// a join finds volume n of a given file by replacing the given file's
// extension with that text, so for a first volume both name the same files.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace engine {

// Volume names end in five digits, so no split has more volumes than this.
inline constexpr int64_t kMaxVolumes = 65535;

// "." and n with leading zeros to at least five digits.
std::string VolumeExtension(int64_t n);

// The name that a split gives volume n of the file named stem.
std::filesystem::path SplitVolumeName(const std::filesystem::path& stem, int64_t n);

// The checksum file that a split of the file named stem writes beside its
// volumes: "film.mkv.volumes.md5", which no volume pattern such as
// "film.mkv.0*" takes and which leaves a "film.mkv.md5" of the user alone.
std::filesystem::path ChecksumFileName(const std::filesystem::path& stem);

// The name of volume n of the set that the given file belongs to.
std::filesystem::path JoinVolumeName(const std::filesystem::path& given, int64_t n);

// The number of the volume that path names, when its extension is written
// exactly as volume names are (".000007" is no volume).
std::optional<int64_t> VolumeNumber(const std::filesystem::path& path);

// True when the extension is a full stop and five or more digits, whatever
// their value.
bool HasVolumeExtension(const std::filesystem::path& path);

bool IsFirstVolume(const std::filesystem::path& path);

// The file that a first volume was split from: its name less ".00001".
// None for any other name.
std::optional<std::filesystem::path> ProposedJoinDestination(const std::filesystem::path& path);

}  // namespace engine

#pragma once
// The volume-name rule, in one place. A split names volume n of a file by its
// name, a full stop, and n with leading zeros to five digits ("film.mkv.00001");
// a join finds volume n of a given file by replacing the given file's
// extension with that text, so for a first volume both name the same files.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/Paths.h"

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

// The names of a set in the order a join takes them, by one naming scheme.
// Parvex's own: the given file, then volumes 2, 3, ... of its name
// ("film.mkv.00002"). Other tools': a full stop and 2 to 6 digits of one
// width from 0 or 1 (7-Zip's ".001", split -d's ".00"), or GNU split's
// letters ("xaa", "xab"). Two-place suffixes from zero widen as GNU split
// widens them: ".89", ".9000", ..., ".9899", ".990000"; "yz", "zaaa".
class VolumeRun {
public:
  // Parvex's run of the given file.
  explicit VolumeRun(std::filesystem::path given);
  // The runs of other tools that the name could be the first of, by its
  // text alone.
  static std::vector<VolumeRun> OthersStartingAt(const std::filesystem::path& first);
  // The runs of other tools that hold the name as a later one, by its text
  // alone.
  static std::vector<VolumeRun> OthersHolding(const std::filesystem::path& later);

  bool Own() const { return alphabet_ == 0; }
  // The name of the index-th file, from 0; empty past the scheme's last.
  std::filesystem::path Name(int64_t index) const;
  // Where a name of the run's folder stands in it; none for a name that is
  // not of the run.
  std::optional<int64_t> IndexOf(const plat::PathString& name) const;
  // The names of the run numbered above `above` that exist, in the order of
  // the run. Found by listing the folder once, however far the names go; a
  // folder that cannot be listed throws, since a gap could hide in it.
  std::vector<std::filesystem::path> NamesAbove(int64_t above) const;
  // The file that the set was cut from, which names its checksum file and
  // is the join's proposed destination: the name less its suffix (and the
  // full stop before it). None for Parvex's run of a file that is no first
  // volume.
  std::optional<std::filesystem::path> Origin() const;
  // The files of the run's folder that, after its index-th name, go on at
  // that name's width where the run widens instead: the names that a run
  // of fixed width would take next (split -a 2's "xza" after "xyz", or with
  // -a 3 "xaza" and "xbaa" after "xayz"), in order. None where the run does
  // not widen after index. Throws plat::FileError when the folder cannot
  // be listed.
  std::vector<std::filesystem::path> FixedWidthAfter(int64_t index) const;

private:
  VolumeRun(std::filesystem::path prefix, int alphabet, int width, int start, bool widens);
  std::filesystem::path prefix_;  // the given file (own) or the name less its suffix
  int alphabet_ = 0;              // 10 digits or 26 letters; 0 for Parvex's own
  int width_ = 0;
  int start_ = 0;  // 0 or 1
  bool widens_ = false;
};

// The files that the sets of which given could be the first volume were
// cut from, by its name alone: Parvex's run's, then other tools' (see
// VolumeRun::Origin). They name a set's checksum, recovery and journal files.
std::vector<std::filesystem::path> OriginsByName(const std::filesystem::path& given);

// The run that a join of the given file reads: another tool's when the given
// file is the first name of such a run and a later name of it exists (the
// second, or one past a gap that the join then refuses), and no later name
// of another (see FirstOfOtherRun); else Parvex's.
VolumeRun RunOf(const std::filesystem::path& given);
// The same, for a caller that has asked FirstOfOtherRun of the given file.
VolumeRun RunOf(const std::filesystem::path& given, const std::optional<std::filesystem::path>& firstOfOtherRun);

// The first name of another tool's run that holds the given file as a later
// name and exists, with the run's second or the given file; none when there
// is no such run.
std::optional<std::filesystem::path> FirstOfOtherRun(const std::filesystem::path& given);

// The first volume of the run that a join of the given file reads, when the
// given file is a later one: another tool's first name, or volume 1 of
// Parvex's names (which may not exist). None for a file that begins its run.
std::optional<std::filesystem::path> FirstVolumeBefore(const std::filesystem::path& given);
// The same, for a caller that has the run and FirstOfOtherRun of the given file.
std::optional<std::filesystem::path> FirstVolumeBefore(const std::filesystem::path& given, const VolumeRun& run,
                                                       const std::optional<std::filesystem::path>& firstOfOtherRun);

// The file that a set was cut from, when the given file is the first volume
// of one: a name less ".00001", or another tool's first name less its suffix
// (see RunOf). None for any other file.
std::optional<std::filesystem::path> ProposedJoinDestination(const std::filesystem::path& path);

}  // namespace engine

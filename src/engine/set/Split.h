#pragma once
// The split: cuts a file into numbered volumes of a fixed size, or into a
// number of equal parts.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/Job.h"

namespace engine {

// The volume size when the user names none: 100 MiB, as the window's "100"
// "MB" says.
inline constexpr int64_t kDefaultVolumeBytes = int64_t(100) << 20;

// What the split is asked, in numbers; each front end reads its own text.
struct SplitSettings {
  // Volumes of this many bytes,
  int64_t volumeBytes = kDefaultVolumeBytes;
  // or, when given, this many volumes of equal size (a stream has none).
  std::optional<int64_t> partCount = std::nullopt;
  // Whether the split writes the set's checksum file.
  bool checksums = true;
  // Recovery data: for this many volumes, or with percent this share of the
  // set's slices, as par2 -r counts it; none at 0.
  int64_t recovery = 0;
  bool recoveryPercent = false;
  // The slice size of the recovery data; 0: the default (see
  // par2::DefaultSliceSize).
  int64_t sliceSize = 0;
};

// A split that may go ahead.
struct SplitPlan {
  std::filesystem::path source;
  // The folder that receives the volumes, as given; empty means the source's.
  std::filesystem::path folder;
  int64_t sourceSize = 0;
  int64_t volumeSize = 0;
  // Volumes that the split writes (0 for an empty source).
  int64_t volumes = 0;
  bool checksums = true;
  // Recovery slices of sliceSize bytes that the split writes beside the
  // volumes in PAR 2.0 files (NAME.par2, NAME.volFIRST+COUNT.par2); none at 0.
  uint32_t recoverySlices = 0;
  int64_t sliceSize = 0;
  // What was asked, from SplitSettings, for a size measured again.
  int64_t recovery = 0;
  bool recoveryPercent = false;
  int64_t sliceSizeAsked = 0;

  std::filesystem::path VolumeName(int64_t n) const;
  // The recovery files' index, NAME.par2, whose name leads to the others.
  std::filesystem::path RecoveryName() const;
  // The checksum file of the set (see ChecksumFileName).
  std::filesystem::path ChecksumName() const;
};

// A volume size refused with its figures, so that each front end can tell
// the way out in terms of its own controls: TooBig (limit: the file's size)
// and TooLargeForFileSystem (limit: the smallest file size that the file
// system refuses). what() is the engine's whole text: reason, then its
// advice in parvex-cli's units.
class SizeRefusal : public plat::FileError {
public:
  SizeRefusal(const std::filesystem::path& path, Refused why, const std::string& reason, const std::string& advice,
              int64_t asked, int64_t possible, int64_t limit);
  // The sentence without advice.
  std::string reason;
  // The volume size asked, the largest one possible there, and the limit.
  int64_t asked;
  int64_t possible;
  int64_t limit;
};

// The refusals of a volume size and of a number of parts that are no whole
// number greater than 0, for the front ends that read them from text too.
plat::FileError BadVolumeSize(const std::filesystem::path& source);
plat::FileError BadPartCount(const std::filesystem::path& source);

// bytes in the largest binary unit that it reaches: whole where it is whole
// ("4 GiB"), else to one decimal, rounded down ("4.5 GiB", "3.0 GiB").
std::string SizeText(int64_t bytes);

// Checks the settings against the source and the folder; throws a refusal with
// the user's text when the split cannot be honoured. Opens nothing.
SplitPlan PlanSplit(const std::filesystem::path& source, const std::filesystem::path& folder,
                    const SplitSettings& settings);

// Writes the volumes under temporary names, with the checksum file that
// lists the digests of the bytes written into each (unless the plan says
// no), and once all are complete and on the disk publishes them as one set:
// the older files of the set's names (an earlier split's volumes, those
// numbered above the new set included, and its checksum file) are moved
// aside, the new ones take their names, and the first volume's comes last.
// Until that rename no first volume exists, so no join takes a mix of two
// sets; after it the older files are removed. Progress after each volume:
// file = its number, files = the number of volumes, bytes of the source
// consumed; in between, as the bytes go, with file = the volumes done.
// After a cancel or a failure nothing of the split is left and what the
// folder held is as it was.
// What the split has to say beside a success goes into warnings when given.
Outcome RunSplit(const SplitPlan& plan, const ProgressFn& progress, const CancelCheck& cancelled,
                 Warnings* warnings = nullptr);

// A split of a stream, whose size is known only at its end: its volumes are
// named after name in folder (the current folder when empty). Its volumes
// are of settings.volumeBytes: equal parts need the size of the whole, which
// the caller has to refuse. Refusals as PlanSplit's. Opens nothing.
SplitPlan PlanStreamSplit(const std::filesystem::path& name, const std::filesystem::path& folder,
                          const SplitSettings& settings);

// Writes what read gives, to its end, as RunSplit writes a file: volumes of
// the plan's size and the last of what is left, each hashed as its bytes
// pass, the checksum file telling the size once the stream has ended, and
// the set published as one. Volumes take the permissions of a new file. A
// stream that ends empty writes nothing and leaves the folder as it was.
// Progress after each volume, with files 0 and bytesTotal -1: unknown.
Outcome RunStreamSplit(const SplitPlan& plan, const ReadFn& read, const ProgressFn& progress,
                       const CancelCheck& cancelled, Warnings* warnings = nullptr);

}  // namespace engine

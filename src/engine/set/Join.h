#pragma once
// The join: writes a numbered set of volumes back into one file.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/digest/Md5.h"
#include "engine/Job.h"
#include "engine/recovery/Rebuild.h"
#include "platform/FileSystem.h"

namespace engine {

// The files that a join of a given file reads, found once.
struct JoinSet {
  // The given file, then the later names of its run (see RunOf) for as long
  // as they exist.
  std::vector<std::filesystem::path> files;
  // Each file as it was when the set was found.
  std::vector<plat::FileState> states;
  // What the progress counts up to. For Parvex's names, one more than the
  // unbroken run of names [given file, volume 1, volume 2, ...] that exist
  // (so a first volume of M volumes gives M + 1); for other tools' names,
  // the number of files.
  int64_t progressFiles = 1;
  // The first volume name after the run, which names no file.
  std::filesystem::path next;
  // The file that the set was cut from (see VolumeRun::Origin), which
  // names its checksum file, recovery files and journal; empty when none.
  std::filesystem::path origin;

  // The checksum file beside the first volume that the set is checked
  // against; empty when there is none or the join does not check. It says
  // how many volumes the set has, whatever the folder holds.
  std::filesystem::path checksumFile;
  // Each volume's digest as the checksum file lists it.
  std::vector<Md5Digest> digests;
  // Numbered files after the listed set, which the join leaves out.
  std::vector<std::filesystem::path> beyond;
  // No checksum file stood beside the set: its end is where the names
  // found end.
  bool unlisted = false;
  // What the recovery files beside the set say of it, read when the set is
  // found, so that a join plans from them before it writes a byte; null
  // when there are none (or the join does not check). described[k] is the
  // description of files[k] among recovery->volumes, none when they do not
  // describe this version of it.
  std::shared_ptr<const par2::SetReport> recovery;
  std::vector<std::optional<size_t>> described;
  // The volumes that are not there, which only the recovery files can
  // bring back; and the sentences about witnesses that disagree.
  std::vector<size_t> missing;
  // What was put right before the set was found (an interrupted run's
  // publish rolled back or forward) and what the witnesses disagree on, a
  // sentence each; told with the join's warnings.
  Warnings notes;

  bool Missing(size_t k) const;
  // The bytes that files[k] gives the joined file: its described length,
  // else its size.
  int64_t Length(size_t k) const;
  int64_t TotalBytes() const;
  bool Checked() const { return !checksumFile.empty(); }
};

// Whether a join checks the set against its checksum file and recovery
// files; Survey checks as IfListed but takes a set with volumes missing,
// for a check that reports them.
enum class JoinCheck { IfListed, Never, Survey };

// The given file as every job's source (CheckSource), unless an interrupted
// run's record stands beside it (its first volume may stand aside until
// FindJoinSet puts the set right) or, when it is missing, recovery files
// that may rebuild it: FindJoinSet decides.
void CheckJoinSource(const std::filesystem::path& given);
// The checks of a join's input before it starts: the given file (see
// CheckJoinSource), then the destination's path, which must be able to
// name a file.
void CheckJoinInput(const std::filesystem::path& given, const std::filesystem::path& dest);

// Finds the set of the given file and checks it: the given file must be a
// regular file and no later volume than the first of its run, and the run
// must have no gap. When a first volume has the set's checksum file beside
// it (see ChecksumFileName; a name that leads nowhere counts) and check
// allows, the set is the volumes that it lists, each of which must exist.
// Throws a refusal, or plat::FileError.
JoinSet FindJoinSet(const std::filesystem::path& given, JoinCheck check = JoinCheck::IfListed);

// The refusal of a later volume given as the first (see FirstVolumeBefore),
// which names the volume to join from.
plat::FileError LaterVolumeRefusal(const std::filesystem::path& given, const std::filesystem::path& first);

// What the news of a join's success adds for a checked set: that the bytes
// joined matched the checksum file, and how many volumes were rebuilt to
// match it. Empty for a set that was not checked.
std::string JoinNote(const JoinSet& set, size_t rebuilt = 0);

// Refuses a destination that the join would read or that would
// become the next volume of the set: compared by name and by identity.
void CheckJoinDestination(const JoinSet& set, const std::filesystem::path& dest);

// Writes the set into a temporary file beside dest and, once complete and on
// the disk, renames it to dest (replacing what dest names). Progress after
// each file: file = files copied, files = set.progressFiles. A file of the
// set that is missing, is another file than when the set was found, or
// changed (its size or times) before it was read to its end is a failure. A
// checked set goes through memory, the digest of each volume taken from the
// very bytes written; volumes whose digests differ from the list are a
// refusal that names them all, with nothing published. With recovery files
// beside the set, each volume is checked against them too (the checksum
// file holds where both speak), and what is missing or damaged is rebuilt
// into the joined file from the bytes already written and the recovery
// slices, the volumes untouched; rebuilt, when given, counts the volumes so
// mended. After a cancel or failure dest is as it was. A success's warnings
// go into warnings when given: what was rebuilt, numbered files after a
// listed set that were left out, and a file whose name no longer leads to
// what was read.
Outcome RunJoin(const JoinSet& set, const std::filesystem::path& dest, const ProgressFn& progress,
                const CancelCheck& cancelled, Warnings* warnings = nullptr, size_t* rebuilt = nullptr);

// Where the bytes of a join go when they go to no file: each piece in
// order. It throws to stop the join.
using JoinSink = std::function<void(const char* data, size_t size)>;

// Hands the set's bytes to sink in order, a volume at a time, as RunJoin
// writes them into a file, with its progress, cancel, failures and warnings.
// A checked set has each volume checked against its digest before any of
// its bytes go out, so that one that differs stops the stream before them.
// With recovery files, the whole set is checked first, what is missing or
// damaged rebuilt into temporary files beside it, and a set that cannot be
// mended refused, all before the first byte goes out; the rebuilt volumes
// go out in place of the lost ones and their files are removed at the end,
// the volumes on disk left as they were (only a repair changes them).
Outcome StreamJoin(const JoinSet& set, const JoinSink& sink, const ProgressFn& progress,
                   const CancelCheck& cancelled, Warnings* warnings = nullptr, size_t* rebuilt = nullptr);

// The digests of the set's volumes that are there at their length, many at
// once, none for the others; digested hears of each volume hashed. None when
// cancelled; a volume that cannot be read is thrown.
std::optional<std::vector<std::optional<Md5Digest>>> DigestVolumes(const JoinSet& set,
                                                                   const std::function<void(size_t k)>& digested,
                                                                   const CancelCheck& cancelled);

// Whether the bytes of volume k, the first `read` of them with that digest,
// are what its witnesses say: the checksum file where it lists the set, else
// the recovery files where they describe the volume. A volume that no
// witness speaks for is taken as it is.
bool MatchesWitnesses(const JoinSet& set, size_t k, const Md5Digest& digest, int64_t read);

// The recovery files' own view of a set with recovery files, read from the
// disk: the lost slices of every file they describe, a volume whose
// digests[k] matches its witnesses taken as whole without a second read.
// None when cancelled.
std::optional<par2::SetReport> LostSlices(const JoinSet& set, const std::vector<std::optional<Md5Digest>>& digests,
                                          const CancelCheck& cancelled);

}  // namespace engine

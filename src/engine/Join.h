#pragma once
// The join: writes a numbered set of volumes back into one file.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/Md5.h"
#include "engine/Job.h"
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
  // The recovery files' index beside a checked set (NAME.par2), when there
  // is one; and the listed volumes that are missing, which only they can
  // bring back (a set without recovery files with one missing is refused).
  std::filesystem::path recoveryFile;
  std::vector<size_t> missing;
  // What was put right before the set was found (an interrupted run's
  // publish rolled back or forward), a sentence each; told with the join's
  // warnings.
  Warnings notes;

  int64_t TotalBytes() const;
  bool Checked() const { return !checksumFile.empty(); }
};

// Whether a join checks the set against its checksum file.
enum class JoinCheck { IfListed, Never };

// The checks of a join's input before it starts: the given file as every
// job's source (CheckSource), then the destination's path, which must be
// able to name a file.
void CheckJoinInput(const std::filesystem::path& given, const std::filesystem::path& dest);

// Finds the set of the given file and checks it: the given file must be a
// regular file and no later volume than the first of its run, and the run
// must have no gap. When a first volume has the set's checksum file beside
// it (see ChecksumFileName; a name that leads nowhere counts) and check
// allows, the set is the volumes that it lists, each of which must exist.
// Throws a refusal, or plat::FileError.
JoinSet FindJoinSet(const std::filesystem::path& given, JoinCheck check = JoinCheck::IfListed);

// What the news of a join's success adds for a checked set: that the bytes
// joined matched the checksum file. Empty for a set that was not checked.
std::string JoinNote(const JoinSet& set);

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
// refusal that names them all, with nothing published. After a cancel or
// failure dest is as it was. A success's warnings go into warnings when
// given: numbered files after a listed set that were left out, and a file
// whose name no longer leads to what was read.
Outcome RunJoin(const JoinSet& set, const std::filesystem::path& dest, const ProgressFn& progress,
                const CancelCheck& cancelled, Warnings* warnings = nullptr);

// Where the bytes of a join go when they go to no file: each piece in
// order. It throws to stop the join.
using JoinSink = std::function<void(const char* data, size_t size)>;

// RunJoin rebuilds what is missing or damaged in a checked set with recovery
// files beside it: into temporary files in dest's folder, read in place of
// the volumes, which stay as they are; a warning says what was rebuilt. Too
// little recovery data is a refusal that says how much more is needed.

// Hands the set's bytes to sink in order, a volume at a time, as RunJoin
// writes them into a file, with its progress, cancel, failures and warnings.
// A checked set has each volume checked against its digest before any of
// its bytes go out, so that one that differs stops the stream before them.
Outcome StreamJoin(const JoinSet& set, const JoinSink& sink, const ProgressFn& progress,
                   const CancelCheck& cancelled, Warnings* warnings = nullptr);

}  // namespace engine

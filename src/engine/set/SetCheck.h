#pragma once
// A set checked against every witness it has, and mended on disk: the names
// and sizes found, the checksum file's digests and the recovery files'
// descriptions. Witnesses that disagree are never settled by overwriting: a
// volume that matches its checksum-file digest is whole, whatever recovery
// files say of it, and recovery files that describe it otherwise are
// another version's and mend nothing of it. A size other than the described
// one is damage.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/Job.h"

namespace engine {

enum class VolumeCondition {
  Whole,
  Damaged,  // its length is right, some of its bytes are not
  Missing,
  Longer,   // bytes after its described end, as a resumed transfer leaves
  Shorter,  // it ends before its described end
};

struct VolumeFinding {
  std::filesystem::path path;
  VolumeCondition condition = VolumeCondition::Whole;
  // How the recovery files cut it, and which of those slices are damaged
  // or missing; none when they do not describe this version of it.
  uint32_t slices = 0;
  std::vector<uint32_t> badSlices;
  // The recovery files describe this version of it, so they can mend it.
  bool covered = false;
  // They describe another version of it than the checksum file lists.
  bool otherVersion = false;
  // No witness speaks for it (no checksum file, outside the recovery files'
  // cover): it is taken as it is.
  bool unchecked = false;
};

struct SetCheck {
  std::filesystem::path firstVolume;
  std::filesystem::path checksumFile;                // empty: none
  std::vector<std::filesystem::path> recoveryFiles;  // of the set, read
  std::vector<VolumeFinding> volumes;                // in volume order
  uint64_t recoverySlices = 0;                       // usable ones
  // Every slice that a rebuild must solve for: those of the volumes to
  // mend, and those of files that the recovery files describe otherwise
  // than they are (another version's, which stay as they are).
  uint64_t lostSlices = 0;
  // What the witnesses disagree on, and what was found and put right on the
  // way (an interrupted run's leftovers), a sentence each.
  Warnings notes;

  bool Whole() const;
  // The damaged and missing slices that the recovery files cover.
  uint64_t SlicesToRebuild() const;
  // Volumes that are not whole and that no recovery file covers.
  std::vector<std::filesystem::path> Uncovered() const;
  // How many more recovery slices a rebuild needs: 0 when it can go.
  uint64_t SlicesShort() const;
  bool Repairable() const { return !Whole() && Uncovered().empty() && SlicesShort() == 0; }
};

// Checks the set that given begins (its first volume, in any naming the
// join takes, or one of its recovery files) against every witness, writing
// nothing. None when cancelled. Throws a refusal when there is nothing to
// check it against, plat::FileError when a file cannot be read.
std::optional<SetCheck> CheckSet(const std::filesystem::path& given, const ProgressFn& progress = {},
                                 const CancelCheck& cancelled = {});

// A volume's state in words: "whole", "missing", "damaged (1 of 4 slices)",
// "not checked: nothing describes it".
std::string ConditionText(const VolumeFinding& volume);
// What a repair did to a volume that was not whole: "rebuilt: it was
// missing", "cut back: it was longer than described".
std::string RepairText(const VolumeFinding& before);
// The answer in a sentence: "The set is whole.", "2 volumes are damaged;
// the recovery files can rebuild them.", "... cannot: 3 more recovery slices
// are needed."
std::string CheckSummary(const SetCheck& check);

struct RepairResult {
  SetCheck before;
  std::vector<std::filesystem::path> mended;  // in volume order
};

// Mends the set's damaged and missing volumes on disk: each rebuilt volume,
// checked against every witness, takes the place of the damaged one, whose
// bytes stay aside until it has. None when cancelled, with the set as it
// was. A refusal when the set cannot be mended, before anything is written;
// a failure names the volumes that were mended before it.
std::optional<RepairResult> RepairSet(const std::filesystem::path& given, const ProgressFn& progress = {},
                                      const CancelCheck& cancelled = {});

}  // namespace engine

#pragma once
// What a set's recovery files say of it, and the check of its volumes
// against that: packets in any order, repeated or damaged, as par2cmdline,
// MultiPar and ParPar write them.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/Job.h"
#include "engine/digest/Md5.h"
#include "engine/recovery/Par2Format.h"
#include "platform/FileStream.h"

namespace engine::par2 {

enum class VolumeState { Whole, Damaged, Missing };

struct VolumeReport {
  std::string name;            // as recorded
  std::filesystem::path path;  // beside the recovery files
  uint64_t length = 0;         // as recorded
  Md5Digest md5{};             // as recorded
  VolumeState state = VolumeState::Whole;
  uint32_t slices = 0;
  std::vector<SliceChecksum> checksums;  // of each slice, as recorded
  std::vector<uint32_t> badSlices;       // within the volume; all of them when missing
};

// Where a recovery slice lies, and whether its packet was found whole.
struct RecoverySliceAt {
  std::filesystem::path file;
  uint64_t offset = 0;  // of its data
  uint32_t exponent = 0;
  uint64_t packetAt = 0;
  bool checked = false;
};

struct SetReport {
  std::filesystem::path folder;
  Md5Digest setId{};
  uint64_t sliceSize = 0;
  std::vector<VolumeReport> volumes;       // in the recovery set's order
  std::vector<RecoverySliceAt> recovery;   // one per exponent, by exponent
  std::vector<std::filesystem::path> recoveryFiles;  // read, with at least one packet of the set
  std::vector<std::filesystem::path> otherFiles;     // read, without any (damaged, or of another set)

  // Slices of damaged and missing volumes.
  uint64_t BadSlices() const;
  bool Whole() const { return BadSlices() == 0; }
  // How many more recovery slices a rebuild needs: 0 when it can go.
  uint64_t SlicesShort() const;
  // The volume that the recovery files name so, if any.
  const VolumeReport* Described(const std::string& name) const;
};

// What the recovery files say of their set, read from them alone: its slice
// size and volumes (unchecked: each Whole) and where the recovery slices lie
// (unchecked: a recovery slice's packet is read whole only when it is to be
// used, see CheckRecoverySlices). Packets in any order, repeated or damaged;
// the set of the first file that holds a main packet, else the set with the
// most packets. Throws a refusal (Refused::CannotRecover) when the files
// hold no whole description of a set, plat::FileError when one cannot be
// read. None when cancelled.
std::optional<SetReport> ReadRecoveryFiles(const std::vector<std::filesystem::path>& files,
                                           const CancelCheck& cancelled = {});
// Reads the packets of the report's recovery slices, from the first, until
// `wanted` of them are found whole, dropping the damaged ones. Progress
// counts the bytes read. False when cancelled.
bool CheckRecoverySlices(SetReport& report, size_t wanted, const ProgressFn& progress = {},
                         const CancelCheck& cancelled = {});
// Finds the damaged slices of a volume whose bytes lie from `at` in stream,
// `available` of them there (fewer than its length when it is cut short).
// Progress counts the bytes read. False when cancelled.
bool FindBadSlices(VolumeReport& volume, uint64_t sliceSize, plat::FileStream& stream, uint64_t at, uint64_t available,
                   const ProgressFn& progress = {}, const CancelCheck& cancelled = {});

// Reads the recovery files of par2File's set and checks every volume that
// they describe, and every recovery slice, writing nothing. Throws as
// ReadRecoveryFiles. None when cancelled.
std::optional<SetReport> VerifySet(const std::filesystem::path& par2File, const ProgressFn& progress = {},
                                   const CancelCheck& cancelled = {});

}  // namespace engine::par2

#pragma once
// PAR 2.0 recovery files over the volumes of a set, as par2cmdline, MultiPar
// and ParPar read and write them: the volumes, as they lie beside each other
// in one folder, are the files of the recovery set, so that any few of them
// may be lost or damaged and the set still comes back.
//
// Creating writes NAME.par2 (every critical packet once, no recovery slice)
// and NAME.volFIRST+COUNT.par2 files with 1, 2, 4, ... recovery slices each
// (the last takes what is left), the critical packets spread among the
// slices as par2cmdline spreads them. Verifying reads a set's recovery files
// (packets in any order, repeated or damaged) and its volumes; rebuilding
// makes the damaged and missing volumes again from the intact slices and the
// recovery slices.
//
// Memory is bounded by a cap on the slices being computed (recovery slices
// for a create, lost slices for a rebuild): under it they are held whole and
// the inputs are read once, each slice front to back; past it, a group of
// them is computed a pass, a piece of each at a time, the inputs read again
// for each group. Besides them: 16 MiB of input pieces (32 with GFNI, whose
// own layout takes a copy) and the multipliers' tables of a batch.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/Job.h"
#include "engine/Md5.h"
#include "engine/Output.h"
#include "engine/Par2Format.h"

namespace engine {
class Journal;
}

namespace engine::par2 {

inline constexpr uint64_t kDefaultMemoryCap = uint64_t(256) << 20;
// The default number of slices a volume is cut into (see DefaultSliceSize).
inline constexpr uint64_t kDefaultSlicesPerVolume = 4;

// A file of the recovery set: where it is read now, and the bare name that
// the recovery files record (the name it will bear beside them).
struct SetFile {
  std::filesystem::path read;
  std::string name;  // UTF-8
  // The whole file's MD5 when the caller has it (a split, from its
  // checksums); else it is read.
  std::optional<Md5Digest> md5 = std::nullopt;
};

struct CreateOptions {
  uint64_t sliceSize = 0;       // a multiple of 4
  uint32_t recoverySlices = 0;  // any N slices lost or damaged come back
  std::string creator = "Created by Parvex version " PARVEX_VERSION ".";
  uint64_t memoryCap = kDefaultMemoryCap;
  // Those of the set's files (a split's volumes), so that whoever may read
  // the set may mend it; a new file's when none.
  std::optional<plat::Permissions> permissions = std::nullopt;
};

// The slice size for volumes of volumeSize bytes, volumes of them: a quarter
// of a volume when that is a multiple of 4, else the largest part of fewer
// that is, else the volume size rounded up to a multiple of 4 (the last
// slice of each volume is then padded with zeros). Fewer slices a volume
// cost less to compute (the work is the input times the recovery slices),
// more let small damage in many volumes be mended; four is the balance.
// Never more slices in all than a set can have.
uint64_t DefaultSliceSize(uint64_t volumeSize, uint64_t volumes);
// The recovery slices that mend `volumes` whole volumes of volumeSize bytes.
uint32_t RecoverySlicesFor(uint64_t volumes, uint64_t volumeSize, uint64_t sliceSize);

// A recovery file to write: its name and the exponents of its slices.
struct RecoveryFilePlan {
  std::filesystem::path name;
  uint32_t firstExponent = 0;
  uint32_t count = 0;
};
// The recovery files of base (the folder and NAME) for that many slices, as
// par2cmdline names and fills them by default: NAME.volFIRST+COUNT.par2 with
// 1, 2, 4, ... slices, then NAME.par2 without any.
std::vector<RecoveryFilePlan> PlanRecoveryFiles(const std::filesystem::path& base, uint32_t recoverySlices);

using PendingOutputs = std::vector<std::unique_ptr<PendingOutput>>;

// Writes the recovery files of files under base: each complete and on the
// disk under its temporary name, unpublished; their final names are those of
// PlanRecoveryFiles. None when cancelled, and nothing left behind. Throws
// std::invalid_argument for options that no set can have (see
// CheckCreateOptions), plat::FileError for a file that cannot be read or
// written. Progress counts the bytes read from files.
std::optional<PendingOutputs> CreateRecoveryFiles(const std::vector<SetFile>& files,
                                                  const std::filesystem::path& base, const CreateOptions& options,
                                                  const ProgressFn& progress = {},
                                                  const CancelCheck& cancelled = {});
// Why files and options make no set, or empty: a slice size of 0 or not a
// multiple of 4, more than 32768 input slices, more than 65535 recovery
// slices, a name that is no bare name.
std::string CheckCreateOptions(const std::vector<SetFile>& files, const CreateOptions& options);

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

// The recovery files of the set that par2File (NAME.par2 or any
// NAME.volX+Y.par2) belongs to: every NAME.par2 and NAME.vol*.par2 beside it,
// the file named first.
std::vector<std::filesystem::path> RecoveryFilesOf(const std::filesystem::path& par2File);
// Those of a set cut from origin (the folder and NAME): none when there are
// none. Throws plat::FileError when the folder cannot be listed.
std::vector<std::filesystem::path> RecoveryFilesBeside(const std::filesystem::path& origin);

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

// Where the bytes of a described volume are read from for a rebuild: a file,
// named or open, and where the volume starts in it. Only the volume's intact
// slices are read.
struct VolumeSource {
  std::filesystem::path file;
  plat::FileStream* open = nullptr;  // read in place of file when given
  uint64_t at = 0;
};
// Takes the rebuilt bytes of a lost slice of volume v, from offset at within
// the volume, a piece at a time (past the volume's length nothing comes).
using RebuiltSink = std::function<void(size_t volume, uint64_t at, const uint8_t* data, size_t n)>;

// Computes every damaged and missing slice of the report's volumes from the
// intact slices and the recovery slices, checking the recovery slices used
// first unless told not to (a caller that checks what was rebuilt, and
// checks the recovery slices only when that fails, reads them once). A
// refusal (Refused::CannotRecover) when there are too few. Progress counts
// the bytes read. False when cancelled.
bool RebuildSlices(SetReport& report, const std::vector<VolumeSource>& sources, const RebuiltSink& sink,
                   const ProgressFn& progress = {}, const CancelCheck& cancelled = {},
                   uint64_t memoryCap = kDefaultMemoryCap, bool checkRecoveryFirst = true);

// The recovery slices computed again from a set's intact slices as they
// pass through a join's one read, leaving out the slices known to be lost:
// the stored recovery slices differ from them by the lost slices' share
// alone, which solves for those without reading the intact slices again.
class Syndromes {
public:
  // Over the first `rows` recovery slices of report, whose volumes' lost
  // slices (badSlices) are known.
  Syndromes(const SetReport& report, size_t rows);
  // Adds bytes of volume v (an index into report.volumes) from offset at;
  // the bytes of each volume come in order.
  void Add(size_t volume, uint64_t at, const uint8_t* data, size_t n);
  // Solves the lost slices from the stored recovery slices (unchecked: the
  // caller checks what comes out) and hands them to sink. False when the
  // rows cannot solve them, or when cancelled.
  bool Rebuild(const SetReport& report, const RebuiltSink& sink, const CancelCheck& cancelled);

private:
  const SetReport& report_;
  size_t rows_;
  std::vector<uint32_t> firstSlice_;  // of each volume among the inputs
  std::vector<std::unique_ptr<uint8_t[]>> sums_;
};

// A volume to rebuild (an index into SetReport::volumes, damaged or missing)
// and the name its output is to bear.
struct RebuildTarget {
  size_t volume = 0;
  std::filesystem::path finalName;
  // The rebuilt file's, as its set's volumes have them; a new file's when
  // none.
  std::optional<plat::Permissions> permissions = std::nullopt;
};

// Rebuilds the targets from the report's intact slices and recovery slices:
// each output complete and on the disk under its temporary name,
// unpublished, checked against the volume's recorded MD5; a join may read
// them in place of the volumes, a repair publish them over them. None when
// cancelled, and nothing left behind. A refusal (Refused::CannotRecover)
// names the damaged and missing volumes and how many more recovery slices
// are needed when there are too few. With a journal, each output's
// temporary name is noted in it before the file exists.
std::optional<PendingOutputs> RebuildVolumes(SetReport& report, const std::vector<RebuildTarget>& targets,
                                             const ProgressFn& progress = {}, const CancelCheck& cancelled = {},
                                             uint64_t memoryCap = kDefaultMemoryCap, Journal* journal = nullptr);

}  // namespace engine::par2

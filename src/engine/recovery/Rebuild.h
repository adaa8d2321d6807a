#pragma once
// Rebuilding the damaged and missing volumes of a set from its intact
// slices and its recovery slices.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/Job.h"
#include "engine/files/Output.h"
#include "engine/recovery/Sizing.h"
#include "engine/recovery/Verify.h"
#include "platform/FileStream.h"

namespace engine {
class Journal;
}

namespace engine::par2 {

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

#pragma once
// How large a set's slices are and how many recovery slices mend what: the
// sizing policy of the recovery data, in one place.
#include <cstdint>
#include <vector>

namespace engine::par2 {

// The memory that the slices being computed may take (recovery slices for
// a create, lost slices for a rebuild): under it they are held whole and
// the inputs are read once; past it, a group of them is computed a pass.
inline constexpr uint64_t kDefaultMemoryCap = uint64_t(256) << 20;
// The default number of slices a volume is cut into (see DefaultSliceSize).
inline constexpr uint64_t kDefaultSlicesPerVolume = 4;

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

// What a split asks of its recovery data: lost volumes to mend, or with
// percent a share of the set's slices as par2 -r counts it; a slice size,
// or 0 for the default.
struct RecoveryRequest {
  int64_t amount = 0;
  bool percent = false;
  int64_t sliceSize = 0;
};
// What it gets, or why it cannot have it, with the figure that says so.
struct RecoverySizing {
  enum class Problem { None, SliceSizeDoesNotDivide, TooManyInputSlices, TooManyRecoverySlices };
  Problem problem = Problem::None;
  uint64_t sliceSize = 0;
  uint32_t recoverySlices = 0;
  uint64_t slices = 0;  // the input or recovery slices that a problem counts
};
// The recovery data of `volumes` volumes of volumeSize bytes, the last of
// lastVolume bytes.
RecoverySizing SizeRecovery(uint64_t volumeSize, uint64_t volumes, uint64_t lastVolume, const RecoveryRequest& request);
// The nearest multiples of 4 below and above near that divide whole: those
// there are, at most two.
std::vector<uint64_t> NearestSliceSizes(uint64_t whole, uint64_t near);

}  // namespace engine::par2

// The sizing policy of a set's recovery data.
#include "engine/recovery/Sizing.h"

#include <algorithm>

#include "engine/recovery/Gf16.h"
#include "engine/recovery/SliceIo.h"

namespace engine::par2 {

uint64_t DefaultSliceSize(uint64_t volumeSize, uint64_t volumes)
{
  // Sharing the set's slice limit among the volumes keeps the total within it, as long as there
  // are no more volumes than slices allowed.
  const uint64_t most = std::clamp<uint64_t>(gf16::kMaxInputSlices / std::max<uint64_t>(volumes, 1), 1,
                                             kDefaultSlicesPerVolume);
  for (uint64_t parts = most; parts >= 1; --parts)
    if (volumeSize % parts == 0 && volumeSize / parts % 4 == 0) return volumeSize / parts;
  // Reached only when volumeSize is not a multiple of 4, since one part would have served
  // otherwise. 1001 bytes in 4 parts give 251, rounded up to 252, which still makes 4 slices.
  return (SlicesOf(volumeSize, most) + 3) / 4 * 4;
}

uint32_t RecoverySlicesFor(uint64_t volumes, uint64_t volumeSize, uint64_t sliceSize)
{
  return uint32_t(std::min<uint64_t>(volumes * SlicesOf(volumeSize, sliceSize), gf16::kOrder));
}

RecoverySizing SizeRecovery(uint64_t volumeSize, uint64_t volumes, uint64_t lastVolume, const RecoveryRequest& request)
{
  RecoverySizing sizing;
  // Asking for nothing is no problem: the result has no recovery slices and Problem::None. Leaving
  // here also keeps volumes - 1 below from wrapping.
  if (request.amount <= 0 || volumes == 0) return sizing;
  using Problem = RecoverySizing::Problem;
  if (request.sliceSize > 0) {
    const uint64_t asked = uint64_t(request.sliceSize);
    if (asked % 4 != 0 || volumeSize % asked != 0) {
      sizing.problem = Problem::SliceSizeDoesNotDivide;
      return sizing;
    }
    sizing.sliceSize = asked;
  } else {
    sizing.sliceSize = DefaultSliceSize(volumeSize, volumes);
  }
  // The last volume may be shorter and counts by its own length: 3 volumes of 1000 bytes, the last
  // of 300, in slices of 500 make 2 * 2 + 1 = 5 inputs.
  const uint64_t inputs = (volumes - 1) * SlicesOf(volumeSize, sizing.sliceSize) + SlicesOf(lastVolume, sizing.sliceSize);
  if (inputs > gf16::kMaxInputSlices) {
    sizing.problem = Problem::TooManyInputSlices;
    sizing.slices = inputs;
    return sizing;
  }
  // A percentage is rounded to the nearest slice, halves up, but never to none: 30% of 5 inputs
  // gives 200 / 100 = 2, and 1% gives 0, raised to 1.
  const uint64_t slices =
      request.percent ? std::max<uint64_t>(1, (inputs * uint64_t(request.amount) + 50) / 100)
                      : RecoverySlicesFor(uint64_t(request.amount), volumeSize, sizing.sliceSize);
  if (slices > gf16::kOrder) {
    sizing.problem = Problem::TooManyRecoverySlices;
    sizing.slices = slices;
    return sizing;
  }
  sizing.recoverySlices = uint32_t(slices);
  return sizing;
}

std::vector<uint64_t> NearestSliceSizes(uint64_t whole, uint64_t near)
{
  // Bounded, so that an absurd size cannot stall the refusal.
  constexpr uint64_t kSteps = uint64_t(1) << 24;
  std::vector<uint64_t> found;
  // Both searches go outward from near in steps of 4: for a whole of 1000 and near 300, this one
  // finds 200 and the next finds 500.
  for (uint64_t d = near / 4 * 4, k = 0; d >= 4 && k < kSteps; d -= 4, ++k)
    if (whole % d == 0) {
      found.push_back(d);
      break;
    }
  for (uint64_t d = (near + 3) / 4 * 4, k = 0; d <= whole && k < kSteps; d += 4, ++k)
    if (whole % d == 0) {
      found.push_back(d);
      break;
    }
  return found;
}

}  // namespace engine::par2

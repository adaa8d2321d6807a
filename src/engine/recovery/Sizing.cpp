// The sizing policy of a set's recovery data.
#include "engine/recovery/Sizing.h"

#include <algorithm>

#include "engine/recovery/Gf16.h"
#include "engine/recovery/SliceIo.h"

namespace engine::par2 {

uint64_t DefaultSliceSize(uint64_t volumeSize, uint64_t volumes)
{
  const uint64_t most = std::clamp<uint64_t>(gf16::kMaxInputSlices / std::max<uint64_t>(volumes, 1), 1,
                                             kDefaultSlicesPerVolume);
  for (uint64_t parts = most; parts >= 1; --parts)
    if (volumeSize % parts == 0 && volumeSize / parts % 4 == 0) return volumeSize / parts;
  return (SlicesOf(volumeSize, most) + 3) / 4 * 4;
}

uint32_t RecoverySlicesFor(uint64_t volumes, uint64_t volumeSize, uint64_t sliceSize)
{
  return uint32_t(std::min<uint64_t>(volumes * SlicesOf(volumeSize, sliceSize), gf16::kOrder));
}

}  // namespace engine::par2

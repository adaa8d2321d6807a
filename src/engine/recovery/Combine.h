#pragma once
// Sums of products of slices, which creating and rebuilding are both made
// of, and the slices' checksums as the inputs pass: within the module only.
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "engine/recovery/Gf16.h"
#include "engine/digest/Md5Lanes.h"
#include "engine/recovery/Par2Format.h"
#include "engine/recovery/SliceIo.h"
#include "engine/recovery/Workers.h"

namespace engine::par2 {

// Input slices read before they are multiplied into the outputs, so that
// each piece of an output stays in the cache while all of them are added.
inline constexpr size_t kBatch = 16;
// The bytes of an output that a batch is added into before the next.
inline constexpr size_t kTile = size_t(16) << 10;
// The most outputs that a batch is added into at once: the multipliers'
// tables of a batch, a kilobyte each, stay within 16 MiB.
inline constexpr size_t kOutputsAtOnce = 1024;

// The constant that input slice i is multiplied by in recovery slice e.
uint16_t InputCoefficient(size_t i, uint32_t exponent);

// Adds to tasks the work on a batch of input pieces as it is read: count
// inputs from first on, bytes [from, from + n) of each, input first + b at
// in + b * stride. Each input's pieces come in order.
using BatchTap = std::function<void(Tasks& tasks, size_t first, size_t count, uint64_t from, size_t n,
                                    const uint8_t* in, size_t stride)>;

// A sum of products of input slices: output o is the sum over i of
// coefficient(o, i) * input i.
struct Combination {
  std::vector<SliceSource> inputs;
  size_t outputs = 0;
  uint64_t sliceSize = 0;
  std::function<uint16_t(size_t output, size_t input)> coefficient;
  // Takes the bytes of output o from offset from on; each output's pieces
  // come in order.
  std::function<void(size_t output, uint64_t from, const uint8_t* data, size_t n)> sink;
  BatchTap tap;
};

// How Combine holds the outputs: all of them whole when they fit under the
// cap, so that the inputs are read once, each slice front to back; else a
// piece of each of a group of them, a pass over the inputs a group.
struct CombinePlan {
  bool whole;
  size_t piece;   // of each slice read at a time
  size_t group;   // outputs a pass
  size_t groups;  // passes
};
CombinePlan PlanCombine(size_t outputs, uint64_t sliceSize, uint64_t cap);

// Adds the inputs in[b] times multipliers[o * kBatch + b] into each output
// out[o] over bytes [begin, end), a tile at a time, every buffer in the
// multipliers' layout.
void AddBatch(const std::vector<uint8_t*>& out, std::span<const uint8_t* const> in,
              const std::vector<GfMultiplier>& multipliers, size_t begin, size_t end);
// The tasks that add a batch into the outputs over its first n bytes, in
// parts of whole tiles that even out across the cores. multipliers must
// outlive the tasks.
void AddBatchTasks(Tasks& tasks, std::vector<uint8_t*> out, std::span<const uint8_t* const> in,
                   const std::vector<GfMultiplier>& multipliers, size_t n);

// Reads the inputs through reader and hands each output to the sink. False
// when cancelled.
bool Combine(SliceReader& reader, const Combination& c, uint64_t cap, ReadProgress& progress,
             const CancelCheck& cancelled);

// The MD5s and CRCs of input slices as their pieces pass, each slice's from
// its start to the slice size: the slices of a batch in the lanes of the MD5
// engine.
class SliceHasher {
public:
  SliceHasher(std::vector<SliceChecksum>& out, uint64_t sliceSize);

  // The lanes are one task, each slice's CRC another.
  void AddTasks(Tasks& tasks, size_t first, size_t count, uint64_t from, size_t n, const uint8_t* in, size_t stride);

private:
  std::vector<SliceChecksum>& out_;
  uint64_t sliceSize_;
  std::vector<Md5Lanes> lanes_;
  uint32_t crc_[kBatch] = {};
};

}  // namespace engine::par2

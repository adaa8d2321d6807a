// Sums of products of slices, read a batch at a time while the workers
// multiply the batch before, and the slices' checksums on the way.
#include "engine/recovery/Combine.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "engine/digest/Crc32.h"

namespace engine::par2 {

namespace {

// The most of each slice that one pass takes.
constexpr uint64_t kPieceMax = uint64_t(512) << 10;

}  // namespace

// Raises input i's constant to the given exponent by multiplying its logarithm, modulo the group's
// order. Exponent 0 gives 1 for every input, so recovery slice 0 is their plain sum. The product
// is taken in 64 bits because exponent may fill all 32.
uint16_t InputCoefficient(size_t i, uint32_t exponent)
{
  return gf16::Exp(uint32_t(uint64_t(gf16::InputLog(i)) * exponent % gf16::kOrder));
}

CombinePlan PlanCombine(size_t outputs, uint64_t sliceSize, uint64_t cap)
{
  CombinePlan plan{};
  plan.piece = size_t(std::min(sliceSize, kPieceMax));
  // No outputs at all also counts as whole, which keeps the clamp below from an upper bound of 0.
  plan.whole = outputs * sliceSize <= cap && outputs <= kOutputsAtOnce;
  // For 100 outputs of 1 MiB under a cap of 10 MiB, a piece is 512 KiB, so a group is 20 outputs
  // and there are 5 groups. Even a cap below one piece gives a group of 1.
  plan.group = plan.whole ? outputs : size_t(std::clamp<uint64_t>(cap / plan.piece, 1, std::min(outputs, kOutputsAtOnce)));
  plan.groups = plan.whole ? 1 : (outputs + plan.group - 1) / plan.group;
  return plan;
}

void AddBatch(const std::vector<uint8_t*>& out, std::span<const uint8_t* const> in,
              const std::vector<GfMultiplier>& multipliers, size_t begin, size_t end)
{
  const uint8_t* srcs[kBatch];
  const GfMultiplier* row[kBatch];
  for (size_t t = begin; t < end; t += kTile) {
    const size_t n = std::min(kTile, end - t);
    for (size_t b = 0; b < in.size(); ++b) srcs[b] = in[b] + t;
    for (size_t o = 0; o < out.size(); ++o) {
      // Rows stay kBatch apart even when the batch is short, as Combine fills them.
      for (size_t b = 0; b < in.size(); ++b) row[b] = &multipliers[o * kBatch + b];
      MultiplyAddMany(out[o] + t, srcs, row, in.size(), n);
    }
  }
}

void AddBatchTasks(Tasks& tasks, std::vector<uint8_t*> out, std::span<const uint8_t* const> in,
                   const std::vector<GfMultiplier>& multipliers, size_t n)
{
  // Parts of whole tiles, two a core so that they even out.
  const size_t parts = out.empty() ? 0 : std::min<size_t>(16, (n + kTile - 1) / kTile);
  // The even share, rounded up to a whole tile: 40 KiB makes 3 parts of 16, 16 and 8 KiB. Rounding
  // can leave fewer tasks than parts: 320 KiB gives 10 of 32 KiB, not 16.
  const size_t part = parts == 0 ? 0 : ((n + parts - 1) / parts + kTile - 1) / kTile * kTile;
  const auto outputs = std::make_shared<const std::vector<uint8_t*>>(std::move(out));
  // Each task carries its own copy of the input pointers, so the caller's span may go once this
  // returns; the bytes pointed to may not. At most kBatch inputs fit.
  std::array<const uint8_t*, kBatch> inputs{};
  std::copy(in.begin(), in.end(), inputs.begin());
  const size_t count = in.size();
  for (size_t begin = 0; parts > 0 && begin < n; begin += part)
    tasks.push_back([=, &multipliers] {
      // The parts' byte ranges don't overlap, so the tasks add into the same outputs without
      // locking.
      AddBatch(*outputs, {inputs.data(), count}, multipliers, begin, std::min(n, begin + part));
    });
}

// False when cancelled. Each step reads a batch of pieces while the cores
// work on the one before.
bool Combine(SliceReader& reader, const Combination& c, uint64_t cap, ReadProgress& progress,
             const CancelCheck& cancelled)
{
  const CombinePlan plan = PlanCombine(c.outputs, c.sliceSize, cap);
  struct Step {
    // The first output and how many, then the first input and how many; from and n below are the
    // byte range within each slice.
    size_t g0, gn, b0, bn;
    uint64_t from;
    size_t n;
  };
  std::vector<Step> steps;
  const size_t inputs = c.inputs.size();
  const auto pieces = [&](const std::function<void(uint64_t, size_t)>& each) {
    for (uint64_t from = 0; from < c.sliceSize; from += plan.piece)
      each(from, size_t(std::min<uint64_t>(plan.piece, c.sliceSize - from)));
  };
  // A tap that keeps state for each slice of a batch, as SliceHasher does, needs this order. In
  // the other branch the batches alternate within a piece, since the piece must have every input
  // added before its buffer is reused.
  if (plan.whole) {  // batch by batch, each slice front to back
    for (size_t b0 = 0; b0 < inputs; b0 += kBatch)
      pieces([&](uint64_t from, size_t n) { steps.push_back({0, c.outputs, b0, std::min(kBatch, inputs - b0), from, n}); });
  } else {  // a group of outputs at a time, a piece of each
    for (size_t g0 = 0; g0 < c.outputs; g0 += plan.group)
      pieces([&](uint64_t from, size_t n) {
        for (size_t b0 = 0; b0 < inputs; b0 += kBatch)
          steps.push_back({g0, std::min(plan.group, c.outputs - g0), b0, std::min(kBatch, inputs - b0), from, n});
      });
  }
  // The inputs as read, for the tap, and in the multiply-add's own layout;
  // the outputs in that layout until they leave.
  const GfIsa isa = ActiveGfIsa();
  const bool ownLayout = HasOwnLayout(isa) && c.outputs > 0;
  std::vector<uint8_t> in[2], laid[2];
  for (int k = 0; k < 2; ++k) {
    in[k].resize(kBatch * plan.piece);
    if (ownLayout) laid[k].resize(kBatch * plan.piece);
  }
  // Starts as zeros, which the whole plan relies on; the grouped plan clears it again for each
  // piece.
  std::vector<uint8_t> out(plan.whole ? c.outputs * c.sliceSize : plan.group * plan.piece);
  std::vector<GfMultiplier> multipliers(plan.group * kBatch);
  const auto read = [&](const Step& step, int k) {
    for (size_t b = 0; b < step.bn; ++b) {
      if (CancelRequested(cancelled)) return false;
      uint8_t* piece = in[k].data() + b * plan.piece;
      reader.Read(c.inputs[step.b0 + b], step.from, step.n, piece);
      if (ownLayout) ToOwnLayout(isa, piece, laid[k].data() + b * plan.piece, step.n);
      progress.Add(step.n);
    }
    return true;
  };
  // Converts in place, so an output's bytes may leave just once, after the last input is added.
  const auto leave = [&](uint8_t* output, uint64_t from, size_t o, size_t n) {
    FromOwnLayout(isa, output, n);
    c.sink(o, from, output, n);
  };
  if (!steps.empty() && !read(steps[0], 0)) return false;
  Workers workers;
  for (size_t s = 0; s < steps.size(); ++s) {
    const Step& step = steps[s];
    const bool pieceStarts = !plan.whole && step.b0 == 0, pieceEnds = !plan.whole && step.b0 + step.bn == inputs;
    if (pieceStarts) std::memset(out.data(), 0, step.gn * plan.piece);
    // Under the whole plan a batch keeps its multipliers through all its pieces, so they are built
    // at its first one. Otherwise each step has another batch or group. No task is running here to
    // see them change.
    if (plan.whole ? step.from == 0 : true)
      for (size_t o = 0; o < step.gn; ++o)
        for (size_t b = 0; b < step.bn; ++b)
          multipliers[o * kBatch + b] = GfMultiplier(c.coefficient(step.g0 + o, step.b0 + b), isa);
    // Step s works from buffer s % 2 while step s + 1 is read into the other.
    const uint8_t* batch = in[s % 2].data();
    const uint8_t* batchLaid = ownLayout ? laid[s % 2].data() : batch;
    uint8_t* outAt = plan.whole ? out.data() + step.from : out.data();
    const size_t stride = plan.whole ? c.sliceSize : plan.piece;
    std::vector<uint8_t*> outs(step.gn);
    for (size_t o = 0; o < step.gn; ++o) outs[o] = outAt + o * stride;
    const uint8_t* ins[kBatch];
    for (size_t b = 0; b < step.bn; ++b) ins[b] = batchLaid + b * plan.piece;
    Tasks tasks;
    AddBatchTasks(tasks, std::move(outs), {ins, step.bn}, multipliers, step.n);
    // The tap gets the bytes as read, not the converted ones, since checksums are over the former.
    if (c.tap) c.tap(tasks, step.b0, step.bn, step.from, step.n, batch, plan.piece);
    workers.Start(std::move(tasks));
    bool more;
    try {
      more = s + 1 < steps.size() && read(steps[s + 1], int((s + 1) % 2));
    } catch (...) {
      // The tasks still use this function's buffers, which unwinding would free.
      workers.Wait();
      throw;
    }
    workers.Wait();
    if (pieceEnds)
      for (size_t o = 0; o < step.gn; ++o) leave(out.data() + o * plan.piece, step.from, step.g0 + o, step.n);
    // more is also false after the last step, which is no cancellation.
    if (s + 1 < steps.size() && !more) return false;
  }
  if (plan.whole)
    for (size_t o = 0; o < c.outputs; ++o) leave(out.data() + o * c.sliceSize, 0, o, c.sliceSize);
  reader.Close();
  return true;
}

SliceHasher::SliceHasher(std::vector<SliceChecksum>& out, uint64_t sliceSize) : out_(out), sliceSize_(sliceSize)
{
  const size_t width = LaneWidth(ActiveLaneIsa());
  // Enough engines to give each slice of a batch its own lane: a width of 4 makes four of them.
  for (size_t l = 0; l < kBatch; l += width) lanes_.emplace_back();
}

// The lanes and crc_ go by place in the batch, not by slice, so a batch must pass from 0 to the
// slice size before another begins, and one call's tasks must end before the next call's start.
void SliceHasher::AddTasks(Tasks& tasks, size_t first, size_t count, uint64_t from, size_t n, const uint8_t* in, size_t stride)
{
  const size_t width = lanes_.front().Width();
  // Whole blocks, but for the pieces that end the slices.
  const bool last = from + n == sliceSize_;
  tasks.push_back([=, this] {
    for (size_t g = 0; g * width < count; ++g) {
      // With 10 slices and a width of 4, the engines take 4, 4 and 2.
      const size_t lanes = std::min(width, count - g * width);
      LaneBytes bytes[kMaxLanes];
      for (size_t l = 0; l < lanes; ++l) bytes[l] = {in + (g * width + l) * stride, n, last};
      Md5Digest digests[kMaxLanes];
      lanes_[g].Update({bytes, lanes}, digests);
      if (last)
        for (size_t l = 0; l < lanes; ++l) out_[first + g * width + l].md5 = digests[l];
    }
  });
  for (size_t b = 0; b < count; ++b)
    tasks.push_back([=, this] {
      // Offset 0 drops what the previous batch left in this place.
      crc_[b] = Crc32(from == 0 ? 0 : crc_[b], in + b * stride, n);
      if (last) out_[first + b].crc = crc_[b];
    });
}

}  // namespace engine::par2

/*
 * Hashes several MD5 messages side by side with an instruction set picked at run time. Update
 * feeds whole blocks to the lanes through AddBlocks, which hands state_ to the kernel of isa_;
 * Finish then takes each ending message through the single-stream code for what is left. state_
 * and bytes_ carry a message from one Update to the next, so a long one can come in several calls,
 * and Finish resets both for the lane's next message.
 */
#include "engine/digest/Md5Lanes.h"
#include "engine/IsaChoice.h"

#include <algorithm>
#include <cassert>

#ifdef PARVEX_MD5_X86_LANES
#include "engine/digest/Md5LanesKernel.h"
#endif

namespace engine {

namespace {

// What a lane that takes no part reads, so that every lane of a vector has a
// block.
alignas(64) constexpr uint8_t kIdleBlock[64] = {};

IsaChoice<LaneIsa>& Choice()
{
  // Widest first, with Scalar last, since Supported accepts it in every build.
  static IsaChoice<LaneIsa> choice(Supported, {LaneIsa::Avx512, LaneIsa::Avx2, LaneIsa::Sse2, LaneIsa::Scalar});
  return choice;
}

}  // namespace

size_t LaneWidth(LaneIsa isa)
{
  switch (isa) {
  case LaneIsa::Scalar: return 1;
  case LaneIsa::Sse2: return 4;
  case LaneIsa::Avx2: return 8;
  case LaneIsa::Avx512: return 16;
  }
  return 1;
}

bool Supported(LaneIsa isa)
{
  switch (isa) {
  case LaneIsa::Scalar: return true;
#ifdef PARVEX_MD5_X86_LANES
  case LaneIsa::Sse2: return true;
  case LaneIsa::Avx2: return __builtin_cpu_supports("avx2");
  case LaneIsa::Avx512: return __builtin_cpu_supports("avx512f");
#endif
  default: return false;
  }
}

LaneIsa ActiveLaneIsa()
{
  return Choice().Active();
}

void ForceLaneIsa(std::optional<LaneIsa> isa)
{
  Choice().Force(isa);
}

Md5Lanes::Md5Lanes(LaneIsa isa) : isa_(isa), width_(LaneWidth(isa))
{
  for (size_t lane = 0; lane < width_; ++lane) Start(lane);
}

void Md5Lanes::Start(size_t lane)
{
  for (int r = 0; r < 4; ++r) Word(r, lane) = kMd5Start[size_t(r)];
  bytes_[lane] = 0;
}

void Md5Lanes::AddBlocks(const uint8_t* const* data, size_t blocks)
{
  const uint8_t* lanes[kMaxLanes];
  uint32_t moving = 0;
  Md5State kept[kMaxLanes];  // of the lanes without data
  for (size_t lane = 0; lane < width_; ++lane) {
    lanes[lane] = data[lane] ? data[lane] : kIdleBlock;
    if (data[lane]) {
      // The bit lets the kernel step this lane's pointer by 64; a clear bit holds the pointer on
      // the one idle block, which a second step would run past.
      moving |= uint32_t(1) << lane;
      bytes_[lane] += uint64_t(blocks) * 64;  // modulo 2^64, as MD5 counts
    } else {
      for (int r = 0; r < 4; ++r) kept[lane][size_t(r)] = Word(r, lane);
    }
  }
  if (moving == 0 || blocks == 0) return;
  switch (isa_) {
  case LaneIsa::Scalar: {
    Md5State s{state_[0], state_[1], state_[2], state_[3]};
    // Scalar has a single lane, so past the check above lane 0 is sure to have data.
    Md5Blocks(lanes[0], blocks, s);
    std::copy(s.begin(), s.end(), state_);
    break;
  }
#ifdef PARVEX_MD5_X86_LANES
  case LaneIsa::Sse2: lanes::CompressSse2(state_, lanes, moving, blocks); break;
  case LaneIsa::Avx2: lanes::CompressAvx2(state_, lanes, moving, blocks); break;
  case LaneIsa::Avx512: lanes::CompressAvx512(state_, lanes, moving, blocks); break;
#endif
  default: break;
  }
  // The kernels run every lane; those without data get their state back.
  for (size_t lane = 0; lane < width_; ++lane)
    if (!data[lane])
      for (int r = 0; r < 4; ++r) Word(r, lane) = kept[lane][size_t(r)];
}

Md5Digest Md5Lanes::Finish(size_t lane, const uint8_t* tail, size_t n)
{
  Md5State s{Word(0, lane), Word(1, lane), Word(2, lane), Word(3, lane)};
  Md5Blocks(tail, n / 64, s);
  // With n = 150, two blocks went through above, the last 22 bytes start at offset 128, and the
  // length passed is bytes_[lane] + 150, that of the whole message.
  const Md5Digest digest = Md5Final(s, tail + (n & ~size_t(63)), n & 63, bytes_[lane] + n);
  Start(lane);
  return digest;
}

void Md5Lanes::Update(std::span<const LaneBytes> bytes, std::span<Md5Digest> digests)
{
  assert(bytes.size() <= width_ && digests.size() >= bytes.size());
  size_t used[kMaxLanes] = {};
  for (;;) {
    const uint8_t* data[kMaxLanes] = {};
    size_t blocks = SIZE_MAX;
    for (size_t l = 0; l < bytes.size(); ++l)
      if (bytes[l].data && bytes[l].size - used[l] >= 64) {
        data[l] = bytes[l].data + used[l];
        // The step is as long as the shortest lane allows: with 256 and 128 bytes, the first pass
        // runs 2 blocks in both lanes and the second runs 2 in the first lane alone.
        blocks = std::min(blocks, (bytes[l].size - used[l]) / 64);
      }
    if (blocks == SIZE_MAX) break;
    AddBlocks(data, blocks);
    for (size_t l = 0; l < bytes.size(); ++l)
      if (data[l]) used[l] += blocks * 64;
  }
  for (size_t l = 0; l < bytes.size(); ++l) {
    // Part blocks are not buffered between calls, so a message that goes on must be used up to its
    // last byte here.
    assert(bytes[l].ends || used[l] == bytes[l].size);
    if (bytes[l].ends) digests[l] = Finish(l, bytes[l].data + used[l], bytes[l].size - used[l]);
  }
}

}  // namespace engine

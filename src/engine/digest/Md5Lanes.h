#pragma once
// Many MD5 messages hashed at once, one per 32-bit lane of a vector register,
// in lockstep: with the widest instruction set that the processor has,
// chosen at run time. The digests are Md5's; one message alone goes as fast
// through Md5.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/digest/Md5.h"

namespace engine {

// Scalar is the single-stream engine, one lane: on every processor.
enum class LaneIsa { Scalar, Sse2, Avx2, Avx512 };

inline constexpr size_t kMaxLanes = 16;

// How many messages the set runs at once: 1, 4, 8, 16.
size_t LaneWidth(LaneIsa isa);
// Whether this build has the set and the processor runs it.
bool Supported(LaneIsa isa);
// The set that Md5Lanes takes unless told: the widest supported one, or the
// one that ForceLaneIsa chose.
LaneIsa ActiveLaneIsa();
// For tests and benchmarks: makes ActiveLaneIsa answer isa (which must be
// supported) until it is called with none.
void ForceLaneIsa(std::optional<LaneIsa> isa);

// A lane's bytes for one step of Md5Lanes::Update.
struct LaneBytes {
  const uint8_t* data = nullptr;
  size_t size = 0;  // whole blocks, unless the message ends with them
  bool ends = false;  // the lane's message ends with these bytes
};

class Md5Lanes {
public:
  explicit Md5Lanes(LaneIsa isa = ActiveLaneIsa());

  LaneIsa Isa() const { return isa_; }
  size_t Width() const { return width_; }

  // Begins a new message in lane, forgetting what it held.
  void Start(size_t lane);
  // Hashes bytes[lane] into each lane (at most Width() of them; a lane with
  // none keeps its state): the whole blocks in lockstep, a lane leaving the
  // step as its bytes run out, then each lane whose message ends with them
  // is finished with the rest, its digest put in digests[lane] and the lane
  // started anew.
  void Update(std::span<const LaneBytes> bytes, std::span<Md5Digest> digests);

private:
  // Hashes `blocks` whole 64-byte blocks from data[lane] into every lane that
  // has data, all in lockstep; lanes whose data is null keep their state.
  void AddBlocks(const uint8_t* const* data, size_t blocks);
  // Ends lane's message with its last n bytes (any number) and returns its
  // digest; the lane then starts anew.
  Md5Digest Finish(size_t lane, const uint8_t* tail, size_t n);

  LaneIsa isa_;
  size_t width_;
  uint32_t& Word(int r, size_t lane) { return state_[size_t(r) * width_ + lane]; }

  // Four rows of Width() words: word r of every lane's state in row r, as the
  // vector kernels load them.
  alignas(64) uint32_t state_[4 * kMaxLanes];
  uint64_t bytes_[kMaxLanes] = {};
};

}  // namespace engine

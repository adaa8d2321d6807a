#pragma once
// Which instruction set a family of kernels runs (the MD5 lanes, the GF(2^16)
// multiply-add, CRC-32): the fastest that the build has and the processor
// runs, unless a test or benchmark forces another, so that every path can be
// checked against the plain one on the machine at hand.
#include <atomic>
#include <initializer_list>
#include <optional>
#include <stdexcept>

namespace engine {

template <class Isa>
class IsaChoice {
public:
  // fastestFirst ends with the set that every processor runs.
  IsaChoice(bool (*supported)(Isa), std::initializer_list<Isa> fastestFirst) : supported_(supported)
  {
    for (const Isa isa : fastestFirst) {
      fastest_ = isa;
      if (supported(isa)) break;
    }
  }

  Isa Active() const
  {
    const int forced = forced_.load(std::memory_order_relaxed);
    return forced < 0 ? fastest_ : Isa(forced);
  }

  // isa must be supported; none goes back to the fastest.
  void Force(std::optional<Isa> isa)
  {
    if (isa && !supported_(*isa)) throw std::invalid_argument("the processor lacks the instruction set forced");
    forced_.store(isa ? int(*isa) : -1, std::memory_order_relaxed);
  }

private:
  bool (*supported_)(Isa);
  Isa fastest_{};
  std::atomic<int> forced_{-1};  // -1 when nothing is forced
};

}  // namespace engine

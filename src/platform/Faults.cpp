/*
 * Keeps a list of armed faults that file operations consult through Find or Limit. A matching
 * fault lets some operations pass first, then ends the process, is handed back to the caller, or
 * holds the calling thread until Release or Clear. One mutex guards the list and the counters.
 */
#include "platform/Faults.h"

#include "platform/Errors.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace plat::faults {

namespace {

struct State {
  std::mutex mutex;
  std::condition_variable released;
  std::vector<Fault> faults;
  // Tells whether the list has entries, so that Find can return without the mutex when nothing is
  // armed.
  std::atomic<bool> armed{false};
  int held = 0;
  uint64_t releases = 0;  // a held operation goes on once this moves
};

State& Seam()
{
  static State state;
  return state;
}

// Called with the mutex held.
void Wake(State& s)
{
  s.armed.store(!s.faults.empty(), std::memory_order_relaxed);
  ++s.releases;
  s.released.notify_all();
}

}  // namespace

void Arm(const Fault& fault)
{
  State& s = Seam();
  std::lock_guard lock(s.mutex);
  s.faults.push_back(fault);
  s.armed.store(true, std::memory_order_relaxed);
}

void Clear()
{
  State& s = Seam();
  std::lock_guard lock(s.mutex);
  s.faults.clear();
  Wake(s);
}

void Release()
{
  State& s = Seam();
  std::lock_guard lock(s.mutex);
  // Only holding faults go; the others stay armed.
  std::erase_if(s.faults, [](const Fault& f) { return f.hold; });
  Wake(s);
}

int Held()
{
  State& s = Seam();
  std::lock_guard lock(s.mutex);
  return s.held;
}

bool Armed()
{
  return Seam().armed.load(std::memory_order_relaxed);
}

std::optional<Fault> Find(Op op, const std::filesystem::path& path, const std::filesystem::path& other)
{
  if (!Armed()) return std::nullopt;
  State& s = Seam();
  const std::string text = DisplayPath(path), otherText = DisplayPath(other);
  std::unique_lock lock(s.mutex);
  const auto it = std::find_if(s.faults.begin(), s.faults.end(), [&](const Fault& f) {
    return f.op == op && (text.find(f.pathPart) != std::string::npos ||
                          (!other.empty() && otherText.find(f.pathPart) != std::string::npos));
  });
  // Only the first match in arming order counts: while it counts down, later matches are not
  // looked at.
  if (it == s.faults.end()) return std::nullopt;
  // With afterOps 2, two matching operations pass and the third is hit.
  if (it->afterOps > 0) {
    --it->afterOps;
    return std::nullopt;
  }
  if (it->kill) std::_Exit(kKilledStatus);
  if (!it->hold) {
    // Copied first, since erase invalidates the iterator.
    const Fault fault = *it;
    if (fault.once) {
      s.faults.erase(it);
      s.armed.store(!s.faults.empty(), std::memory_order_relaxed);
    }
    return fault;
  }
  ++s.held;
  // Waiting for the counter to move, not for a flag, needs no reset and ignores spurious wake-ups.
  // The wait gives up the mutex, so the iterator must not be used after it.
  const uint64_t seen = s.releases;
  s.released.wait(lock, [&] { return s.releases != seen; });
  --s.held;
  return std::nullopt;
}

size_t Limit(Op op, const std::filesystem::path& path, int64_t passed, size_t n)
{
  const std::optional<Fault> fault = Find(op, path);
  if (!fault || n == 0) return n;
  // For a fault that stays armed with afterBytes 100: passed 60 and n 64 give 40, so the transfer
  // stops exactly at the limit; the next call, with passed 100, throws.
  const int64_t left = std::max<int64_t>(fault->afterBytes - passed, 0);
  if (left == 0) throw FileError(op == Op::Read ? "read" : "write", path, fault->code);
  return size_t(std::min<int64_t>(left, int64_t(n)));
}

}  // namespace plat::faults

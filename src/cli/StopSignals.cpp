/*
 * Turns a stop signal into a process-wide flag that jobs poll and that stays set.
 */
#include "cli/StopSignals.h"

#include "platform/Signals.h"

#include <atomic>
#include <mutex>

namespace cli {

namespace {

std::atomic<bool> stopRequested{false};
// A signal handler may touch an atomic only if it is lock-free.
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void RequestStop(int)
{
  stopRequested.store(true);
}

}  // namespace

engine::CancelCheck CancelOnStopSignals()
{
  static std::once_flag installed;
  std::call_once(installed, [] { plat::OnStopSignals(RequestStop); });
  return [] { return stopRequested.load(); };
}

}  // namespace cli

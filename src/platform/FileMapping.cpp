#include "platform/FileMapping.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <utility>

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>

namespace plat {

namespace {

// A view being read on this thread. A file that shrinks under a mapping
// raises SIGBUS on the lost pages; a fault inside the guarded range jumps
// back to ReadGuarded instead of ending the program.
struct BusGuard {
  sigjmp_buf env;
  const uint8_t* begin;
  const uint8_t* end;
};

thread_local BusGuard* tlsGuard = nullptr;
struct sigaction previousBusAction;

void OnBusError(int sig, siginfo_t* info, void* context)
{
  BusGuard* const guard = tlsGuard;
  const auto* addr = static_cast<const uint8_t*>(info->si_addr);
  if (guard && info->si_code > 0 && addr >= guard->begin && addr < guard->end) siglongjmp(guard->env, 1);

  // Not ours: do what would have happened without this handler.
  if (previousBusAction.sa_flags & SA_SIGINFO) return previousBusAction.sa_sigaction(sig, info, context);
  const auto handler = previousBusAction.sa_handler;
  if (handler == SIG_IGN && info->si_code <= 0) return;  // sent by a process, and ignored
  if (handler == SIG_DFL || handler == SIG_IGN) {
    signal(sig, SIG_DFL);
    raise(sig);
    return;
  }
  handler(sig);
}

void InstallBusHandler()
{
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa {};
    sa.sa_sigaction = OnBusError;
    // SA_NODEFER leaves the signal mask as it was, so the long jump need
    // not restore it and ReadGuarded saves a system call per view.
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGBUS, &sa, &previousBusAction);
  });
}

}  // namespace

MappedView::MappedView(MappedView&& other) noexcept
  : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0))
{
}

MappedView& MappedView::operator=(MappedView&& other) noexcept
{
  if (this != &other) {
    Unmap();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void MappedView::Unmap()
{
  if (data_) munmap(const_cast<uint8_t*>(data_), size_);
  data_ = nullptr;
  size_ = 0;
}

bool MappedView::ReadGuarded(void (*read)(void*, const uint8_t*, size_t), void* context) const
{
  InstallBusHandler();
  BusGuard guard;
  guard.begin = data_;
  guard.end = data_ + size_;
  BusGuard* const outer = tlsGuard;
  if (sigsetjmp(guard.env, 0) != 0) {
    tlsGuard = outer;
    return false;
  }
  tlsGuard = &guard;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  read(context, data_, size_);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  tlsGuard = outer;
  return true;
}

FileMapping::FileMapping(int fd) : fd_(fd), error_(0)
{
  // A one-byte trial map is the only sure test: a regular file on sysfs,
  // for one, has a size but no mmap.
  void* p = mmap(nullptr, 1, PROT_READ, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED)
    error_ = errno;
  else
    munmap(p, 1);
}

int FileMapping::MapView(int64_t offset, size_t length, MappedView& view) const
{
  view.Unmap();
  void* p = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd_, off_t(offset));
  if (p == MAP_FAILED) return errno;
  view = MappedView(static_cast<const uint8_t*>(p), length);
  return 0;
}

}  // namespace plat

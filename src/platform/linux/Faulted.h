#pragma once
// The fault seam at the level of a system call.
#include <cerrno>
#include <filesystem>

#include "platform/Faults.h"

namespace plat::os {

// The system call, or -1 with the code of a fault that a test armed for op on
// path in errno, as if the system had answered so.
template <class Call>
auto Faulted(faults::Op op, const std::filesystem::path& path, const Call& call) -> decltype(call())
{
  if (const auto fault = faults::Find(op, path)) {
    errno = fault->code.value();
    return -1;
  }
  return call();
}

}  // namespace plat::os

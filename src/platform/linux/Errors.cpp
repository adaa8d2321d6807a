#include "platform/Errors.h"

#include <cerrno>

namespace plat {

// errno values are the generic (POSIX) codes: in that category they compare
// equal to std::errc values and to the codes that std::filesystem reports.
std::error_code LastError()
{
  return {errno, std::generic_category()};
}

std::string SystemMessage(int code)
{
  return std::system_category().message(code);
}

// Paths are bytes here; messages show them as they are.
std::string DisplayPath(const std::filesystem::path& path)
{
  return path.native();
}

}  // namespace plat

#include "cli/Report.h"

#include <cstdio>

namespace cli {

int Fail(const std::filesystem::path& name, const std::string& reason)
{
  const std::string line = "parvex-cli: " + plat::DisplayPath(name) + ": " + reason + "\n";
  std::fputs(line.c_str(), stderr);
  return kExitFailure;
}

int Fail(const plat::FileError& e)
{
  return Fail(e.Path(), plat::Reason(e.Code()));
}

}  // namespace cli

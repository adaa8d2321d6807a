/*
 * Turns failures, warnings and job outcomes into lines on standard error and exit statuses.
 * Standard output is one shared object whose first write error sticks: Put records it, and Finish,
 * called last, tells it through Fail and returns 1 instead of the command's status.
 */
#include "cli/Report.h"

#include "engine/Job.h"
#include "platform/Language.h"

#include <cstdio>
#include <string>

namespace cli {

int Fail(const std::filesystem::path& name, const std::string& reason)
{
  const std::string line = "parvex-cli: " + engine::Shown(plat::DisplayPath(name)) + ": " + reason + "\n";
  std::fputs(line.c_str(), stderr);
  return kExitFailure;
}

int Fail(const plat::FileError& e, const std::string& advice)
{
  // A refusal's own text says it all; a system's reason is told bare, as
  // coreutils tells it.
  Fail(e.Path(), engine::IsRefusal(e) ? std::string(e.what()) : plat::Reason(e.Code()));
  // The clean-up's failure gets its own line through the same function, without advice, which
  // comes last.
  if (const plat::FileError* cleanup = e.Cleanup()) Fail(*cleanup);
  if (!advice.empty()) std::fputs(("parvex-cli: " + advice + "\n").c_str(), stderr);
  return kExitFailure;
}

void Warn(const engine::Warnings& warnings)
{
  for (const std::string& warning : warnings) std::fputs(("parvex-cli: " + warning + "\n").c_str(), stderr);
}

bool Output::Put(std::string_view bytes)
{
  // Flushing each piece brings a write error out here, while the system's last error still belongs
  // to it.
  if ((std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0) && !error_)
    error_ = plat::LastError();
  return !error_;
}

int Output::Finish(int status) const
{
  return error_ ? Fail(Failure()) : status;
}

plat::FileError Output::Failure() const
{
  return plat::FileError("write", plat::Tr("standard output"), error_);
}

Output& StandardOutput()
{
  static Output out;
  return out;
}

int ExitStatus(engine::Outcome outcome)
{
  return outcome == engine::Outcome::Done ? 0 : kExitCancelled;
}

}  // namespace cli

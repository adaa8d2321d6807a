#pragma once
// How parvex-cli tells the user that something failed, or that a job that
// succeeded has news, and how it ends.
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "engine/Job.h"

namespace cli {

inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitCancelled = 130;

// "parvex-cli: NAME: reason" on standard error; returns kExitFailure.
int Fail(const std::filesystem::path& name, const std::string& reason);
// A failure of a job: a line for it, one for a clean-up that failed, and a
// line of advice unless that is empty.
int Fail(const plat::FileError& e, const std::string& advice = "");

// What a job that succeeded still tells, whether or not --quiet: a line each
// on standard error.
void Warn(const engine::Warnings& warnings);

// Standard output, the one channel of every command: a piece at a time,
// keeping its first failure, so that a command whose output went nowhere
// does not end as if it had. Binary on Windows (main sets it).
class Output {
public:
  // False once a piece could not be written.
  bool Put(std::string_view bytes);
  // status, or a failure told when a piece could not be written.
  int Finish(int status) const;
  // The failure, for a job that stops at it.
  plat::FileError Failure() const;

private:
  std::error_code error_;
};

Output& StandardOutput();

// 0 for a job done, kExitCancelled for one cancelled.
int ExitStatus(engine::Outcome outcome);

}  // namespace cli

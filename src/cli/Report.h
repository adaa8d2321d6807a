#pragma once
// How parvex-cli tells the user that something failed.
#include <filesystem>
#include <string>

#include "engine/Job.h"

namespace cli {

inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitCancelled = 130;

// "parvex-cli: NAME: reason" on standard error; returns kExitFailure.
int Fail(const std::filesystem::path& name, const std::string& reason);
// A failure of a job: a line for it, and one for a clean-up that failed.
int Fail(const plat::FileError& e);

}  // namespace cli

#pragma once
// The names of a set's recovery files, made and read here alone: NAME.par2,
// the index, and NAME.volFIRST+COUNT.par2 with the recovery slices, as
// par2cmdline names them; and the bare names that the files record for the
// set's own files.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Paths.h"

namespace engine::par2 {

// The index of the set cut from base (the folder and NAME): NAME.par2.
std::filesystem::path IndexFileName(const std::filesystem::path& base);

// A recovery file to write: its name and the exponents of its slices.
struct RecoveryFilePlan {
  std::filesystem::path name;
  uint32_t firstExponent = 0;
  uint32_t count = 0;
};
// The recovery files of base for that many slices, as par2cmdline names and
// fills them by default: NAME.volFIRST+COUNT.par2 with 1, 2, 4, ... slices,
// then NAME.par2 without any.
std::vector<RecoveryFilePlan> PlanRecoveryFiles(const std::filesystem::path& base, uint32_t recoverySlices);

// Whether a file named so is one of the recovery files of the set named
// stem: a file of the user's that merely looks alike is not.
bool IsRecoveryFileName(const plat::PathString& name, const plat::PathString& stem);

// The recovery files of the set that par2File (NAME.par2 or any
// NAME.volX+Y.par2) belongs to: every NAME.par2 and NAME.vol*.par2 beside it,
// the file named first. Throws plat::FileError when the folder cannot be
// listed.
std::vector<std::filesystem::path> RecoveryFilesOf(const std::filesystem::path& par2File);
// Those of a set cut from origin (the folder and NAME), the index first:
// none when there are none. Throws plat::FileError when the folder cannot be
// listed.
std::vector<std::filesystem::path> RecoveryFilesBeside(const std::filesystem::path& origin);

// A name as the recovery files record it (UTF-8) as a path.
std::filesystem::path PathFromUtf8(const std::string& name);
// A name that stays in its folder: one component, no separator, no NUL.
bool IsBareName(const std::string& name);

}  // namespace engine::par2
